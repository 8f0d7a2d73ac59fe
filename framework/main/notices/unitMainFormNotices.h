#pragma once

#include "framework/main/HalvexMainExport.h"
#include "platform/qt/HalvexMessages.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QWidget;
class THalvexNoticeBoard;
#include "framework/main/notices/formTrayMessageBox.h"

// The main window's part in notices and tray notifications: its notice board (messages 7337 and
// 7338), the tray message box, the tray flash of pending notifications and what logout clears. The
// window owns one and calls it; the one tray icon stays the window's, reached through the tray port.
class HALVEX_MAIN_EXPORT THalvexMainFormNotices
{
public:
    // Container hosts the notice labels; AppTip gives the tray tip without notifications.
    THalvexMainFormNotices(QWidget *Container, std::function<QString()> AppTip);
    ~THalvexMainFormNotices();
    THalvexMainFormNotices(const THalvexMainFormNotices &) = delete;
    THalvexMainFormNotices &operator=(const THalvexMainFormNotices &) = delete;

    THalvexNoticeBoard &NoticeBoard() const { return *FNoticeBoard; }
    TTrayMessageBoxForm *TrayMessageBox() const { return FTrayMessageBox; }

    // 7337 adds the notice the message carries under its name, 7338 removes the one of that name;
    // false for other messages.
    bool HandleMessage(halvex::msg::THalvexMessage &Msg);
    // Step 2 of the tray callback for a logged-in user: in chat-box mode with notifications pending,
    // the box shows at the bottom right of the work area; a left double click opens the newest one.
    void OnTrayMsgNotify(qintptr MouseMessage);
    // One tick of the tray flash (500 ms).
    void FlashTick();
    // Logout: the pending notifications are dropped unopened and the board is cleared.
    void AfterLogout();

private:
    enum class TShown
    {
        Application,
        Flash,
        Blank
    };
    std::unique_ptr<THalvexNoticeBoard> FNoticeBoard;
    QPointer<TTrayMessageBoxForm> FTrayMessageBox;
    std::function<QString()> FAppTip;
    TShown FShown = TShown::Application;
};
