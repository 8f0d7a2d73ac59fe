/*
 * Routes notice add and delete messages to the main window's notice board and drives the tray side
 * of pending notifications. The constructor builds the board over the container's rectangle,
 * copies the chat-box mode setting into the global notification list and creates the tray message
 * box. OnTrayMsgNotify positions and shows that box, FlashTick swaps the tray icon on every tick,
 * and AfterLogout empties both the box and the board. FShown remembers what the tray currently
 * shows, so the application icon is put back only once rather than on every tick.
 */
#include "framework/main/notices/unitMainFormNotices.h"

#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/main/notices/formTrayMessageBox.h"
#include "framework/main/notices/unitHalvexNoticeBoard.h"
#include "framework/main/notices/unitMessageNotify.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

using namespace halvex::msg;

THalvexMainFormNotices::THalvexMainFormNotices(QWidget *Container, std::function<QString()> AppTip)
    : FNoticeBoard(std::make_unique<THalvexNoticeBoard>(Container, Container ? Container->rect() : QRect())),
      FAppTip(std::move(AppTip))
{
    // Either global may be absent; the mode then keeps its default of false.
    if (MessageNotifys && HalvexSystemConfig)
        MessageNotifys->IsChatMsgBoxMode =
            HalvexSystemConfig->GetGlobalValue(ConfigKeyName("UI.IMCHATMSGBOXMODE")) == QLatin1String("true");
    FTrayMessageBox = NewHalvexForm<TTrayMessageBoxForm>();
    // The same form is also published through the global TrayMessageBoxForm.
    TrayMessageBoxForm = FTrayMessageBox;
}

THalvexMainFormNotices::~THalvexMainFormNotices()
{
    // QPointer turns null once the form has been destroyed elsewhere, and deleting null does
    // nothing.
    delete FTrayMessageBox.data();
}

bool THalvexMainFormNotices::HandleMessage(THalvexMessage &Msg)
{
    if (Msg.Msg != WM_ADDNOTIFY && Msg.Msg != WM_DELETENOTIFY)
        return false;
    const std::shared_ptr<THalvexNotice> notice = Msg.ObjectAs<THalvexNotice>();
    // A message of either kind that carries no notice is still reported as handled.
    if (!notice)
        return true;
    if (Msg.Msg == WM_ADDNOTIFY)
        FNoticeBoard->AddNotice(notice->Name, notice);
    else
        FNoticeBoard->RemoveNotice(notice->Name);
    return true;
}

void THalvexMainFormNotices::OnTrayMsgNotify(qintptr MouseMessage)
{
    if (!MessageNotifys || !MessageNotifys->IsChatMsgBoxMode || MessageNotifys->Count() == 0 ||
        !FTrayMessageBox)
        return;
    // The box goes to the right edge of the full screen and the bottom of the work area. Because
    // the work area excludes a bottom taskbar, the box sits just above it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        FTrayMessageBox->move(screen->geometry().width() - FTrayMessageBox->width(),
                              work.height() - FTrayMessageBox->height());
    }
    FTrayMessageBox->show();
    FTrayMessageBox->raise();
    if (MouseMessage == kTrayLeftDoubleClick)
        FTrayMessageBox->AcitveMsgNotify(MessageNotifys->Items(MessageNotifys->Count() - 1));
}

void THalvexMainFormNotices::FlashTick()
{
    if (!Tray().IconShown())
        return;
    // Items returns null for index -1, so an empty list yields no newest notification.
    TMessageNotify *newest = MessageNotifys ? MessageNotifys->Items(MessageNotifys->Count() - 1) : nullptr;
    if (newest && newest->FlashTrayIcon) {
        // The icon alternates on each tick. After Application or Blank the notification's icon is
        // shown; after Flash the transparent icon is shown in the same slot.
        const bool flash = FShown != TShown::Flash;
        Tray().ModifyIcon(flash ? newest->FlashTrayIcon->FIcon : TransparentTrayIcon(),
                          newest->FlashTrayIcon->FTips);
        FShown = flash ? TShown::Flash : TShown::Blank;
    } else if (FShown != TShown::Application) {
        Tray().ModifyIcon(QApplication::windowIcon(), FAppTip ? FAppTip() : QString());
        FShown = TShown::Application;
    }
}

void THalvexMainFormNotices::AfterLogout()
{
    if (FTrayMessageBox)
        FTrayMessageBox->OpenAll(false);
    try {
        // A failure while clearing the board is logged, so the rest of logout still proceeds.
        FNoticeBoard->ClearNoticeBoard();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Clearing the notice board"), e);
    }
}
