// The update threads on the real engine, against the fake platform server: a manual check that
// downloads an announced package, the same check again with nothing new, and a periodic pass
// whose progress reaches the status window.
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestSupport.h"
#include "support/UpdateReplies.h"
#include "update/formUpdateStatus.h"
#include "update/frameSystemUpdate.h"
#include "update/threadAutoUpdate.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

class EngineRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"));
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.CHECKUPDATEINTERVAL"), "0");
        HalvexSystemConfig->LoadGlobalConfig();
        announce();
        // The one status window outlives each test: what an earlier pass left offers nothing here.
        if (UpdateStatusForm) {
            UpdateStatusForm->cxbtnOK->setEnabled(false);
            UpdateStatusForm->lblStatusMsg1->clear();
        }
    }
    void TearDown() override
    {
        // Every pass also reaches the status window (when one exists): no countdown may outlive the test.
        StopAutoUpdateThread();
        if (UpdateStatusForm)
            UpdateStatusForm->btnHideClick();
    }

    // Update version 5 with one package "forms" served through the service; the record may name
    // another digest, download mode and address.
    void announce(std::string md5 = std::string(), const char *mode = "0",
                  const std::string &url = std::string())
    {
        const std::string bytes = "form templates";
        const std::string served = EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
        if (md5.empty())
            md5 = served;
        server->script("halvex.updateService", "getPackageContent", packageContentReply(served, bytes));
        server->script("halvex.updateService", "getRecentUpdate",
                       packageAnnouncement("5", {{"packageName", "forms"},
                                                 {"fileName", "forms.dat"},
                                                 {"compressMode", "NONE"},
                                                 {"localPath", "data"},
                                                 {"fileMD5", md5},
                                                 {"downloadMode", mode},
                                                 {"fileUrl", url},
                                                 {"versionId", "7"}}));
    }

    TestDatabase db;
    std::unique_ptr<FakePlatformServer> server;
};

TEST_F(EngineRunner, ManualCheckReportsTheDownloadThenTheLatestVersion)
{
    ScriptedPresenter presenter;
    std::unique_ptr<THalvexCustomFrame> frame(
        THalvexCustomFrame::CreateRegisterInstance(nullptr, QStringLiteral("TSystemUpdateFrame")));
    auto *update = qobject_cast<TSystemUpdateFrame *>(frame.get());
    ASSERT_NE(update, nullptr);

    update->btnCheckUpdate->click();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text,
              QStringLiteral("系统已经自动下载1个升级包，建议您立即重新启动软件以安装更新。"));
    EXPECT_TRUE(QFileInfo::exists(db.rootPath() + QStringLiteral("update/7_forms_forms.dat")));

    // The server still offers version 5, which is now the current one.
    update->btnCheckUpdate->click();
    ASSERT_EQ(presenter.shown().size(), 2u);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("您正在使用的是最新版本的软件。"));
}

TEST_F(EngineRunner, PeriodicPassShowsItsProgressAndOffersTheRestart)
{
    StartAutoUpdateThread();
    ASSERT_TRUE(processUntil([] { return UpdateStatusForm->cxbtnOK->isEnabled(); }));
    EXPECT_EQ(UpdateStatusForm->lblStatusMsg1->text(),
              QStringLiteral("系统已经成功下载1个升级包，建议您现在\r重新启动软件以便安装更新。"));
    EXPECT_TRUE(UpdateStatusForm->isVisible());
}

// A pass that saves one package and not the other offers the restart for the one it saved, and
// names the other with its cause in the same window instead of telling only the success.
TEST_F(EngineRunner, PeriodicPassNamesThePackageItCouldNotSaveBesideItsOffer)
{
    const std::string bytes = "form templates";
    const std::string md5 = EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
    server->script("halvex.updateService", "getRecentUpdate",
                   packagesAnnouncement("5", {{{"packageName", "forms"},
                                               {"fileName", "forms.dat"},
                                               {"compressMode", "NONE"},
                                               {"localPath", "data"},
                                               {"fileMD5", md5},
                                               {"versionId", "7"}},
                                              {{"packageName", "reports"},
                                               {"displayName", "报表"},
                                               {"versionNo", "2.0"},
                                               {"fileName", "reports.dat"},
                                               {"compressMode", "NONE"},
                                               {"localPath", "data"},
                                               {"fileMD5", md5},
                                               {"downloadMode", "1"},
                                               {"fileUrl", server->baseUrl() + "/files/missing.dat"},
                                               {"versionId", "8"}}}));
    StartAutoUpdateThread();
    ASSERT_TRUE(processUntil([] { return UpdateStatusForm->cxbtnOK->isEnabled(); }));
    EXPECT_EQ(
        UpdateStatusForm->lblStatusMsg1->text(),
        QStringLiteral("系统已经成功下载1个升级包，报表（版本: 2.0）没有下载成功（原因见本次升级说明），"
                       "建议您现在重新启动软件以便安装已下载的更新。"));
    EXPECT_EQ(UpdateStatusForm->mmoUpdateMessage->toPlainText(),
              QStringLiteral("以下升级包没有下载成功，下次检查更新时将重新下载：\n报表（版本: 2.0）："
                             "从升级服务器下载失败，没有保存"));
}

// A pass whose package fails quietly (the file is missing, its digest differs) downloads nothing:
// no restart is offered (which would restart the program for ever), no success is shown, the
// window names the package and its cause, and the log names the package once.
TEST_F(EngineRunner, PeriodicPassThatSavesNothingOffersNoRestart)
{
    TempDir logs;
    SetLogFolder(QString::fromStdString(logs.str() + "/"));
    struct Case
    {
        const char *name;
        const char *mode;
        std::string md5;
        const char *cause;
        const char *told;
    };
    const Case cases[] = {
        {"missing file", "1", EncryptWithMD5("x").toStdString(), "HTTP 404",
         "从升级服务器下载失败，没有保存"},
        {"wrong digest", "0", "0123456789ABCDEF0123456789ABCDEF", "升级包校验失败",
         "升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec("DELETE FROM PackageVersion");
        HalvexSystemConfig->SetCurrentUpadteVersion(0);
        std::filesystem::remove(logs.path() / "HalvexLog.txt");
        announce(c.md5, c.mode, server->baseUrl() + "/files/missing.dat");
        StartAutoUpdateThread();
        // The pass ends by telling the window what did not arrive and why.
        const QString told = QStringLiteral("forms：") + QString::fromUtf8(c.told);
        ASSERT_TRUE(processUntil([&] {
            return UpdateStatusForm->lblStatusMsg1->text() == QStringLiteral("下载升级包文件出错：") + told;
        })) << UpdateStatusForm->lblStatusMsg1->text().toStdString();
        EXPECT_EQ(UpdateStatusForm->mmoUpdateMessage->toPlainText(),
                  QStringLiteral("以下升级包没有下载成功，下次检查更新时将重新下载：\n") + told);
        ASSERT_TRUE(processUntil([] { return AutoUpdateThread->PassCount() == 1; }));
        EXPECT_FALSE(UpdateStatusForm->cxbtnOK->isEnabled());
        EXPECT_FALSE(UpdateStatusForm->tmrRestTime->isActive());
        EXPECT_FALSE(UpdateStatusForm->lblStatusMsg1->text().contains(QStringLiteral("成功下载")));
        EXPECT_FALSE(
            db.scalar("SELECT DOWNLOADED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool());
        const QString log = GbkDecode(QByteArray::fromStdString(readFile(logs.path() / "HalvexLog.txt")));
        EXPECT_EQ(log.count(QStringLiteral("forms")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.cause))) << log.toStdString();
        StopAutoUpdateThread();
    }
    SetLogFolder(QString());
}

} // namespace
