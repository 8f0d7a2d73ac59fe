#pragma once

#include "framework/core/ui/unitHalvexTray.h"

#include <vector>

namespace halvex::test {

// A tray for tests: installs itself while it lives, records every call, keeps the icon's state
// and lets a test click the icon (the callback is posted as the real tray posts it). It reports
// a notification area unless `available` is cleared.
class RecordingTray : public IHalvexTray
{
public:
    enum class Call
    {
        Add,
        Modify,
        Delete
    };
    struct Record
    {
        Call call;
        QString tip;
        QIcon icon;
    };

    RecordingTray();
    ~RecordingTray() override;
    RecordingTray(const RecordingTray &) = delete;
    RecordingTray &operator=(const RecordingTray &) = delete;

    bool IsAvailable() const override { return available; }
    bool AddIcon(halvex::msg::HalvexHandle Window, halvex::msg::MessageNumber CallbackMessage,
                 const QIcon &Icon, const QString &Tip) override;
    bool ModifyIcon(const QIcon &Icon, const QString &Tip) override;
    void DeleteIcon() override;
    bool IconShown() const override { return m_shown; }

    // Posts the callback message with this mouse message, as a click on the icon does; false
    // when no icon is shown.
    bool click(qintptr mouseMessage = kTrayLeftButtonDown);

    const std::vector<Record> &calls() const { return m_calls; }
    QString tip() const { return m_tip; }
    QIcon icon() const { return m_icon; }
    bool available = true;

private:
    IHalvexTray *m_previous = nullptr;
    std::vector<Record> m_calls;
    bool m_shown = false;
    QString m_tip;
    QIcon m_icon;
    halvex::msg::HalvexHandle m_window = 0;
    halvex::msg::MessageNumber m_callback = 0;
};

} // namespace halvex::test
