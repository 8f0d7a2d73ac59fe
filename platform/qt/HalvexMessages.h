#pragma once

#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/PlatformQtExport.h"

#include <QEvent>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <typeindex>

// Window handles and numbered messages on Qt.
//
// - A handle is a small number standing for a window or another receiver; it is given on first
//   use and becomes dead when its object is destroyed (messages to it are then dropped).
// - Posted messages go to the application object as one registered QEvent type and are handled
//   in the main thread in posting order: first the application message hook (when installed)
//   sees every posted message, window and thread messages alike; unless it handles the message,
//   a window message is then sent to its receiver as a THalvexMessageQEvent.
// - Posting is safe from any thread; sending from a worker waits for the main thread.
// - Messages carry values, never addresses: a text, numbers, and an object handed over whole
//   (shared ownership; freed when the last holder lets go, normally right after dispatch).
// - Qt input of windows watched by handle reaches the hook through the core's window-input unit
//   (framework/core/unit/app/unitWindowInput.h), which needs widgets; this layer has none.
namespace halvex::msg {

using HalvexHandle = quintptr; // 0: no window

struct HALVEX_PLATFORM_QT_EXPORT THalvexMessage
{
    HalvexHandle Window = 0; // 0: a thread message
    MessageNumber Msg = 0;
    qintptr WParam = 0;
    qintptr LParam = 0;
    QString Text;       // a text the message carries (the original passed its address)
    qintptr Result = 0; // the receiver's answer to a sent message

    // Hands an object over with the message.
    template <class T> void SetObject(std::shared_ptr<T> object)
    {
        m_objectType = typeid(T);
        m_object = std::move(object);
    }
    template <class T> void SetObject(std::unique_ptr<T> object)
    {
        SetObject(std::shared_ptr<T>(std::move(object)));
    }
    // The object handed over when it was given as a T, else nullptr.
    template <class T> std::shared_ptr<T> ObjectAs() const
    {
        if (!m_object || m_objectType != typeid(T))
            return nullptr;
        return std::static_pointer_cast<T>(m_object);
    }
    bool HasObject() const { return m_object != nullptr; }
    void ReleaseObject() { m_object.reset(); }

private:
    std::shared_ptr<void> m_object;
    std::type_index m_objectType = typeid(void);
};

// The QEvent that delivers a message to its receiver.
class HALVEX_PLATFORM_QT_EXPORT THalvexMessageQEvent : public QEvent
{
public:
    explicit THalvexMessageQEvent(THalvexMessage message);
    ~THalvexMessageQEvent() override;

    static QEvent::Type eventType();
    THalvexMessage &message() { return m_message; }

private:
    THalvexMessage m_message;
};

// The message inside event, or nullptr when it is another kind of event.
HALVEX_PLATFORM_QT_EXPORT THalvexMessage *AsHalvexMessage(QEvent *event);

// A receiver without a window: its callback runs for every message sent or posted to its
// handle (in the thread the receiver lives in, which is the main thread for posted messages).
class HALVEX_PLATFORM_QT_EXPORT THalvexMessageReceiver : public QObject
{
public:
    using Callback = std::function<void(THalvexMessage &)>;
    explicit THalvexMessageReceiver(Callback callback, QObject *parent = nullptr);
    ~THalvexMessageReceiver() override;
    HalvexHandle Handle();

protected:
    bool event(QEvent *event) override;

private:
    Callback m_callback;
};

// The handle of object (given now when it has none); 0 for nullptr.
HALVEX_PLATFORM_QT_EXPORT HalvexHandle HandleOf(QObject *object);
// The handle object already has, else 0.
HALVEX_PLATFORM_QT_EXPORT HalvexHandle ExistingHandleOf(const QObject *object);
// The live object of a handle, else nullptr. Use the result in the object's own thread only.
HALVEX_PLATFORM_QT_EXPORT QObject *ObjectOf(HalvexHandle handle);
HALVEX_PLATFORM_QT_EXPORT bool IsWindow(HalvexHandle handle);

// Queues a message for the main thread. False when the window handle is dead or no application
// object exists. window 0 makes a thread message of the main thread.
HALVEX_PLATFORM_QT_EXPORT bool PostMessage(HalvexHandle window, MessageNumber msg, qintptr wParam = 0,
                                           qintptr lParam = 0);
HALVEX_PLATFORM_QT_EXPORT bool PostMessage(THalvexMessage message);
HALVEX_PLATFORM_QT_EXPORT bool PostThreadMessage(MessageNumber msg, qintptr wParam = 0, qintptr lParam = 0);

// Delivers a message to its window at once (bypassing the queue and the hook) and returns the
// receiver's Result; 0 for a dead handle. From a worker thread it waits for the main thread. A
// receiver that lives in another thread than the main one gets the message posted, and 0 comes
// back.
HALVEX_PLATFORM_QT_EXPORT qintptr SendMessage(HalvexHandle window, MessageNumber msg, qintptr wParam = 0,
                                              qintptr lParam = 0);
HALVEX_PLATFORM_QT_EXPORT qintptr SendMessage(THalvexMessage &message);

// The application's message hook: it sees every message taken from the queue. Returns the hook
// it replaces; an empty hook removes it. Main thread only.
using ApplicationMessageHook = std::function<void(THalvexMessage &message, bool &handled)>;
HALVEX_PLATFORM_QT_EXPORT ApplicationMessageHook SetApplicationMessageHook(ApplicationMessageHook hook);

// Whether a hook is set, and a message (of window input, say) handed to it at once; true when the
// hook handled it. Main thread only. The input of windows is watched by the core's window-input unit.
HALVEX_PLATFORM_QT_EXPORT bool ApplicationMessageHookSet();
HALVEX_PLATFORM_QT_EXPORT bool CallApplicationMessageHook(THalvexMessage &message);

// The virtual key code of a Qt key (0 when it has none).
HALVEX_PLATFORM_QT_EXPORT std::uint32_t VirtualKeyOf(int qtKey);

} // namespace halvex::msg
