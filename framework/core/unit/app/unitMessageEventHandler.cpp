/*
 * Keeps the application's message subscribers and dispatches each message taken from the queue to
 * them. Entries by window or by message number share one list, keyed "HANDLE_<n>" or
 * "NAME_<name>". Named events of WM_HALVEXCOMMON sit in a second list keyed by name, and all keys
 * compare case-blind. Registering a window also asks the window-input layer to watch it, and every
 * removal and the destructor unwatch it, so the watch counts stay paired.
 * InstallMessageEventHandlerHook routes the application hook to AppMessage through the global
 * MessageEventHandler, and does nothing while that global is null.
 */
#include "framework/core/unit/app/unitMessageEventHandler.h"

#include "framework/core/unit/app/unitWindowInput.h"

#include <algorithm>

using namespace halvex::msg;

// Read by the installed hook at every message; while null, hooked messages reach no subscriber.
TMessageEventHandler *MessageEventHandler = nullptr;

THalvexMessageParameter::THalvexMessageParameter() = default;
THalvexMessageParameter::~THalvexMessageParameter() = default;

// Entries are shared with a walk in progress; a removed entry is marked so the walk skips it
// even when it still holds it.
struct TMessageEventHandler::Entry
{
    QString Key;
    THalvexMessageEventObject Object;
    bool Removed = false;
};

struct TMessageEventHandler::NamedEntry
{
    THalvexNamedMessageEventObject Object;
    bool Removed = false;
};

namespace {

// Key of a window entry: handle 42 gives "HANDLE_42". Name entries start with "NAME_", so the two
// kinds never collide, even case-blind.
QString handleKey(HalvexHandle handle)
{
    return QStringLiteral("HANDLE_") + QString::number(handle);
}

bool sameKey(const QString &a, const QString &b)
{
    // Keys and names match case-blind, so "NAME_Foo" and "name_foo" address one entry.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TMessageEventHandler::TMessageEventHandler() = default;

// Undoes the watch each window entry took, so the input filter stops reporting windows whose
// subscriber is gone.
TMessageEventHandler::~TMessageEventHandler()
{
    for (const auto &entry : FAppMessageEventList) {
        if (entry->Object.Handle != 0)
            WatchWindowInput(entry->Object.Handle, false);
    }
}

// Removes the first entry with a matching key, and does nothing if there is none. Removed is set
// before the erase, so a walk in AppMessage that still holds the pointer in its copy skips it.
void TMessageEventHandler::removeEntry(const QString &key)
{
    auto it = std::find_if(FAppMessageEventList.begin(), FAppMessageEventList.end(),
                           [&](const auto &entry) { return sameKey(entry->Key, key); });
    if (it == FAppMessageEventList.end())
        return;
    (*it)->Removed = true;
    if ((*it)->Object.Handle != 0)
        WatchWindowInput((*it)->Object.Handle, false);
    FAppMessageEventList.erase(it);
}

void TMessageEventHandler::RegisterMessageEvent(HalvexHandle Handle, THalvexAppMessageEvent Event)
{
    const QString key = handleKey(Handle);
    // One entry per window. A re-registration replaces the old entry, and the unwatch done there
    // is balanced by the watch below, so the count stays at one.
    removeEntry(key);
    auto entry = std::make_shared<Entry>();
    entry->Key = key;
    entry->Object.Handle = Handle;
    entry->Object.MessageEvent = std::move(Event);
    FAppMessageEventList.push_back(std::move(entry));
    WatchWindowInput(Handle, true);
}

void TMessageEventHandler::RegisterMessageEvent(const QString &Name, MessageNumber Msg,
                                                THalvexAppMessageEvent Event)
{
    // An empty name is not deduplicated. Each such registration adds another "NAME_" entry, and
    // UnRegisterMessageEvent with an empty name removes them one at a time.
    if (!Name.isEmpty())
        UnRegisterMessageEvent(Name);
    auto entry = std::make_shared<Entry>();
    entry->Key = QStringLiteral("NAME_") + Name;
    entry->Object.Message = Msg;
    entry->Object.MessageEvent = std::move(Event);
    FAppMessageEventList.push_back(std::move(entry));
}

void TMessageEventHandler::RegisterMessageEvent(const QString &Name, THalvexMessageEvent Event)
{
    // A name already present keeps its place in the list and only takes the new callback.
    for (const auto &named : FCommonMessageEventList) {
        if (sameKey(named->Object.Name, Name)) {
            named->Object.MessageEvent = std::move(Event);
            return;
        }
    }
    auto named = std::make_shared<NamedEntry>();
    named->Object.Name = Name;
    named->Object.MessageEvent = std::move(Event);
    FCommonMessageEventList.push_back(std::move(named));
}

void TMessageEventHandler::UnRegisterMessageEvent(const QString &Name)
{
    removeEntry(QStringLiteral("NAME_") + Name);
    auto it = std::find_if(FCommonMessageEventList.begin(), FCommonMessageEventList.end(),
                           [&](const auto &named) { return sameKey(named->Object.Name, Name); });
    if (it != FCommonMessageEventList.end()) {
        (*it)->Removed = true;
        FCommonMessageEventList.erase(it);
    }
}

void TMessageEventHandler::UnRegisterMessageEvent(HalvexHandle Handle)
{
    removeEntry(handleKey(Handle));
}

void TMessageEventHandler::AppMessage(THalvexMessage &Msg, bool &Handled)
{
    // A WM_HALVEXCOMMON without a window is a named event. It goes only to the named list, never
    // to window or number entries, and leaves Handled untouched.
    if (Msg.Msg == WM_HALVEXCOMMON && Msg.Window == 0) {
        HandleHalvexCommonMessage(Msg);
        return;
    }
    if (FAppMessageEventList.empty())
        return;
    // Callbacks may register or remove entries: walk a copy, latest first, and skip what was
    // removed meanwhile. Entries added during the walk wait for the next message.
    const std::vector<std::shared_ptr<Entry>> entries = FAppMessageEventList;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Entry &entry = **it;
        if (entry.Removed || !entry.Object.MessageEvent)
            continue;
        // An entry by number (Handle 0) matches on the message number alone. An entry by window
        // matches only messages that carry a window, and only when that window is the entry's own
        // or a descendant of it, such as a key message for a button inside a watched dialog.
        const bool matches = entry.Object.Handle == 0 ? entry.Object.Message == Msg.Msg
                                                      : entry.Object.Message == 0 && Msg.Window != 0 &&
                                                            (Msg.Window == entry.Object.Handle ||
                                                             IsChild(entry.Object.Handle, Msg.Window));
        // Every matching callback runs, even after an earlier one has set Handled.
        if (matches)
            entry.Object.MessageEvent(Msg, Handled);
    }
}

void TMessageEventHandler::HandleHalvexCommonMessage(THalvexMessage &Msg)
{
    // The name is the message text with surrounding whitespace trimmed; only the first case-blind
    // match is called.
    const QString name = Msg.Text.trimmed();
    std::shared_ptr<NamedEntry> found;
    for (const auto &named : FCommonMessageEventList) {
        if (sameKey(named->Object.Name, name)) {
            found = named;
            break;
        }
    }
    std::shared_ptr<THalvexMessageParameter> parameter = Msg.ObjectAs<THalvexMessageParameter>();
    if (found && found->Object.MessageEvent) {
        THalvexMessageEvent event = found->Object.MessageEvent; // the event may replace itself
        event(parameter.get());
    }
    // The parameter is the bus's to free once dispatched, whether or not a name took it.
    parameter.reset();
    Msg.ReleaseObject();
}

int TMessageEventHandler::AppMessageEventCount() const
{
    return int(FAppMessageEventList.size());
}

int TMessageEventHandler::NamedEventCount() const
{
    return int(FCommonMessageEventList.size());
}

// A parameter is attached only when non-null; the result is whatever PostMessage returns.
bool PostHalvexCommonMessage(const QString &Name, std::unique_ptr<THalvexMessageParameter> Parameter)
{
    THalvexMessage message;
    message.Msg = WM_HALVEXCOMMON;
    message.Text = Name;
    if (Parameter)
        message.SetObject(std::move(Parameter));
    return PostMessage(std::move(message));
}

void InstallMessageEventHandlerHook()
{
    // The global is read at each message, so replacing or clearing MessageEventHandler later takes
    // effect without reinstalling the hook.
    SetApplicationMessageHook([](THalvexMessage &Msg, bool &Handled) {
        if (MessageEventHandler)
            MessageEventHandler->AppMessage(Msg, Handled);
    });
}
