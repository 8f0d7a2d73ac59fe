/*
 * Implements the tray port with QSystemTrayIcon and keeps the current tray in g_tray, falling back
 * to one function-local THalvexSystemTray. AddIcon makes the icon once and reuses it on later
 * calls, updating only the target window and callback message. The icon's activation handler turns
 * click reasons into mouse message numbers and posts them to that window. DeleteIcon destroys the
 * icon, so the next AddIcon makes and connects a new one.
 */
#include "framework/core/ui/unitHalvexTray.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>

IHalvexTray::~IHalvexTray() = default;

THalvexSystemTray::THalvexSystemTray() = default;
THalvexSystemTray::~THalvexSystemTray() = default;

bool THalvexSystemTray::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool THalvexSystemTray::AddIcon(halvex::msg::HalvexHandle Window, halvex::msg::MessageNumber CallbackMessage,
                                const QIcon &Icon, const QString &Tip)
{
    if (!IsAvailable())
        return false;
    FWindow = Window;
    FCallback = CallbackMessage;
    // The handler reads FWindow and FCallback at click time, so a later AddIcon redirects input
    // without reconnecting. Using the icon as context ends the connection when the icon is
    // destroyed.
    if (!FIcon) {
        FIcon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(FIcon.get(), &QSystemTrayIcon::activated, FIcon.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             qintptr mouse = 0;
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                             case QSystemTrayIcon::MiddleClick:
                                 mouse = kTrayLeftButtonDown;
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 mouse = kTrayLeftDoubleClick;
                                 break;
                             case QSystemTrayIcon::Context:
                                 mouse = kTrayRightButtonDown;
                                 break;
                             // Any other reason, such as Unknown, posts nothing.
                             default:
                                 return;
                             }
                             // wParam is 0 and lParam carries the mouse message, for example 515
                             // for a double click.
                             halvex::msg::PostMessage(FWindow, FCallback, 0, mouse);
                         });
    }
    FIcon->setIcon(Icon);
    FIcon->setToolTip(TrayTipText(Tip));
    FIcon->show();
    return true;
}

bool THalvexSystemTray::ModifyIcon(const QIcon &Icon, const QString &Tip)
{
    // False both before AddIcon and after the icon was hidden or deleted.
    if (!IconShown())
        return false;
    FIcon->setIcon(Icon);
    FIcon->setToolTip(TrayTipText(Tip));
    return true;
}

void THalvexSystemTray::DeleteIcon()
{
    // Destroying the icon also drops its connection. FCallback is left as it was, but every
    // AddIcon sets it again.
    FIcon.reset();
    FWindow = 0;
}

bool THalvexSystemTray::IconShown() const
{
    return FIcon && FIcon->isVisible();
}

namespace {
IHalvexTray *g_tray = nullptr;

IHalvexTray &systemTray()
{
    static THalvexSystemTray tray;
    return tray;
}
} // namespace

IHalvexTray &Tray()
{
    return g_tray ? *g_tray : systemTray();
}

IHalvexTray *SetTray(IHalvexTray *tray)
{
    // When no tray was set, the system tray is returned rather than null; passing either back to
    // SetTray restores the same behaviour.
    IHalvexTray *previous = g_tray ? g_tray : &systemTray();
    g_tray = tray;
    return previous;
}

QString TrayTipText(const QString &Hint)
{
    // A 100-character hint becomes its first 63 characters; shorter hints are unchanged.
    return Hint.left(kTrayTipLength);
}

QIcon SkinApplicationIcon()
{
    // The common folder is tried before the main one, and an empty path is skipped.
    for (const QString &folder : {COMMON_IMAGE_PATH, MAINSKIN_IMAGE_PATH}) {
        if (folder.isEmpty())
            continue;
        const QString file = folder + QStringLiteral("AppIcon.png");
        if (!QFileInfo::exists(file))
            continue;
        // ReadPicture is tried first. Failing that, Qt loads the file directly, and that icon is
        // accepted only when it yields a 32×32 pixmap.
        if (const QPixmap picture = ReadPicture(file); !picture.isNull())
            return QIcon(picture);
        QIcon icon(file);
        if (!icon.pixmap(32, 32).isNull())
            return icon;
    }
    // Without a skin picture the tray and the windows would show nothing at all.
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

void ApplyApplicationIcon()
{
    QApplication::setWindowIcon(SkinApplicationIcon());
}
