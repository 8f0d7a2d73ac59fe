/*
 * Keeps a tray icon's state for tests, and every call is logged first. AddIcon stores the window,
 * callback, tip and icon only when the tray is available. ModifyIcon changes only a shown icon,
 * and click posts the stored callback.
 */
#include "RecordingTray.h"

namespace halvex::test {

RecordingTray::RecordingTray() : m_previous(SetTray(this)) {}

RecordingTray::~RecordingTray()
{
    SetTray(m_previous);
}

bool RecordingTray::AddIcon(halvex::msg::HalvexHandle Window, halvex::msg::MessageNumber CallbackMessage,
                            const QIcon &Icon, const QString &Tip)
{
    m_calls.push_back({Call::Add, Tip, Icon});
    // When the tray is unavailable, the call is logged but nothing is shown, so later ModifyIcon
    // and click calls return false.
    if (!available)
        return false;
    m_window = Window;
    m_callback = CallbackMessage;
    m_tip = TrayTipText(Tip);
    m_icon = Icon;
    m_shown = true;
    return true;
}

bool RecordingTray::ModifyIcon(const QIcon &Icon, const QString &Tip)
{
    m_calls.push_back({Call::Modify, Tip, Icon});
    if (!m_shown)
        return false;
    m_tip = TrayTipText(Tip);
    m_icon = Icon;
    return true;
}

void RecordingTray::DeleteIcon()
{
    m_calls.push_back({Call::Delete, QString(), QIcon()});
    m_shown = false;
}

bool RecordingTray::click(qintptr mouseMessage)
{
    return m_shown && halvex::msg::PostMessage(m_window, m_callback, 0, mouseMessage);
}

} // namespace halvex::test
