/*
 * Carries window-style messages inside one registered QEvent type. PostMessage queues each message
 * on the application object. There, a filter installed on first use in the main thread hands it to
 * the application hook and then, unless the hook marked it handled, to the object behind its
 * handle. SendMessage delivers at once, moving into the main thread with a blocking queued call
 * when made from a worker. Handles come from a process-wide table that maps handles to objects and
 * back and is cleared when an object is destroyed. Callbacks run inside guarded so that exceptions
 * are logged instead of crossing Qt.
 */
#include "platform/qt/HalvexMessages.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <exception>
#include <mutex>

namespace halvex::msg {

namespace {

// The two maps stay in step, one entry each way per object. The QPointer reads null as soon as its
// object dies, even before the destroyed callback removes the entries. next starts at 0x1000 and
// only grows, so a dead object's handle is not handed out again.
struct HandleTable
{
    std::mutex lock;
    QHash<HalvexHandle, QPointer<QObject>> objects;
    QHash<const QObject *, HalvexHandle> handles;
    HalvexHandle next = 0x1000;
};

HandleTable &handleTable()
{
    static HandleTable *table = new HandleTable; // outlives every object that may still unregister
    return *table;
}

bool inMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application no thread counts as the main one, so mainFilter and ensureFilter then
    // refuse.
    return app && QThread::currentThread() == app->thread();
}

void logFailure(const char *where, const char *what)
{
    platform::logMessage(platform::LogLevel::Error,
                         std::string("message ") + where + " failed: " + (what ? what : "unknown error"));
}

// Runs a callback of unknown code at a Qt boundary: an exception must not unwind through Qt.
template <class F> void guarded(const char *where, F &&f)
{
    // A callback that throws is logged and its caller carries on. Whatever it changed before
    // throwing (a handled flag, a Result) stays as it was left.
    try {
        f();
    } catch (const std::exception &e) {
        logFailure(where, e.what());
    } catch (...) {
        logFailure(where, nullptr);
    }
}

THalvexMessage makeMessage(HalvexHandle window, MessageNumber msg, qintptr wParam, qintptr lParam)
{
    THalvexMessage message;
    message.Window = window;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    return message;
}

// The main-thread side: receives posted messages (as events of the application object). Lives in
// the main thread as a child of the application object.
class MessageFilter : public QObject
{
public:
    using QObject::QObject;

    ApplicationMessageHook hook;

    void dispatchPosted(THalvexMessage &message);
    bool eventFilter(QObject *watchedObject, QEvent *event) override;
};

struct FilterState
{
    std::mutex lock;
    QPointer<MessageFilter> filter;
    bool installScheduled = false;
};

FilterState &filterState()
{
    static FilterState *state = new FilterState;
    return *state;
}

// The filter, made on first use in the main thread; nullptr elsewhere or without an application.
MessageFilter *mainFilter()
{
    if (!inMainThread())
        return nullptr;
    FilterState &state = filterState();
    std::scoped_lock guard(state.lock);
    if (!state.filter) {
        QCoreApplication *app = QCoreApplication::instance();
        // As a child of the application the filter dies with it. The QPointer then reads null, and
        // the next main-thread call makes a new filter.
        state.filter = new MessageFilter(app);
        app->installEventFilter(state.filter);
    }
    // Clearing the flag lets a worker schedule the installation again if the filter is ever gone.
    state.installScheduled = false;
    return state.filter;
}

// Makes sure the filter exists before the next posted event is handled. From a worker the
// installation is queued ahead of the message, so it runs first.
bool ensureFilter()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (inMainThread())
        return mainFilter() != nullptr;
    FilterState &state = filterState();
    std::scoped_lock guard(state.lock);
    // The flag keeps workers that post at the same moment from queuing more than one installation.
    if (!state.filter && !state.installScheduled) {
        state.installScheduled = true;
        QMetaObject::invokeMethod(
            app, [] { mainFilter(); }, Qt::QueuedConnection);
    }
    return true;
}

qintptr deliver(QObject *target, THalvexMessage &message)
{
    if (target->thread() != QThread::currentThread()) {
        // A receiver of another thread gets the message in its own loop; there is no answer.
        QCoreApplication::postEvent(target, new THalvexMessageQEvent(std::move(message)));
        return 0;
    }
    // The event lives on the stack and its message is moved back out after sendEvent. That way the
    // receiver's changes, Result above all, reach the caller's message.
    THalvexMessageQEvent event(std::move(message));
    guarded("delivery", [&] { QCoreApplication::sendEvent(target, &event); });
    message = std::move(event.message());
    return message.Result;
}

void MessageFilter::dispatchPosted(THalvexMessage &message)
{
    QPointer<QObject> target;
    // Window 0 marks a thread message, which only the hook sees; no receiver is looked up.
    if (message.Window != 0) {
        target = ObjectOf(message.Window);
        if (!target)
            return; // the window went away while the message was queued
    }
    bool handled = false;
    if (hook) {
        ApplicationMessageHook current = hook; // the hook may replace itself
        guarded("hook", [&] { current(message, handled); });
    }
    if (!handled && target)
        deliver(target, message);
}

bool MessageFilter::eventFilter(QObject *watchedObject, QEvent *event)
{
    if (event->type() != THalvexMessageQEvent::eventType() || watchedObject != QCoreApplication::instance())
        return false; // other events, or a message being delivered to its receiver
    dispatchPosted(static_cast<THalvexMessageQEvent *>(event)->message());
    // Returning true keeps the application object's own event handling from seeing the message.
    return true;
}

} // namespace

THalvexMessageQEvent::THalvexMessageQEvent(THalvexMessage message)
    : QEvent(eventType()), m_message(std::move(message))
{
}

THalvexMessageQEvent::~THalvexMessageQEvent() = default;

QEvent::Type THalvexMessageQEvent::eventType()
{
    // The static registers the type once for the process, so every message of the process shares
    // one type and AsHalvexMessage can test for it.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

THalvexMessage *AsHalvexMessage(QEvent *event)
{
    if (!event || event->type() != THalvexMessageQEvent::eventType())
        return nullptr;
    // The pointer is valid only as long as the event itself.
    return &static_cast<THalvexMessageQEvent *>(event)->message();
}

THalvexMessageReceiver::THalvexMessageReceiver(Callback callback, QObject *parent)
    : QObject(parent), m_callback(std::move(callback))
{
}

THalvexMessageReceiver::~THalvexMessageReceiver() = default;

HalvexHandle THalvexMessageReceiver::Handle()
{
    return HandleOf(this);
}

bool THalvexMessageReceiver::event(QEvent *event)
{
    if (THalvexMessage *message = AsHalvexMessage(event)) {
        if (m_callback)
            guarded("receiver", [&] { m_callback(*message); });
        // A message is consumed even when the receiver has no callback.
        return true;
    }
    return QObject::event(event);
}

HalvexHandle HandleOf(QObject *object)
{
    if (!object)
        return 0;
    HandleTable &table = handleTable();
    std::scoped_lock guard(table.lock);
    // A repeated call for the same object returns the handle it was first given.
    auto it = table.handles.constFind(object);
    if (it != table.handles.cend())
        return *it;
    const HalvexHandle handle = table.next++;
    table.handles.insert(object, handle);
    table.objects.insert(handle, QPointer<QObject>(object));
    // The lambda has no context object, so it runs in whichever thread emits destroyed and takes
    // the lock itself. The object pointer serves only as a key and is never dereferenced.
    QObject::connect(object, &QObject::destroyed, [object, handle] {
        HandleTable &t = handleTable();
        std::scoped_lock g(t.lock);
        t.handles.remove(object);
        t.objects.remove(handle);
    });
    return handle;
}

HalvexHandle ExistingHandleOf(const QObject *object)
{
    if (!object)
        return 0;
    HandleTable &table = handleTable();
    std::scoped_lock guard(table.lock);
    // Unlike HandleOf, this never makes a handle: an object not yet given one yields 0.
    return table.handles.value(object, 0);
}

QObject *ObjectOf(HalvexHandle handle)
{
    if (handle == 0)
        return nullptr;
    HandleTable &table = handleTable();
    std::scoped_lock guard(table.lock);
    // A missing handle gives a default, null QPointer, so an unknown or dead handle yields
    // nullptr.
    return table.objects.value(handle).data();
}

bool IsWindow(HalvexHandle handle)
{
    return ObjectOf(handle) != nullptr;
}

bool PostMessage(HalvexHandle window, MessageNumber msg, qintptr wParam, qintptr lParam)
{
    return PostMessage(makeMessage(window, msg, wParam, lParam));
}

bool PostMessage(THalvexMessage message)
{
    // This fails early for a window that is already gone. A window that dies while the message is
    // queued is caught again in dispatchPosted.
    if (message.Window != 0 && !IsWindow(message.Window))
        return false;
    if (!ensureFilter())
        return false;
    // Posting to the application object, not to the receiver, sends every message through the
    // filter and the hook in the main thread.
    QCoreApplication::postEvent(QCoreApplication::instance(), new THalvexMessageQEvent(std::move(message)));
    return true;
}

bool PostThreadMessage(MessageNumber msg, qintptr wParam, qintptr lParam)
{
    return PostMessage(0, msg, wParam, lParam);
}

qintptr SendMessage(HalvexHandle window, MessageNumber msg, qintptr wParam, qintptr lParam)
{
    THalvexMessage message = makeMessage(window, msg, wParam, lParam);
    return SendMessage(message);
}

qintptr SendMessage(THalvexMessage &message)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A send needs a receiver. Window 0 returns 0 without reaching the hook, and sends never
    // consult the hook at all.
    if (!app || message.Window == 0)
        return 0;
    auto sendNow = [&message]() -> qintptr {
        QObject *target = ObjectOf(message.Window);
        if (!target)
            return 0;
        return deliver(target, message);
    };
    if (inMainThread())
        return sendNow();
    qintptr result = 0;
    // Windows live in the main thread; the handle is looked up there, so it cannot die between.
    QMetaObject::invokeMethod(
        app, [&] { result = sendNow(); }, Qt::BlockingQueuedConnection);
    return result;
}

ApplicationMessageHook SetApplicationMessageHook(ApplicationMessageHook hook)
{
    MessageFilter *filter = mainFilter();
    // From a worker, or without an application, nothing changes and an empty hook comes back.
    if (!filter)
        return {};
    ApplicationMessageHook previous = std::move(filter->hook);
    filter->hook = std::move(hook);
    // Returning the previous hook lets a caller chain to it or put it back later.
    return previous;
}

bool ApplicationMessageHookSet()
{
    MessageFilter *filter = mainFilter();
    return filter && filter->hook;
}

bool CallApplicationMessageHook(THalvexMessage &message)
{
    MessageFilter *filter = mainFilter();
    if (!filter || !filter->hook)
        return false;
    bool handled = false;
    ApplicationMessageHook current = filter->hook; // the hook may replace itself
    guarded("hook", [&] { current(message, handled); });
    return handled;
}

std::uint32_t VirtualKeyOf(int qtKey)
{
    struct KeyRow
    {
        int qt;
        std::uint32_t vk;
    };
    static constexpr KeyRow rows[] = {
        {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
        {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
        {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE},
    };
    for (const KeyRow &row : rows) {
        if (row.qt == qtKey)
            return row.vk;
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return std::uint32_t(qtKey); // the same codes as ASCII
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + std::uint32_t(qtKey - Qt::Key_F1);
    // Any key without a code here, including F keys past F24, gives 0.
    return 0;
}

} // namespace halvex::msg
