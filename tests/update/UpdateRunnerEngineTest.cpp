// The update threads on the real engine, against the fake platform server: a manual check that
// downloads an announced package, the same check again with nothing new, and a periodic pass
// whose progress reaches the status window.
#include "support/FakePlatformServer.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitSystem.h"
#include "update/formUpdateStatus.h"
#include "update/frameSystemUpdate.h"
#include "update/threadAutoUpdate.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

class EngineRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeServerOptions o;
        o.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        server = std::make_unique<FakePlatformServer>(o);
        HalvexSystemConfig->SetGlobalValue("SYSTEM.HALVEXSERVICEURLSUPPORT",
                                           QString::fromStdString(server->baseUrl()));
        HalvexSystemConfig->SetGlobalValue("SYSTEM.CHECKUPDATEINTERVAL", "0");
        HalvexSystemConfig->LoadGlobalConfig();
        announce();
    }
    void TearDown() override
    {
        // Every pass also reaches the status window (when one exists): no countdown may outlive the test.
        StopAutoUpdateThread();
        if (UpdateStatusForm)
            UpdateStatusForm->btnHideClick();
    }

    // Update version 5 with one package "forms" served through the service.
    void announce()
    {
        const std::string bytes = "form templates";
        const std::string md5 = EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
        FakeReply content;
        content.bodyXml = "<response><items><packageMD5>" + md5 + "</packageMD5><packageContent>" +
                          QByteArray::fromStdString(bytes).toBase64().toStdString() +
                          "</packageContent></items></response>";
        server->script("halvex.updateService", "getPackageContent", content);
        const auto prop = [](const char *name, const std::string &value) {
            return std::string("<prop name=\"") + name + "\">" + value + "</prop>";
        };
        FakeReply r;
        r.bodyXml = "<response><items><item name=\"UpdateEntity\">" + prop("currentVersion", "5") +
                    "</item><item name=\"PackageVersion_0\">" + prop("packageName", "forms") +
                    prop("fileName", "forms.dat") + prop("compressMode", "NONE") + prop("localPath", "data") +
                    prop("fileMD5", md5) + prop("downloadMode", "0") + prop("versionId", "7") +
                    "</item></items></response>";
        server->script("halvex.updateService", "getRecentUpdate", r);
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

} // namespace
