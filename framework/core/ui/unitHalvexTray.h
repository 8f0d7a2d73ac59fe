#pragma once

#include "HalvexCoreExport.h"
#include "platform/qt/HalvexMessages.h"

#include <QIcon>
#include <QString>
#include <memory>

class QSystemTrayIcon;

// The one replaceable tray port: the main window's notification-area icon goes through it. The
// icon reports mouse input as the callback message posted to the window that added it, with the
// mouse message in lParam (513 left button down, 515 left double click, 516 right button down).
// Hosts keep the system tray; tests install a recording fake (tests/support/RecordingTray.h).
// Main thread only.
class HALVEX_CORE_EXPORT IHalvexTray
{
public:
    virtual ~IHalvexTray();
    // Whether the desktop has a notification area; without one the window minimises instead of
    // hiding to a tray nobody can click.
    virtual bool IsAvailable() const = 0;
    // Shows the icon with Tip; its mouse input is posted to Window as CallbackMessage.
    virtual bool AddIcon(halvex::msg::HalvexHandle Window, halvex::msg::MessageNumber CallbackMessage,
                         const QIcon &Icon, const QString &Tip) = 0;
    // Changes icon and tip of the shown icon; false when none is shown.
    virtual bool ModifyIcon(const QIcon &Icon, const QString &Tip) = 0;
    // Removes the icon (nothing when none is shown).
    virtual void DeleteIcon() = 0;
    virtual bool IconShown() const = 0;
};

// The desktop's notification area through QSystemTrayIcon.
class HALVEX_CORE_EXPORT THalvexSystemTray : public IHalvexTray
{
public:
    THalvexSystemTray();
    ~THalvexSystemTray() override;
    bool IsAvailable() const override;
    bool AddIcon(halvex::msg::HalvexHandle Window, halvex::msg::MessageNumber CallbackMessage,
                 const QIcon &Icon, const QString &Tip) override;
    bool ModifyIcon(const QIcon &Icon, const QString &Tip) override;
    void DeleteIcon() override;
    bool IconShown() const override;

private:
    std::unique_ptr<QSystemTrayIcon> FIcon;
    halvex::msg::HalvexHandle FWindow = 0;
    halvex::msg::MessageNumber FCallback = 0;
};

// The current tray; the system one until another is set.
HALVEX_CORE_EXPORT IHalvexTray &Tray();
// Replaces the current tray (not owned; the caller keeps it alive while it is set) and returns
// the previous one, so that a caller can put it back. Null restores the system tray.
HALVEX_CORE_EXPORT IHalvexTray *SetTray(IHalvexTray *tray);

// The application's icon, which the tray and the windows show: "AppIcon.png" of the skin's common
// folder, else of its main folder, else a built-in picture; never null.
HALVEX_CORE_EXPORT QIcon SkinApplicationIcon();
// Gives the application that icon; the programs call it once the skin settings are read, before
// their first window.
HALVEX_CORE_EXPORT void ApplyApplicationIcon();

// A tray tip holds 63 characters (the icon record's 64 with the terminator): longer hints are cut.
inline constexpr int kTrayTipLength = 63;
HALVEX_CORE_EXPORT QString TrayTipText(const QString &Hint);

// Mouse messages the tray reports.
inline constexpr qintptr kTrayLeftButtonDown = 513;
inline constexpr qintptr kTrayLeftDoubleClick = 515;
inline constexpr qintptr kTrayRightButtonDown = 516;
