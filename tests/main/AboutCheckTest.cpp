// The about dialog's update check on the real engine against the fake platform server: while the
// periodic pass runs (the user may stop waiting for it), and with a package that fails its check.
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/ui/formShowProgress.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/dialogs/dlgAbout.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/UpdateReplies.h"
#include "support/WidgetTestSupport.h"
#include "update/formUpdateStatus.h"
#include "update/threadAutoUpdate.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The update package on the core, a root with its database and the fake platform server as the
// support service: the periodic pass and the dialog's check meet in the real engine.
class AboutCheckDuringPass : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartSuitePackages({{"halvex_update", halvex_update_initialize, halvex_update_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }
    void SetUp() override { HalvexGlobals->Version = QStringLiteral("3.2"); }
    void TearDown() override
    {
        StopAutoUpdateThread();
        WaitForManualUpdateThreads();
        if (UpdateStatusForm)
            UpdateStatusForm->btnHideClick(); // no restart countdown outlives the test
    }

    TestDatabase db;
    ScriptedPresenter presenter;
    std::unique_ptr<FakePlatformServer> server =
        StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"));
};

// "检查更新" pressed while the periodic pass waits for the server gets that pass's answer, not
// "nothing new" at once; a failed check afterwards takes the earlier result down.
TEST_F(AboutCheckDuringPass, TheCheckTakesThePassAnswerAndAFailureClearsTheResult)
{
    const std::string bytes = "form templates";
    const std::string md5 = EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
    server->script("halvex.updateService", "getPackageContent", packageContentReply(md5, bytes));
    FakeReply fault;
    fault.answer = FakeAnswer::Fault;
    struct Case
    {
        const char *name;
        FakeReply pass; // what the periodic pass is answered
        QString label, colour, box;
    } cases[] = {
        {"the pass finds a new version",
         packageAnnouncement("5", {{"packageName", "forms"},
                                   {"fileName", "forms.dat"},
                                   {"compressMode", "NONE"},
                                   {"localPath", "data"},
                                   {"fileMD5", md5},
                                   {"versionId", "7"}}),
         "已下载最新版本(3.2.5)", "color: red",
         "系统已经自动下载1个升级包，建议您立即重新启动软件以安装更新。"},
        {"the pass fails", fault, "", "",
         "检查更新失败：无法从升级服务器取得更新信息，请检查网络设置后重试。"},
    };
    THalvexFormPtr<THalvexAboutDialog> about(NewHalvexForm<THalvexAboutDialog>());
    about->show();
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.pass.gate = c.name;
        server->script("halvex.updateService", "getRecentUpdate", c.pass);
        server->clearRequests();
        presenter.clear();
        StartAutoUpdateThread();
        ASSERT_TRUE(server->waitForRequests(1)) << "the pass holds the engine until the gate opens";
        bool waited = false;
        whenModal([&](QWidget *modal) {
            EXPECT_EQ(modal, ShowProgressForm) << "the progress window stays up while the check waits";
            waited = processUntil([] { return HalvexUpdateEngine->PassWaiters() == 1; });
            server->releaseGate(c.name);
        });
        about->btnCheckUpdateClick(); // returns once the progress window ended
        EXPECT_TRUE(waited);
        EXPECT_EQ(about->lblUpdateInfo->isVisible(), !c.label.isEmpty());
        EXPECT_EQ(about->lblUpdateInfo->text(), c.label);
        EXPECT_EQ(about->lblUpdateInfo->styleSheet(), c.colour.isEmpty() ? QString() : c.colour + ';');
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.last().Text, c.box);
        const std::vector<FakeRequest> requests = server->requests();
        const auto checks = std::count_if(requests.begin(), requests.end(),
                                          [](const FakeRequest &r) { return r.action == "getRecentUpdate"; });
        EXPECT_EQ(checks, 1) << "the pass's check answered both";
        StopAutoUpdateThread();
    }
}

// The periodic pass downloading a package the server holds back until its gate opens, announced
// with update version 5.
struct HeldDownload
{
    std::string gate, package, versionId;
    std::string bytes = "form templates";

    void script(FakePlatformServer &server) const
    {
        const std::string md5 = EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
        server.script("halvex.updateService", "getRecentUpdate",
                      packageAnnouncement("5", {{"packageName", package},
                                                {"fileName", "forms.dat"},
                                                {"compressMode", "NONE"},
                                                {"localPath", "data"},
                                                {"fileMD5", md5},
                                                {"versionId", versionId}}));
        FakeReply content = packageContentReply(md5, bytes);
        content.gate = gate;
        server.script("halvex.updateService", "getPackageContent", content);
    }
    // Starts the periodic loop and returns once its pass asks for the package.
    bool start(FakePlatformServer &server) const
    {
        script(server);
        StartAutoUpdateThread();
        if (!server.waitForRequests(2))
            return false;
        return server.requests().back().action == "getPackageContent";
    }
    // The package is saved and recorded, with the update version.
    void expectSaved() const
    {
        const std::unique_ptr<PackageVersion> version =
            HalvexPackageVersionHelper->GetPackageVersionByName(QString::fromStdString(package));
        ASSERT_TRUE(version) << "the version is recorded once its package is saved";
        QFile file(HalvexUpdateEngine->GetPackageFileLocalPath(*version));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(file.readAll().toStdString(), bytes);
        EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 5);
    }
};

// Presses "检查更新" while the pass waits for its package and closes the progress window once the check
// waits for that pass. True when the window took the close; a window that keeps waiting instead has
// the pass let go, so the test fails rather than hangs.
bool closeTheCheckWait(THalvexAboutDialog &about, FakePlatformServer &server, const std::string &gate,
                       const std::function<void(QWidget *)> &close)
{
    bool closed = false;
    whenModal([&](QWidget *modal) {
        EXPECT_EQ(modal, ShowProgressForm);
        EXPECT_TRUE(processUntil([] { return HalvexUpdateEngine->PassWaiters() == 1; }));
        close(modal);
        closed = ShowProgressForm->ModalResult() == mrCancel;
        if (!closed)
            server.releaseGate(gate);
    });
    about.btnCheckUpdateClick();
    return closed;
}

// Closing the progress window (its close box or Esc) ends the wait at once; the pass goes on and
// saves its package, the status window tells its end, and the closed check tells nothing afterwards.
TEST_F(AboutCheckDuringPass, ClosingTheWaitLeavesThePassToFinish)
{
    const struct
    {
        HeldDownload pass;
        std::function<void(QWidget *)> close;
    } cases[] = {
        {{"close box", "forms", "7"}, [](QWidget *modal) { modal->close(); }},
        {{"Esc", "reports", "8"}, [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); }},
    };
    THalvexFormPtr<THalvexAboutDialog> about(NewHalvexForm<THalvexAboutDialog>());
    about->show();
    for (const auto &c : cases) {
        const HeldDownload &pass = c.pass;
        SCOPED_TRACE(pass.gate);
        HalvexSystemConfig->SetCurrentUpadteVersion(4);
        presenter.clear();
        server->clearRequests();
        const auto release = qScopeGuard([&] { server->releaseGate(pass.gate); }); // also on a failure
        ASSERT_TRUE(pass.start(*server));

        EXPECT_TRUE(closeTheCheckWait(*about, *server, pass.gate, c.close)) << "the user ends the wait";
        EXPECT_TRUE(HalvexUpdateEngine->Busy()) << "the wait ended before the pass";
        EXPECT_FALSE(ShowProgressForm->isVisible());

        server->releaseGate(pass.gate);
        WaitForManualUpdateThreads();  // the closed check's thread has the pass's result ...
        QApplication::processEvents(); // ... and has handed it to the dialog
        pass.expectSaved();
        EXPECT_TRUE(processUntil([] { return UpdateStatusForm->cxbtnOK->isEnabled(); }))
            << "the status window tells the end and offers the restart";
        EXPECT_TRUE(UpdateStatusForm->isVisible());
        EXPECT_TRUE(presenter.shown().empty()) << "a closed check tells no result later";
        EXPECT_FALSE(about->lblUpdateInfo->isVisible());
        StopAutoUpdateThread();
        UpdateStatusForm->btnHideClick();
    }
}

// A check pressed again after the user closed the first wait ends by itself when the pass ends, and
// tells that pass's result once: the first check's late result neither tells it again nor ends the
// second wait.
TEST_F(AboutCheckDuringPass, TheNextCheckEndsWithThePassAndTellsItOnce)
{
    THalvexFormPtr<THalvexAboutDialog> about(NewHalvexForm<THalvexAboutDialog>());
    about->show();
    HalvexSystemConfig->SetCurrentUpadteVersion(4);
    const HeldDownload pass{"held", "forms", "7"};
    const auto release = qScopeGuard([&] { server->releaseGate(pass.gate); });
    ASSERT_TRUE(pass.start(*server));
    EXPECT_TRUE(closeTheCheckWait(*about, *server, pass.gate,
                                  [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); }));

    bool waitedForThePass = false;
    whenModal([&](QWidget *modal) {
        EXPECT_EQ(modal, ShowProgressForm);
        waitedForThePass = processUntil([] { return HalvexUpdateEngine->PassWaiters() == 2; });
        server->releaseGate(pass.gate);
    });
    about->btnCheckUpdateClick(); // returns once the pass ended
    EXPECT_TRUE(waitedForThePass) << "both checks wait for the one pass";
    EXPECT_FALSE(ShowProgressForm->isVisible());
    WaitForManualUpdateThreads();
    QApplication::processEvents();
    pass.expectSaved();
    EXPECT_EQ(about->lblUpdateInfo->text(), QStringLiteral("已下载最新版本(3.2.5)"));
    EXPECT_TRUE(about->lblUpdateInfo->isVisible());
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text,
              QStringLiteral("系统已经自动下载1个升级包，建议您立即重新启动软件以安装更新。"));
}

// A package whose content fails its digest is not "downloaded": the check names it with the cause,
// shows no result line, records no version, and the next check finds the update again and says so
// again, until the content is right.
TEST_F(AboutCheckDuringPass, APackageThatFailsItsCheckIsToldAndFoundAgain)
{
    const std::string bytes = "form templates";
    const std::string md5 = EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
    server->script("halvex.updateService", "getRecentUpdate",
                   packageAnnouncement("5", {{"packageName", "forms"},
                                             {"displayName", "表单模板"},
                                             {"versionNo", "3.2.5"},
                                             {"fileName", "forms.dat"},
                                             {"compressMode", "NONE"},
                                             {"localPath", "data"},
                                             {"fileMD5", md5},
                                             {"versionId", "7"}}));
    HalvexSystemConfig->SetCurrentUpadteVersion(4);
    THalvexFormPtr<THalvexAboutDialog> about(NewHalvexForm<THalvexAboutDialog>());
    about->show();
    const struct
    {
        std::string served;
        QString label, box;
    } checks[] = {
        {"form templates, changed on the way", "",
         "以下升级包没有下载成功，下次检查更新时将重新下载：\n表单模板（版本: "
         "3.2.5）：升级包校验失败（下载的内容与升级"
         "服务器公布的不一致），没有保存"},
        {"form templates, changed on the way", "",
         "以下升级包没有下载成功，下次检查更新时将重新下载：\n表单模板（版本: "
         "3.2.5）：升级包校验失败（下载的内容与升级"
         "服务器公布的不一致），没有保存"},
        {bytes, "已下载最新版本(3.2.5)", "系统已经自动下载1个升级包，建议您立即重新启动软件以安装更新。"},
    };
    for (const auto &c : checks) {
        server->script("halvex.updateService", "getPackageContent", packageContentReply(md5, c.served));
        server->clearRequests();
        presenter.clear();
        about->btnCheckUpdateClick(); // returns once the progress window ended
        EXPECT_EQ(about->lblUpdateInfo->isVisible(), !c.label.isEmpty());
        EXPECT_EQ(about->lblUpdateInfo->text(), c.label);
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.last().Text, c.box);
        const std::vector<FakeRequest> requests = server->requests();
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const FakeRequest &r) { return r.action == "getPackageContent"; }),
                  1)
            << "each check fetches the package";
        const bool saved = c.served == bytes;
        EXPECT_EQ(bool(HalvexPackageVersionHelper->GetPackageVersionByName("forms")), saved);
        EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), saved ? 5 : 4);
    }
}

} // namespace
