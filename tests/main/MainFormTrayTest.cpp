// The main window's login shows, its exits and close box, the tray and the notices.
#include "MainFormFixture.h"

using namespace halvex::test;
using namespace halvex::msg;

namespace {

// The first show of the login window with an automatic login only counts, unless the login window is
// to show anyway; a second show always shows.
TEST_F(MainWindow, AutomaticLoginCountsTheFirstShowOfTheLoginWindow)
{
    // Each row gives the LOGIN.AUTOLOGIN and UI.SHOWLOGFORMWHENAUTOLOGIN values and whether the
    // window is visible after the first ShowLoginForm. For example, "1" with "false" leaves it
    // hidden with the count already at 1, while "0" shows it at once.
    struct Case
    {
        const char *autoLogin;
        const char *showWhenAuto;
        bool firstShows;
    } cases[] = {
        {"1", "false", false},
        {"1", "true", true},
        {"0", "false", true},
    };
    // Both settings are written and loaded before create, so each window is built under that row's
    // configuration.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.autoLogin) + " " + c.showWhenAuto);
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("LOGIN.AUTOLOGIN"),
                                           QString::fromLatin1(c.autoLogin));
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.SHOWLOGFORMWHENAUTOLOGIN"),
                                           QString::fromLatin1(c.showWhenAuto));
        HalvexSystemConfig->LoadGlobalConfig();
        THalvexMainForm &w = create();
        w.ShowLoginForm();
        EXPECT_EQ(w.ShowLoginFormCount(), 1);
        EXPECT_EQ(w.isVisible(), c.firstShows);
        // Whatever the first call did, the second raises the count to 2 and leaves the window
        // visible.
        w.ShowLoginForm();
        EXPECT_EQ(w.ShowLoginFormCount(), 2);
        EXPECT_TRUE(w.isVisible());
        // Deletes this row's window, so the next create starts from a new window and not from the
        // one whose count is already 2.
        delete form.data();
    }
}

TEST_F(MainWindow, ARefusingPageStopsTheLogoutAndLeavesTheSessionAsItWas)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    // The added page refuses to close, and that refusal blocks the logout below. The pointer is
    // kept so that deleting the page later lifts the refusal.
    QWidget *sheet = addStubbornPage(w);
    HalvexGlobals->LoggedIn = true;
    HalvexGlobals->LoginState = QStringLiteral("online");
    ASSERT_TRUE(Child<QTimer>(w, "tmrTrayFlash")->isActive());

    // With the refusing page open, the logout stops before anything changes. No logout is counted,
    // LoggedIn and LoginState keep their values and the tray flash timer keeps running.
    w.actLogoutExecute();
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(HalvexGlobals->LoggedIn);
    EXPECT_EQ(HalvexGlobals->LoginState, QStringLiteral("online"));
    EXPECT_TRUE(Child<QTimer>(w, "tmrTrayFlash")->isActive());

    w.actSystemExitExecute(); // logged in: asks first; "no" ends it
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_TRUE(presenter.last().Text.startsWith(QStringLiteral("确认退出")));
    EXPECT_TRUE(exitCodes.empty());
    // After the exit question is declined, the tray icon stays up and no exit code is recorded.
    EXPECT_TRUE(tray.IconShown());

    // Once the refusing page is gone, the same action completes: one logout is counted and the
    // state turns to "unavailable".
    delete sheet;
    w.actLogoutExecute();
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(HalvexGlobals->LoginState, QStringLiteral("unavailable"));
}

TEST_F(MainWindow, RefusedExitKeepsTheTrayIcon)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    addStubbornPage(w);
    // A coerced close asks no question, yet the refusing page still stops it, so no exit code is
    // recorded.
    w.ToCoerceClose();
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(tray.IconShown());
    ASSERT_GE(tray.calls().size(), 3u);
    // The call before the last is a Delete, so the tray icon was taken down during the attempt.
    // Since IconShown is true afterwards, the last recorded call put it back.
    EXPECT_EQ(tray.calls()[tray.calls().size() - 2].call, RecordingTray::Call::Delete);
}

TEST_F(MainWindow, ResetExitEventEndsTheRunWithoutAQuestion)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    HalvexGlobals->LoggedIn = true;
    // The message is posted rather than sent, so the exit happens only once the event loop runs,
    // which processUntil waits for.
    ASSERT_TRUE(PostHalvexCommonMessage(QString::fromLatin1(kUpdateAfterResetExitEvent)));
    ASSERT_TRUE(processUntil([&] { return !exitCodes.empty(); }));
    // This path is marked by exit code 1, no confirmation despite the logged-in session, the tray
    // icon removed and the reset flag set.
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_FALSE(tray.IconShown());
    EXPECT_TRUE(w.UpdateResetFlag());
}

TEST_F(MainWindow, AQuitRequestTakesTheExitThatAsksNothing)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    HalvexGlobals->LoggedIn = true;
    QEvent quit(QEvent::Quit); // what QCoreApplication::quit() sends while the program runs
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(presenter.shown().empty());
    // Unlike the reset event above, a plain quit leaves UpdateResetFlag false, while still exiting
    // with code 1 without asking.
    EXPECT_FALSE(w.UpdateResetFlag());
}

TEST_F(MainWindow, CloseBoxAsksUntilToldNotToAndTheStoredChoiceDecides)
{
    fixture();
    // A temporary registry folder, named through HALVEX_REGISTRY_DIR, holds the stored close
    // choice for this test.
    TempDir registryDir;
    ScopedEnv registry("HALVEX_REGISTRY_DIR", registryDir.str());
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    w.show();
    HalvexGlobals->LoggedIn = true;
    HalvexSystemConfig->LoadGlobalConfig();
    EXPECT_EQ(HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY")), QStringLiteral("1"))
        << "the delivered default asks";
    // Scripts the next modal window. The first flag picks exit or minimise to the tray, the second
    // ticks chkTx so the choice is stored, and the third confirms or cancels.
    const auto answer = [](bool exit, bool doNotAsk, bool confirm) {
        whenModal([=](QWidget *modal) {
            auto *question = qobject_cast<TSetCloseTrayForm *>(modal);
            ASSERT_NE(question, nullptr);
            (exit ? question->rdoExit : question->rdoMin)->click();
            if (doNotAsk)
                question->chkTx->click();
            (confirm ? question->btnConfirm : question->btnCancel)->click();
        });
    };

    // Cancelling applies neither choice, so the close is ignored and the window stays shown.
    answer(false, false, false); // cancelled: the window stays
    w.close();
    EXPECT_TRUE(w.isVisible());

    // Minimise plus do-not-ask, confirmed, hides the window and stores 0 as MainFormCloseModal.
    answer(false, true, true); // to the tray, and do not ask again
    w.close();
    EXPECT_TRUE(w.isHidden()) << "hidden to the (fake) tray";
    EXPECT_EQ(HalvexSystemConfig->MainFormCloseModal(), 0);

    w.show();
    bool ran = false;
    QWidget *asked = nullptr;
    // Cancels the question if one appears, so that this close cannot hide or exit the window
    // through the question.
    whenModal([&](QWidget *modal) { // runs with nullptr when no modal window came
        ran = true;
        asked = modal;
        if (auto *question = qobject_cast<TSetCloseTrayForm *>(modal))
            question->btnCancel->click();
    });
    w.close();
    // whenModal fires later, so the test waits for it before checking that no question came.
    ASSERT_TRUE(processUntil([&] { return ran; }));
    EXPECT_EQ(asked, nullptr) << "the stored choice decides";
    EXPECT_TRUE(w.isHidden());
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(presenter.shown().empty());
    // Puts SYSTEM.SETClOSETRAY back to 0 in the global configuration.
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY"), QStringLiteral("0"));
}

TEST_F(MainWindow, ExitChosenInTheCloseQuestionAsksNoSecondQuestion)
{
    fixture();
    TempDir registryDir;
    ScopedEnv registry("HALVEX_REGISTRY_DIR", registryDir.str());
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.show();
    HalvexGlobals->LoggedIn = true;
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY"), QStringLiteral("1"));
    // MainFormCloseModal 1 preselects the exit choice, so confirming the question as it stands
    // chooses to exit.
    HalvexSystemConfig->SetMainFormCloseModal(1);
    whenModal([](QWidget *modal) {
        auto *question = qobject_cast<TSetCloseTrayForm *>(modal);
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->rdoExit->isChecked()) << "MainFormCloseModal 1";
        question->btnConfirm->click();
    });
    w.close();
    // The confirmed exit ends the run with code 1 at once, and the presenter shows nothing, so no
    // second confirmation follows.
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(presenter.shown().empty());
    HalvexSystemConfig->SetMainFormCloseModal(0);
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY"), QStringLiteral("0"));
}

// The tray menu enables settings by "SYSTEM.CONFIGURABLE", help by the help file and open unless a
// modal window shows; help opens the file through the launcher or says it is missing.
TEST_F(MainWindow, TrayMenuEnablesItsItemsByTheirRulesAndHelpOpensTheFile)
{
    fixture();
    ScriptedPresenter presenter;
    RecordingLauncher launcher;
    THalvexMainForm &w = create();
    w.show();
    // The help file lives in the root path's bin folder. Removing it first makes both passes of
    // the loop run without it.
    const QString help = HalvexGlobals->RootPath + QStringLiteral("bin/help.chm");
    QFile::remove(help);
    for (const bool configurable : {true, false}) {
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.CONFIGURABLE"),
                                           configurable ? QStringLiteral("1") : QStringLiteral("0"));
        HalvexSystemConfig->LoadGlobalConfig();
        // The tray's right button opens pmTray. The items are checked once the menu is visible, so
        // they reflect the configuration loaded in this pass.
        ASSERT_TRUE(tray.click(kTrayRightButtonDown));
        ASSERT_TRUE(processUntil([&] { return Child<QMenu>(w, "pmTray")->isVisible(); }));
        EXPECT_EQ(Child<QAction>(w, "actSystemSetting")->isEnabled(), configurable);
        EXPECT_FALSE(Child<QAction>(w, "actHelpFile")->isEnabled()) << "no help file";
        EXPECT_TRUE(Child<QAction>(w, "actSystemOpen")->isEnabled());
        Child<QMenu>(w, "pmTray")->hide();
    }
    // Enabling the action while the file is absent reaches the branch that reports the missing
    // file, and the launcher gets no call.
    Child<QAction>(w, "actHelpFile")->setEnabled(true); // as when the file went after the menu showed
    Child<QAction>(w, "actHelpFile")->trigger();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("帮助文档不存在"));
    EXPECT_TRUE(launcher.launches().empty());

    // With the file in place, the next menu opens with help enabled, and triggering it hands the
    // path to the launcher as a document.
    writeFile(help.toStdString(), "help");
    ASSERT_TRUE(tray.click(kTrayRightButtonDown));
    ASSERT_TRUE(processUntil([&] { return Child<QMenu>(w, "pmTray")->isVisible(); }));
    EXPECT_TRUE(Child<QAction>(w, "actHelpFile")->isEnabled());
    Child<QMenu>(w, "pmTray")->hide();
    Child<QAction>(w, "actHelpFile")->trigger();
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches().front().kind, RecordingLauncher::Kind::Document);
    EXPECT_EQ(launcher.launches().front().target, help);
    // The presenter still holds only the earlier missing-file message, so a found file shows no
    // message.
    EXPECT_EQ(presenter.shown().size(), 1u);
    QFile::remove(help);
}

TEST_F(MainWindow, WithoutATrayTheCloseBoxMinimises)
{
    fixture();
    // With no tray to hide into, closing the window minimises it and keeps it visible, rather than
    // hiding it or exiting.
    tray.available = false;
    THalvexMainForm &w = create();
    w.show();
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
}

TEST_F(MainWindow, TrayClickRestoresTheMinimisedWindow)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    // The press restores the window only once events are processed, hence the wait for the
    // minimised state to clear.
    ASSERT_TRUE(tray.click(kTrayLeftButtonDown));
    ASSERT_TRUE(processUntil([&] { return !w.isMinimized(); }));
    EXPECT_TRUE(w.isVisible());
}

// The tray menu's open restores the window itself, whether it was minimised or hidden to the tray.
TEST_F(MainWindow, TrayMenuOpenRestoresTheMinimisedOrHiddenWindowAtOnce)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    for (const bool minimised : {true, false}) {
        SCOPED_TRACE(minimised ? "minimised" : "hidden");
        if (minimised)
            w.showMinimized();
        else
            w.hide();
        // Exactly one of the two holds: the first pass is minimised and not hidden, the second
        // hidden and not minimised.
        ASSERT_NE(w.isMinimized(), w.isHidden());
        // No wait follows the trigger: the window must be visible and not minimised as soon as the
        // action returns.
        Child<QAction>(w, "actSystemOpen")->trigger();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.isMinimized());
    }
}

// Started for an anonymous login, the first login shows minimised; a later login, or any other
// start, shows the window normally. The login window inside is never left minimised.
TEST_F(MainWindow, AnonymousFirstLoginShowsTheWindowMinimised)
{
    // Each row gives the startup parameters, LoginTimes before the show and whether the main
    // window ends up minimised. A bare lower-case "halvexanlg" counts like "HALVEXANLG=True",
    // while LoginTimes 1 or "=False" shows the window normally.
    struct Case
    {
        QStringList params;
        int loginTimes;
        bool minimised;
    } cases[] = {
        {{"HALVEXANLG=True"}, 0, true},
        {{"halvexanlg"}, 0, true},
        {{"HALVEXANLG=True"}, 1, false},
        {{"HALVEXANLG=False"}, 0, false},
        {{}, 0, false},
    };
    // LoginTimes and the startup parameters are global, so both are saved here and put back after
    // each row or after the loop.
    const int savedTimes = HalvexGlobals->LoginTimes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params.join(' ').toStdString() + " times " + std::to_string(c.loginTimes));
        const THalvexStartupParams previous = SetStartupParams([&] { return c.params; });
        HalvexGlobals->LoginTimes = c.loginTimes;
        THalvexMainForm &w = create();
        // A plain widget is hosted as the login form. HostLoginForm places it in pnlClient, and it
        // must stay visible and not minimised even when the main window is minimised.
        auto *login = new QWidget;
        w.HostLoginForm(login);
        w.ShowLoginForm();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.isMinimized(), c.minimised);
        EXPECT_TRUE(login->isVisible());
        EXPECT_FALSE(login->windowState().testFlag(Qt::WindowMinimized));
        EXPECT_EQ(login->parentWidget(), Child<QWidget>(w, "pnlClient"));
        EXPECT_EQ(w.ShowLoginFormCount(), 1);
        delete form.data();
        SetStartupParams(previous);
    }
    HalvexGlobals->LoginTimes = savedTimes;
}

} // namespace

namespace {

// Posts a notice to the window with the given message.
void postNotice(THalvexMainForm &w, MessageNumber msg, const QString &name, const QString &caption)
{
    // The shared notice is handed to the message through SetObject, with only Name and Caption
    // filled.
    auto notice = std::make_shared<THalvexNotice>();
    notice->Name = name;
    notice->Caption = caption;
    THalvexMessage m;
    // The message is addressed to the window's handle, so the window handles it once the loop
    // delivers the post.
    m.Window = HandleOf(&w);
    m.Msg = msg;
    m.SetObject(std::move(notice));
    // On a failed post, ASSERT_TRUE returns only from this helper, and the calling test goes on.
    ASSERT_TRUE(PostMessage(std::move(m)));
}

// QIcon offers no comparison of content, so the icons are compared by their 16 by 16 renderings.
bool sameIcon(const QIcon &a, const QIcon &b)
{
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// A null icon counts as not transparent, so a missing icon cannot pass for the blank flash frame.
// Otherwise every pixel's alpha must be 0.
bool transparent(const QIcon &icon)
{
    if (icon.isNull())
        return false;
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// The package's notification list for one test.
struct PendingNotifications
{
    // std::exchange installs this list as the global MessageNotifys and keeps the old pointer,
    // which the destructor puts back.
    PendingNotifications() : previous(std::exchange(MessageNotifys, &list)) {}
    ~PendingNotifications() { MessageNotifys = previous; }
    TMessageNotifys list;
    TMessageNotifys *previous;
};

} // namespace

TEST_F(MainWindow, NoticeMessagesAddAndRemoveByName)
{
    fixture();
    THalvexMainForm &w = create();
    ASSERT_NE(w.Notices(), nullptr);
    // Two adds under the same name leave one entry carrying the second caption, so a repeated name
    // replaces the entry rather than adding another.
    postNotice(w, WM_ADDNOTIFY, QStringLiteral("TAXDAY"), QStringLiteral("申报期提醒"));
    postNotice(w, WM_ADDNOTIFY, QStringLiteral("TAXDAY"), QStringLiteral("申报期提醒（新）"));
    ASSERT_TRUE(processUntil([&] {
        return w.Notices()->NoticeBoard().Count() == 1 &&
               w.Notices()->NoticeBoard().Notice(QStringLiteral("TAXDAY"))->Caption ==
                   QStringLiteral("申报期提醒（新）");
    }));
    // Removal goes by the name of the notice carried along, not by the object.
    postNotice(w, WM_DELETENOTIFY, QStringLiteral("TAXDAY"), QString());
    ASSERT_TRUE(processUntil([&] { return w.Notices()->NoticeBoard().Count() == 0; }));
}

TEST_F(MainWindow, TrayFlashAlternatesThePendingIconWithATransparentOneUntilOpened)
{
    PendingNotifications pending;
    fixture();
    THalvexMainForm &w = create();
    // A solid red picture tells the flash frame apart from both the transparent frame and the
    // application icon.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    pending.list.AddMessageNotify(QStringLiteral("新的申报通知"), std::make_unique<QIcon>(red), nullptr,
                                  mntDefault, nullptr);
    // The window's 500 ms timer drives the flash.
    const size_t before = tray.calls().size();
    // Waits for the first tray update from the window's timer, then stops the timer so that only
    // FlashTick drives the remaining ticks.
    ASSERT_TRUE(processUntil([&] { return tray.calls().size() > before; }));
    Child<QTimer>(w, "tmrTrayFlash")->stop();

    const QIcon first = tray.icon();
    // The timer may have stopped on either frame, so the phase is read from the first icon.
    const bool startedOnFlash = sameIcon(first, QIcon(red));
    EXPECT_TRUE(startedOnFlash || transparent(first));
    for (int tick = 0; tick < 4; ++tick) {
        w.Notices()->FlashTick();
        // If the first icon was red, tick 0 gives (true != true), which is false, so the frame is
        // transparent; tick 1 is red again. If the first icon was transparent, tick 0 is red.
        const bool flashNow = (tick % 2 == 0) != startedOnFlash;
        EXPECT_TRUE(flashNow ? sameIcon(tray.icon(), QIcon(red)) : transparent(tray.icon())) << tick;
        EXPECT_EQ(tray.tip(), QStringLiteral("新的申报通知"));
    }
    // Opening the pending item removes it from the list, and that empty list is what ends the
    // flash.
    w.Notices()->TrayMessageBox()->AcitveMsgNotify(pending.list.Items(0));
    EXPECT_EQ(pending.list.Count(), 0);
    w.Notices()->FlashTick();
    // With nothing pending, the next tick restores the application icon and the title tip.
    EXPECT_TRUE(sameIcon(tray.icon(), QApplication::windowIcon()));
    EXPECT_EQ(tray.tip(), TrayTipText(ApplicationTitle));
    // The call count is taken once the icon has settled, to compare against after one more tick.
    const size_t settled = tray.calls().size();
    w.Notices()->FlashTick();
    EXPECT_EQ(tray.calls().size(), settled) << "an application icon is not set again";
}

TEST_F(MainWindow, ADoubleClickInChatBoxModeOpensTheNewestNotification)
{
    PendingNotifications pending;
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    HalvexGlobals->LoggedIn = true;
    // Chat box mode is set before the items are added, and both items carry the same callback that
    // records their content.
    pending.list.IsChatMsgBoxMode = true;
    QStringList opened;
    auto open = [&](TMessageNotify *n) { opened.append(n->MsgNotifyContent); };
    pending.list.AddMessageNotify(QStringLiteral("a@im"), QStringLiteral("旧消息"), nullptr, mntGeneralIM,
                                  open, nullptr);
    pending.list.AddMessageNotify(QStringLiteral("b@im"), QStringLiteral("新消息"), nullptr, mntGeneralIM,
                                  open, nullptr);
    // Of "旧消息" from a@im and "新消息" from b@im, the double-click opens only the later one, so the
    // pending count goes from 2 to 1.
    ASSERT_TRUE(tray.click(kTrayLeftDoubleClick));
    ASSERT_TRUE(processUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("新消息")});
    EXPECT_EQ(pending.list.Count(), 1);

    // A single click shows the box at the bottom right without opening anything.
    ASSERT_TRUE(tray.click(kTrayLeftButtonDown));
    // The box shows only after events are processed. Since opened stays at 1, the single click
    // opened nothing.
    ASSERT_TRUE(processUntil([&] { return w.Notices()->TrayMessageBox()->isVisible(); }));
    EXPECT_EQ(opened.size(), 1);

    // Logout drops what is pending unopened.
    w.actLogoutExecute();
    // No wait is needed here: the list is already empty when actLogoutExecute returns, and no
    // callback has run.
    EXPECT_EQ(pending.list.Count(), 0);
    EXPECT_EQ(opened.size(), 1);
    // Resets the global LoggedIn that was set above.
    HalvexGlobals->LoggedIn = false;
}
