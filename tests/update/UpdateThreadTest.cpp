// The update threads and the status window: interval rules, a stop that does not wait for the
// interval, the texts of each progress post, the countdown and the restart through the loader
// (the argument recorder installed as the root's loader), and the exit hook.
#include "support/ArgRecorder.h"
#include "support/ConfigFixture.h"
#include "support/TestDatabase.h"
#include "support/UpdateRunnerFake.h"
#include "support/WidgetTestSupport.h"

#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "platform/Process.h"
#include "update/formUpdateStatus.h"
#include "update/threadAutoUpdate.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using halvex::test::FakeUpdateRunner;
using halvex::test::SetGlobalConfig;
using halvex::test::TestDatabase;

namespace {

// The second status line the window shows when the countdown is thirty seconds, which is what the
// reset-times setting gives when it is unset or not a number (see the reset-times test).
const QString kCountdown30 =
    QStringLiteral("软件将在30秒后自动重新启动并安装更新，请尽快保存数据，如需保存未保存的工作"
                   "请点击【取消】，需要立即重新启动请点击【重启升级】");

TEST(AutoUpdateThread, IntervalsBelowHalfAnHourMeanTwoHours)
{
    TestDatabase db;
    // Each case pairs a configured interval with the seconds CheckUpdateInterval must return: 1799
    // is the largest value still replaced by 7200, 1800 is the smallest kept, and an empty setting
    // counts as below the limit.
    const struct
    {
        const char *configured;
        int expected;
    } cases[] = {{"0", 7200}, {"1799", 7200}, {"1800", 1800}, {"", 7200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configured);
        // CheckUpdateInterval is static and is called after each write, so it must read the
        // setting at call time; one database serves all four cases.
        SetGlobalConfig(ConfigKeyName("SYSTEM.CHECKUPDATEINTERVAL"), QString::fromLatin1(c.configured));
        EXPECT_EQ(TAutoUpdateThread::CheckUpdateInterval(), c.expected);
    }
}

// A pass posts its progress to the status window; a stop ends the two-hour wait at once.
TEST(AutoUpdateThread, PassReachesTheStatusWindowAndStopDoesNotWaitForTheInterval)
{
    TestDatabase db;
    // With "0" the loop's wait between passes is two hours, by the first test, so only a stop that
    // cuts the wait short lets the thread end within the bound below.
    SetGlobalConfig(ConfigKeyName("SYSTEM.CHECKUPDATEINTERVAL"), QStringLiteral("0"));
    FakeUpdateRunner runner;
    // Each pair is (done, count) for one progress post, ending at 2 of 2; result 2 is the number
    // of updates the pass reports.
    runner.progress = {{0, 2}, {1, 2}, {2, 2}};
    runner.result = 2;

    // Sets the globals AutoUpdateThread and UpdateStatusForm that the asserts below read.
    StartAutoUpdateThread();
    ASSERT_NE(AutoUpdateThread, nullptr);
    ASSERT_NE(UpdateStatusForm, nullptr);
    ASSERT_TRUE(halvex::test::processUntil([] { return AutoUpdateThread->PassCount() == 1; }));
    // The OK button is enabled only by the post that finishes a pass (compare the status-window
    // test), so this waits for the window to receive that post, not just for the pass count.
    ASSERT_TRUE(halvex::test::processUntil([] { return UpdateStatusForm->cxbtnOK->isEnabled(); }));
    EXPECT_TRUE(UpdateOver);
    EXPECT_TRUE(UpdateStatusForm->isVisible());
    // The finished pass installs the loader once.
    EXPECT_EQ(runner.loaderInstalls, 1);

    // Kept locally because StopAutoUpdateThread clears the global, while the thread must still be
    // waited on.
    TAutoUpdateThread *thread = AutoUpdateThread;
    thread->Stop();
    // Bounded: a loop sleeping through its interval would not end here at all.
    EXPECT_TRUE(thread->wait(QDeadlineTimer(5000)));
    // The stop ended the thread before a second pass could start.
    EXPECT_EQ(runner.passes, 1);
    StopAutoUpdateThread();
    EXPECT_EQ(AutoUpdateThread, nullptr);
    // Hides the window and stops its countdown, so it cannot start a restart after this test.
    UpdateStatusForm->btnHideClick();
}

TEST(CheckUpdateThread, HasUpdateOnlyWhenVersionsWaitAndTheCheckWorked)
{
    const struct
    {
        int waiting;
        bool throws;
        bool expected;
    } cases[] = {{0, false, false}, {3, false, true}, {3, true, false}};
    for (const auto &c : cases) {
        FakeUpdateRunner runner;
        runner.result = c.waiting;
        runner.throws = c.throws;
        TCheckUpdateTread thread;
        // Starts HasUpdate at the opposite of the expected value, so a pass only proves the thread
        // wrote the flag, not that it kept its start value.
        thread.HasUpdate = !c.expected;
        thread.start();
        // The wait is bounded so a thread that hangs fails the case instead of blocking the run.
        ASSERT_TRUE(thread.wait(QDeadlineTimer(10000)));
        EXPECT_EQ(thread.HasUpdate, c.expected) << c.waiting << c.throws;
    }
}

// A status window on a root whose loader is the argument recorder.
class StatusWindow : public ::testing::Test
{
protected:
    // The restart runs bin/HalvexLoader under the database root, so the argument recorder is
    // copied there; HALVEX_RECORD_FILE tells it where to write what it was started with.
    void SetUp() override
    {
        loader = fs::path(db.rootPath().toStdString()) / "bin" / "HalvexLoader";
        fs::create_directories(loader.parent_path());
        fs::copy_file(halvex::test::argRecorderPath(), loader, fs::copy_options::overwrite_existing);
        qputenv("HALVEX_RECORD_FILE", QByteArray::fromStdString(record.string()));
        form = std::make_unique<TUpdateStatusForm>();
        // Makes this form the global one the code under test posts to, keeping the earlier pointer
        // for TearDown.
        previous = std::exchange(UpdateStatusForm, form.get());
    }
    void TearDown() override
    {
        // Stops any recorder still running from a restart in the test, found by its executable
        // path and the current user.
        for (pid_t pid : loaders())
            halvex::platform::stopProcess(pid, loader.string());
        UpdateStatusForm = previous;
        qunsetenv("HALVEX_RECORD_FILE");
        // Set only by the exit-message test, but cleared for every test so the next one starts
        // without it.
        qunsetenv("HALVEX_RECORD_WAIT");
    }

    std::vector<pid_t> loaders() const
    {
        return halvex::platform::findProcessesByExecutable(loader.string(), getuid());
    }
    // Posts done = 0 … count inclusive, so the last call has done == count, the post that finishes
    // a pass; complete(1) sends (0,1) then (1,1).
    void complete(int count)
    {
        for (int done = 0; done <= count; ++done)
            form->WMUPDATESTS(done, count);
    }
    // Delivers the message straight through the handler's AppMessage, which is where the window's
    // exit hook is reached.
    void exitMessage(halvex::msg::MessageNumber number = halvex::msg::WM_UPDATEAFTERAPPEXIT)
    {
        THalvexMessage msg;
        msg.Msg = number;
        bool handled = false;
        MessageEventHandler->AppMessage(msg, handled);
    }
    void expectLoaderRecord()
    {
        // Waits for the recorder's record: the loader must get its own path and "RESET" and run in
        // its own folder.
        const auto rec = halvex::test::waitForArgRecord(record);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->args, (std::vector<std::string>{loader.string(), "RESET"}));
        EXPECT_EQ(fs::path(rec->workDir), loader.parent_path());
        // Removing the record lets a later restart in the same test be told apart from this one,
        // and lets a test check that none happened.
        fs::remove(record);
    }

    TestDatabase db;
    halvex::test::TempDir dir;
    fs::path record = dir.path() / "record";
    fs::path loader;
    std::unique_ptr<TUpdateStatusForm> form;
    TUpdateStatusForm *previous = nullptr;
};

TEST_F(StatusWindow, EachPostOfAPassSetsTheLinesAndTheLastOffersTheRestart)
{
    FakeUpdateRunner runner;
    EXPECT_FALSE(form->isVisible());
    const struct
    {
        int done;
        // The second line shows done and count − done: with count 3, done 0 gives "0 / 3", done 1
        // gives "1 / 2" and done 2 gives "2 / 1".
        QString line2;
    } posts[] = {{0, QStringLiteral("已更新：0 / 3个")},
                 {1, QStringLiteral("已更新：1 / 2个")},
                 {2, QStringLiteral("已更新：2 / 1个")}};
    for (const auto &p : posts) {
        SCOPED_TRACE(p.done);
        // Through the window message, as a worker would post it.
        halvex::msg::PostMessage(halvex::msg::HandleOf(form.get()), halvex::msg::WM_UPDATESTS, p.done, 3);
        // A posted message is handled later by the event loop, so the test waits for the line
        // instead of checking it at once.
        EXPECT_TRUE(halvex::test::processUntil([&] { return form->lblStatusMsg2->text() == p.line2; }));
        EXPECT_EQ(form->lblStatusMsg1->text(), QStringLiteral("系统正在下载更新程序..."));
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->cxbtnOK->isEnabled());
        // The countdown starts only with the post that finishes the pass.
        EXPECT_FALSE(form->tmrRestTime->isActive());
    }
    // Progress posts before the last one install no loader.
    EXPECT_EQ(runner.loaderInstalls, 0);

    // done == count is the finishing post, sent directly rather than posted so its effects can be
    // checked at once.
    form->WMUPDATESTS(3, 3);
    EXPECT_EQ(form->lblStatusMsg1->text(),
              QStringLiteral("系统已经成功下载3个升级包，建议您现在\r重新启动软件以便安装更新。"));
    EXPECT_EQ(form->lblStatusMsg2->text(), kCountdown30);
    // The finishing post also resizes both lines to 30 and 40.
    EXPECT_EQ(form->lblStatusMsg1->height(), 30);
    EXPECT_EQ(form->lblStatusMsg2->height(), 40);
    EXPECT_TRUE(form->cxbtnOK->isEnabled());
    EXPECT_TRUE(form->tmrRestTime->isActive());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(runner.loaderInstalls, 1);
    // A running countdown is not yet a pending restart; that begins when the loader is started.
    EXPECT_FALSE(form->RestartPending());

    // 取消 abandons the countdown and hides the window.
    form->btnHide->click();
    EXPECT_FALSE(form->tmrRestTime->isActive());
    EXPECT_FALSE(form->isVisible());
    // Cancelling started no loader.
    EXPECT_TRUE(loaders().empty());
}

TEST_F(StatusWindow, ResetTimesGivesTheCountdownAndNonNumbersMeanThirty)
{
    const struct
    {
        const char *value;
        int seconds;
    } cases[] = {{"5", 5}, {"", 30}, {"abc", 30}, {" 12 ", 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        SetGlobalConfig(ConfigKeyName("SYSTEM.RESETTIMES"), QString::fromLatin1(c.value));
        // Finishes a pass, which reads the setting and starts the countdown from it.
        complete(1);
        EXPECT_EQ(form->SecondsLeft(), c.seconds);
        EXPECT_TRUE(form->tmrRestTime->isActive());
        // Stops this case's countdown so the next case starts its own.
        form->btnHideClick();
    }
}

TEST_F(StatusWindow, CountdownRestartsThroughTheLoaderWithResetInItsFolder)
{
    // A one-second countdown lets the timer itself start the restart within the wait.
    SetGlobalConfig(ConfigKeyName("SYSTEM.RESETTIMES"), QStringLiteral("1"));
    complete(2);
    ASSERT_TRUE(halvex::test::processUntil([&] { return fs::exists(record); }));
    expectLoaderRecord();
    EXPECT_TRUE(form->RestartPending());
    EXPECT_FALSE(form->tmrRestTime->isActive());
    // After the restart starts, the second line turns red.
    EXPECT_EQ(form->lblStatusMsg2->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// The restart button starts the loader without waiting for the countdown, which it stops.
TEST_F(StatusWindow, RestartButtonStartsTheLoaderAtOnce)
{
    complete(1);
    form->cxbtnOK->click();
    expectLoaderRecord();
    EXPECT_TRUE(form->RestartPending());
    EXPECT_FALSE(form->tmrRestTime->isActive());
}

// The exit message restarts only with a restart pending, never while the loader of an earlier
// restart still runs, and not after the loader itself asked this program to quit.
TEST_F(StatusWindow, ExitMessageRestartsOnlyWhenPendingAndNoLoaderRuns)
{
    // The main window's handler of the loader's exit request runs the exit, which sends the exit
    // message; the main window exists before the status window, as in the program.
    MessageEventHandler->RegisterMessageEvent(QStringLiteral("TestMainWindowResetExit"),
                                              halvex::msg::WM_UPDATEAFTERRESETEXIT,
                                              [this](THalvexMessage &, bool &) { exitMessage(); });
    form = std::make_unique<TUpdateStatusForm>();
    // Set directly; SetUp already saved the earlier form pointer, which TearDown restores.
    UpdateStatusForm = form.get();

    // Keeps each started recorder running after it writes its record, so a loader from an earlier
    // restart is still alive when the next exit message arrives.
    qputenv("HALVEX_RECORD_WAIT", "1");
    complete(1);
    // After a finished pass no restart is pending yet, so the exit message starts nothing.
    exitMessage();
    EXPECT_TRUE(loaders().empty());

    // Starts the loader and marks the restart pending.
    form->ResetUpdatedHalvex();
    expectLoaderRecord();
    ASSERT_EQ(loaders().size(), 1u);
    // With the earlier loader still running, the exit message starts no second one and no new
    // record appears.
    exitMessage();
    EXPECT_EQ(loaders().size(), 1u);
    EXPECT_FALSE(fs::exists(record));

    // Once that loader is gone, the pending restart lets the exit message start it again.
    ASSERT_TRUE(halvex::platform::stopProcess(loaders().front(), loader.string()));
    exitMessage();
    expectLoaderRecord();
    ASSERT_TRUE(halvex::platform::stopProcess(loaders().front(), loader.string()));

    // The loader's own exit request, with the restart still pending and no loader running.
    EXPECT_TRUE(form->RestartPending());
    // Goes to the handler registered above, which sends the exit message itself; this path clears
    // the pending restart and starts no loader.
    exitMessage(halvex::msg::WM_UPDATEAFTERRESETEXIT);
    EXPECT_FALSE(form->RestartPending());
    EXPECT_TRUE(loaders().empty());
    // Unregistered because the handler captures this fixture, which ends with the test.
    MessageEventHandler->UnRegisterMessageEvent(QStringLiteral("TestMainWindowResetExit"));
}

TEST_F(StatusWindow, ShowingAgainClearsThePendingRestart)
{
    form->ResetUpdatedHalvex();
    expectLoaderRecord();
    form->hide();
    // Showing the hidden window again clears the restart that ResetUpdatedHalvex left pending.
    ShowUpdateStatus();
    EXPECT_FALSE(form->RestartPending());
}

TEST_F(StatusWindow, DownloadEventsShowProgressAndAnUncancellablePackageKeepsTheWindowOpen)
{
    form->show();
    // With this package marked uncancellable, the hide button is disabled and close() refuses.
    form->DownloadBegin(1, true);
    EXPECT_FALSE(form->btnHide->isEnabled());
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());

    // The arguments go to the message box, the progress bar percentage and the label under it, in
    // that order.
    form->DownloadWork(QStringLiteral("修正申报表"), 40, QStringLiteral("已下载：4KB/10KB"));
    EXPECT_EQ(form->mmoUpdateMessage->toPlainText(), QStringLiteral("修正申报表"));
    EXPECT_EQ(form->ProgressBar->value(), 40);
    EXPECT_EQ(form->lblMessage->text(), QStringLiteral("已下载：4KB/10KB"));
    EXPECT_TRUE(form->lblMessage->isVisible());

    // Ending the download hides the label and enables hiding again.
    form->DownloadEnd();
    EXPECT_FALSE(form->lblMessage->isVisible());
    EXPECT_TRUE(form->btnHide->isEnabled());
    // An error replaces the first status line, and the window may now be closed.
    form->DownloadError(QStringLiteral("下载升级包文件出错"));
    EXPECT_EQ(form->lblStatusMsg1->text(), QStringLiteral("下载升级包文件出错"));
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

} // namespace
