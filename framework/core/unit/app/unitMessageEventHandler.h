#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexList.h"
#include "platform/qt/HalvexMessages.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

using halvex::msg::HalvexHandle;
using halvex::msg::THalvexMessage;

class THalvexMessageParameter;

// A callback for window messages; Handled starts False and may be set by any callback.
using THalvexAppMessageEvent = std::function<void(THalvexMessage &Msg, bool &Handled)>;
// A callback for a named event of message 7308.
using THalvexMessageEvent = std::function<void(THalvexMessageParameter *AParameter)>;

// The parameter object of a named event: named values, plus a text list, a flag and a callback.
// It travels with the message and is freed once the message has been dispatched.
class HALVEX_CORE_EXPORT THalvexMessageParameter : public THalvexList
{
public:
    THalvexMessageParameter();
    ~THalvexMessageParameter() override;

    QStringList Parameters;
    bool Asynchronous = false;
    THalvexMessageEvent Callback;
};

class HALVEX_CORE_EXPORT THalvexMessageEventObject
{
public:
    HalvexHandle Handle = 0;                // 0 for entries by message number
    halvex::msg::MessageNumber Message = 0; // 0 for entries by window
    THalvexAppMessageEvent MessageEvent;
};

class HALVEX_CORE_EXPORT THalvexNamedMessageEventObject
{
public:
    QString Name;
    THalvexMessageEvent MessageEvent;
};

// The message-event bus. Main thread only: other threads reach it by posting messages.
class HALVEX_CORE_EXPORT TMessageEventHandler
{
public:
    TMessageEventHandler();
    ~TMessageEventHandler();
    TMessageEventHandler(const TMessageEventHandler &) = delete;
    TMessageEventHandler &operator=(const TMessageEventHandler &) = delete;

    // Every message to the window Handle or any of its child windows. Replaces an earlier entry of
    // that handle; the window's Qt input (close, right button, keys) is reported from now on.
    void RegisterMessageEvent(HalvexHandle Handle, THalvexAppMessageEvent Event);
    // Every message numbered Msg, under the key "NAME_" + Name (a non-empty name replaces
    // whatever that name had, including a named event).
    void RegisterMessageEvent(const QString &Name, halvex::msg::MessageNumber Msg,
                              THalvexAppMessageEvent Event);
    // The named event of message 7308; a second registration of the name replaces the event.
    void RegisterMessageEvent(const QString &Name, THalvexMessageEvent Event);
    void UnRegisterMessageEvent(const QString &Name);
    void UnRegisterMessageEvent(HalvexHandle Handle);

    // The dispatch of one message taken from the queue.
    void AppMessage(THalvexMessage &Msg, bool &Handled);

    // Entries by window or number, and named events (for diagnostics and tests).
    int AppMessageEventCount() const;
    int NamedEventCount() const;

private:
    struct Entry;
    struct NamedEntry;
    void HandleHalvexCommonMessage(THalvexMessage &Msg);
    void removeEntry(const QString &key);

    std::vector<std::shared_ptr<Entry>> FAppMessageEventList;
    std::vector<std::shared_ptr<NamedEntry>> FCommonMessageEventList;
};

extern HALVEX_CORE_EXPORT TMessageEventHandler *MessageEventHandler;

// Posts the named event Name (message 7308 without a window) to the main thread; safe from any
// thread. The parameter, when given, goes with the message and is freed after dispatch.
HALVEX_CORE_EXPORT bool PostHalvexCommonMessage(const QString &Name,
                                                std::unique_ptr<THalvexMessageParameter> Parameter = nullptr);

// Installs the bus as the application's message hook (what the main window does at start).
HALVEX_CORE_EXPORT void InstallMessageEventHandlerHook();
