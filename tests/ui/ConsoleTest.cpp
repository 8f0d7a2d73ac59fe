/*
 * Tests the console window, the facade in front of it and the password prompt, using real widgets.
 * Each status change appends one line to the memo, shows or hides the busy animation, enables or
 * disables Close, and decides whether a close is refused. The facade tests report from a worker
 * thread and expect the text to reach the window only once the main thread processes events. The
 * callback given to whenModal acts on the modal window while the following ShowModal or
 * PromptForPassword call runs, so each callback must be set before its call.
 */
#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/ui/dlgPerndGetPassword.h"
#include "framework/core/ui/formPerndConsole.h"
#include "framework/core/ui/unitPernd.h"
#include "support/QtPrinters.h"
#include "support/WidgetTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace halvex::test;

namespace {

// Returns an empty list for an empty memo, so a count of zero means nothing was added.
QStringList lines(const TPerndConsoleForm &console)
{
    const QString text = console.memoInfo->toPlainText();
    // QString::split on an empty string yields one empty element, which the ternary avoids.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace

// Every status from a busy one and from a quiet one: its line, the animation, the Close button and
// whether closing the shown window is refused.
TEST(Console, EachStatusAddsItsLineAndDecidesAnimationAndClosing)
{
    // One status, the line it must append, and whether it counts as busy: animation shown, Close
    // disabled and a close refused.
    struct Case
    {
        THalvexServiceStatus status;
        const char *line;
        bool busy;
    };
    const Case cases[] = {
        {osInit, "服务初始化成功。", false},
        {osSending, "发送请求...", true},
        {osReceiving, "请求处理完毕。接受结果信息...", true},
        {osSuccess, "请求已成功处理。", false},
        {osFailure, "请求处理失败。", false},
        {osPrechecking, "正在进行申报检查...", true},
        {osCheckFailure, "申报检查不通过！", false},
        {osCheckSubmitRting, "正在进行申报结果检查...", true},
        {osCheckSubmitFailure, "申报结果检查失败！", false},
        {osSubmitSuccess, "本次申报成功！", false},
        {osSubmitFailure, "本次申报失败！", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TPerndConsoleForm console;
        console.show();
        // Start from another status, so that each case is a change.
        console.SetStatus(c.status == osFailure ? osSuccess : osFailure);
        console.SetStatus(c.status);
        // Checks last() because the SetStatus call before it already appended a line of its own.
        EXPECT_EQ(lines(console).last(), QString::fromUtf8(c.line));
        EXPECT_EQ(console.gifLoader->isVisible(), c.busy);
        EXPECT_EQ(console.btnClose->isEnabled(), !c.busy);
        console.close(); // as the system menu would
        // A busy console refuses the close and stays visible, while a quiet one hides.
        EXPECT_EQ(console.isVisible(), c.busy);
    }
}

TEST(Console, RepeatedStatusAndEmptyTextsAddNothing)
{
    TPerndConsoleForm console;
    // Setting the starting status again is no change, so no line is appended.
    console.SetStatus(osInit); // the status it starts with
    EXPECT_TRUE(lines(console).isEmpty());
    console.AddInfo(QString());
    EXPECT_TRUE(console.memoInfo->toPlainText().isEmpty());
    console.SetStatus(osSending);
    // The repeat of osSending is not a change, so the count stays at one.
    console.SetStatus(osSending);
    EXPECT_EQ(lines(console).size(), 1);
    console.AddInfo(QString());
    // Once a line exists, an empty AddInfo appends a bare line break, which split turns into a
    // trailing empty string.
    EXPECT_EQ(lines(console), (QStringList{QStringLiteral("发送请求..."), QString()}));
}

// Close is refused while sending, but after WorkerEnded the Close button ends the run with mrOk
// even though the status is still osSending.
TEST(Console, CloseButtonEndsTheModalRunOnceTheWorkerEndedWhateverTheStatus)
{
    TPerndConsoleForm console;
    console.SetStatus(osSending);
    bool refused = false;
    whenModal([&](QWidget *) {
        console.Close();
        // Read while the run is still open, so a visible console here means the close was refused.
        refused = console.isVisible();
        console.WorkerEnded(); // the worker died while sending
        console.btnClose->click();
    });
    EXPECT_EQ(console.ShowModal(), mrOk);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(console.gifLoader->isVisible());
}

TEST(Console, AWorkersReportsReachTheConsoleThroughTheMainThread)
{
    THalvexServiceCommonUI facade;
    facade.ConsoleAddInfo(QStringLiteral("无控制台")); // nothing without a console
    EXPECT_EQ(facade.GetStatus(), osInit);
    facade.CreateConsole(nullptr, false);
    ASSERT_NE(facade.Console(), nullptr);
    // The worker touches only the facade, which must queue every update to the main thread.
    std::thread worker([&] {
        facade.SetStatus(osSending);
        facade.ConsoleAddInfo(QStringLiteral("第一步"));
        facade.SetStatus(osSuccess);
        facade.ConsoleWorkerEnded();
    });
    worker.join();
    // Nothing reached the window from the worker itself.
    EXPECT_TRUE(facade.Console()->memoInfo->toPlainText().isEmpty());
    // Processes events until the queued updates have produced three lines, which must come in the
    // order the worker issued them.
    ASSERT_TRUE(processUntil([&] { return lines(*facade.Console()).size() == 3; }));
    EXPECT_EQ(lines(*facade.Console()), (QStringList{QStringLiteral("发送请求..."), QStringLiteral("第一步"),
                                                     QStringLiteral("请求已成功处理。")}));
    // GetStatus reports the worker's last status even though it was set from another thread.
    EXPECT_EQ(facade.GetStatus(), osSuccess);
    // Creating the console again with true leaves an empty memo.
    facade.CreateConsole(nullptr, true);
    EXPECT_TRUE(facade.Console()->memoInfo->toPlainText().isEmpty());
    delete facade.Console();
}

// Hiding ends a modal run (from the main thread or a worker) and a shown window alike, busy or not;
// without a console it does nothing.
TEST(Console, HideEndsTheModalRunAndHidesAShownConsole)
{
    THalvexServiceCommonUI facade;
    facade.HideConsole();
    EXPECT_EQ(facade.Console(), nullptr);
    facade.CreateConsole(nullptr, false);
    TPerndConsoleForm *console = facade.Console();
    ASSERT_NE(console, nullptr);
    console->SetStatus(osSuccess);

    // A hide from the main thread ends the modal run with mrCancel.
    whenModal([&](QWidget *) { facade.HideConsole(); });
    EXPECT_EQ(facade.ShowConsole(), mrCancel);
    EXPECT_FALSE(console->isVisible());

    // The worker is joined inside the callback, so its hide has to reach the modal loop after the
    // worker has already finished.
    whenModal([&](QWidget *) { std::thread([&] { facade.HideConsole(); }).join(); });
    EXPECT_EQ(facade.ShowConsole(), mrCancel);
    EXPECT_FALSE(console->isVisible());

    // A busy console refuses a close, but a hidden one ends its run all the same.
    console->SetStatus(osSending);
    whenModal([&](QWidget *) { facade.HideConsole(); });
    EXPECT_NE(facade.ShowConsole(), mrOk);
    EXPECT_FALSE(console->isVisible());

    // Shown without a modal run, the console is hidden directly.
    console->show();
    facade.HideConsole();
    EXPECT_FALSE(console->isVisible());
    delete console;
}

TEST(Console, PromptForPasswordNeedsATextForOkAndKeepsItsEdit)
{
    THalvexServiceCommonUI facade;
    QWidget owner;
    QString password = QStringLiteral("old");
    bool stayedOpen = false;
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TPerndGetPasswordDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->btnOK->click(); // empty edit: nothing happens
        // Still modal with no result, because OK does nothing while the edit is empty.
        stayedOpen = dialog->IsModal() && dialog->ModalResult() == mrNone;
        QTest::keyClicks(dialog->edtPassword, QStringLiteral("s3cret"));
        dialog->btnOK->click();
    });
    // OK returns true and writes the typed text into password.
    EXPECT_TRUE(facade.PromptForPassword(&owner, password));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(password, QStringLiteral("s3cret"));

    QString kept;
    // The second prompt reuses the dialog, so the edit still holds the earlier text.
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TPerndGetPasswordDialog *>(modal);
        kept = dialog->edtPassword->text();
        dialog->btnCancel->click();
    });
    // Cancel returns false and empties the caller's password.
    EXPECT_FALSE(facade.PromptForPassword(&owner, password));
    EXPECT_EQ(kept, QStringLiteral("s3cret"));
    EXPECT_TRUE(password.isEmpty());
    // The shared dialog takes the owner passed in as its parent.
    EXPECT_EQ(PerndGetPasswordDialog->parent(), &owner);
}
