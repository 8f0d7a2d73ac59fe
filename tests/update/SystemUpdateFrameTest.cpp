// The system update frame: its version grid and the result box of a manual check.
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/UpdateReplies.h"
#include "support/UpdateRunnerFake.h"

#include "framework/core/ui/formShowProgress.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "update/frameSystemUpdate.h"
#include "update/unitHalvexPackageVersion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

using halvex::test::FakeHttpReply;
using halvex::test::FakeRequest;
using halvex::test::FakeUpdateRunner;
using halvex::test::ScriptedPresenter;
using halvex::test::TestDatabase;

namespace {

// Builds the frame through the registry by its class name instead of constructing it, then narrows
// it with qobject_cast; a failed cast records a test failure and hands back an empty pointer,
// which each caller stops on with ASSERT_TRUE. The unique_ptr owns the frame, so it is destroyed
// at the end of each test or loop iteration.
std::unique_ptr<TSystemUpdateFrame> newFrame()
{
    THalvexCustomFrame *frame =
        THalvexCustomFrame::CreateRegisterInstance(nullptr, QStringLiteral("TSystemUpdateFrame"));
    auto *update = qobject_cast<TSystemUpdateFrame *>(frame);
    EXPECT_NE(update, nullptr);
    return std::unique_ptr<TSystemUpdateFrame>(update);
}

// Only direct children are read, and only column 0, in child order, so comparing the result with a
// QStringList checks both the names of one branch and their order.
QStringList captions(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// The frame is built only after the category row is inserted, so the template branch has a
// category to list when the grid is first filled.
TEST(SystemUpdateFrame, GridShowsTheProgramAndAnEmptyTemplateBranch)
{
    TestDatabase db;
    // This label is the one expected as the only child of the templates branch below.
    db.exec("INSERT INTO Category (Category, Label) VALUES ('TAX', '税务申报')");
    auto frame = newFrame();
    ASSERT_TRUE(frame);
    // Activating the frame is what fills the grid; nothing is read from it before this call.
    frame->SetActive(true);

    QTreeWidget *grid = frame->cxvgVersionInfo;
    ASSERT_EQ(grid->topLevelItemCount(), 1);
    const QTreeWidgetItem *system = grid->topLevelItem(0);
    EXPECT_EQ(system->text(0), QStringLiteral("系统版本信息"));
    // The top item has exactly two branches, the main program first and the form templates second.
    ASSERT_EQ(captions(system), (QStringList{QStringLiteral("主程序"), QStringLiteral("表单模板")}));

    const QTreeWidgetItem *main = system->child(0);
    ASSERT_EQ(captions(main),
              (QStringList{QStringLiteral("文件"), QStringLiteral("版本号"), QStringLiteral("发布时间")}));
    // Column 1 holds the values; the file row is compared with the running executable's own name,
    // so it follows whichever test binary runs.
    EXPECT_EQ(main->child(0)->text(1), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(main->child(1)->text(1), HalvexGlobals->Version);
    // The release time depends on the build, so only its presence is checked.
    EXPECT_FALSE(main->child(2)->text(1).isEmpty());

    const QTreeWidgetItem *templates = system->child(1);
    ASSERT_EQ(captions(templates), QStringList{QStringLiteral("税务申报")});
    // No template versions are recorded for the category, so its node has no children.
    EXPECT_EQ(templates->child(0)->childCount(), 0);

    // A second refresh rebuilds rather than appends.
    frame->DoRefresh();
    EXPECT_EQ(grid->topLevelItemCount(), 1);
}

TEST(SystemUpdateFrame, ManualCheckReportsItsResultInABox)
{
    TestDatabase db;
    // Each case sets whether a fake runner is installed, the count it returns, whether it throws,
    // and the kind and text of the box the frame must show.
    const struct
    {
        const char *name;
        bool installed;
        int result;
        bool throws;
        TMessageKind kind;
        QString text;
    } cases[] = {
        {"nothing new", true, 0, false, TMessageKind::Info, QStringLiteral("您正在使用的是最新版本的软件。")},
        {"two packages", true, 2, false, TMessageKind::Question,
         QStringLiteral("系统已经自动下载2个升级包，建议您立即重新启动软件以安装更新。")},
        {"engine failed", true, -1, false, TMessageKind::Warning,
         QStringLiteral("检查更新失败，请确认您可以访问Internet后再试。")},
        {"engine raised", true, 0, true, TMessageKind::Warning,
         QStringLiteral("检查更新失败，请确认您可以访问Internet后再试。")},
        // The engine itself, with no service address to ask.
        {"no server", false, 0, false, TMessageKind::Warning,
         QStringLiteral("检查更新失败，请确认您可以访问Internet后再试。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the if so the runner lives through the click; when installed is false
        // it stays empty and the check goes to the real engine.
        std::unique_ptr<FakeUpdateRunner> runner;
        if (c.installed) {
            runner = std::make_unique<FakeUpdateRunner>();
            runner->result = c.result;
            runner->throws = c.throws;
        }
        // A new presenter for each case, so shown() starts empty and the size check below counts
        // only this click's box.
        ScriptedPresenter presenter;
        auto frame = newFrame();
        ASSERT_TRUE(frame);
        // Returns once the thread's result has ended the progress window's modal loop.
        frame->btnCheckUpdate->click();
        // Exactly one box per check, whatever the outcome; a result of -1, a thrown exception and
        // a missing server all end in the same warning text.
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.last().Caption, QStringLiteral("系统更新"));
        EXPECT_EQ(presenter.last().Text, c.text);
        EXPECT_EQ(presenter.last().Kind, c.kind);
        // Every outcome uses the OK button only and the frame as owner, including the two-package
        // question.
        EXPECT_EQ(presenter.last().Buttons, mbsOK);
        EXPECT_EQ(presenter.last().Owner, frame.get());
        // The progress window must be hidden again once the box has been shown.
        EXPECT_FALSE(ShowProgressForm->isVisible());
    }
}

// The real engine against the fake platform server: a package whose content fails its digest is
// named with the cause, not counted; its version is not recorded, nor the update version, so the next
// check fetches it again. The package beside it that passes is counted once and kept.
TEST(SystemUpdateFrame, APackageThatFailsItsCheckIsNamedNotCounted)
{
    TestDatabase db;
    // The update version is set to 4 so the announced "5" is newer; the checks below show it stays
    // 4 while any package of that update fails.
    HalvexSystemConfig->LoadGlobalConfig();
    HalvexSystemConfig->SetCurrentUpadteVersion(4);
    // The fake server listens at the address stored under the support-URL configuration key, so
    // the engine reaches it without further setup.
    const std::unique_ptr<halvex::test::FakePlatformServer> server =
        halvex::test::StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"));
    // Serves the bytes in served at /files/<name> but announces the MD5 of announced; when the two
    // strings are equal the download matches its digest, otherwise it fails. downloadMode "1"
    // makes the engine fetch from fileUrl over HTTP, and displayName is the name the failure text
    // shows.
    const auto package = [&](const std::string &name, const std::string &announced, const std::string &served,
                             const std::string &id) {
        FakeHttpReply file;
        file.body = served;
        server->serve("/files/" + name, file);
        return std::vector<std::pair<std::string, std::string>>{
            {"packageName", name},
            {"displayName", name == "forms" ? "表单模板" : "工具"},
            {"versionNo", "2.0"},
            {"fileName", name},
            {"compressMode", "NONE"},
            {"localPath", "app"},
            {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(announced)).toStdString()},
            {"downloadMode", "1"},
            {"fileUrl", server->baseUrl() + "/files/" + name},
            {"versionId", id}};
    };
    // forms (version 7) is served exactly as announced; tools (version 8) arrives with different
    // bytes, so its check fails.
    server->script("halvex.updateService", "getRecentUpdate",
                   halvex::test::packagesAnnouncement(
                       "5", {package("forms", "forms", "forms", "7"),
                             package("tools", "tools", "tools, changed on the way", "8")}));
    // The failure list names the package by its display name and version 2.0, with the checksum
    // cause.
    const QString failed =
        QStringLiteral("以下升级包没有下载成功，下次检查更新时将重新下载：\n"
                       "工具（版本: 2.0）：升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存");
    // Each check gives the box text it expects and the GET paths it expects the click to make.
    const struct
    {
        QString text;
        std::vector<std::string> fetched;
    } checks[] = {
        {QStringLiteral("系统已经自动下载1个升级包，建议您立即重新启动软件以安装更新。\n") + failed,
         {"/files/forms", "/files/tools"}},
        // The saved package is not fetched, counted or recorded again; the failed one is.
        {failed, {"/files/tools"}},
    };
    // Presenter, frame and database stay the same across clicks, so what one check saves is seen
    // by the next.
    ScriptedPresenter presenter;
    auto frame = newFrame();
    ASSERT_TRUE(frame);
    for (const auto &c : checks) {
        // Both records are cleared per click so the size and fetched-path checks cover only this
        // click.
        presenter.clear();
        server->clearRequests();
        frame->btnCheckUpdate->click();
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.last().Text, c.text);
        // The box is an Error whenever any package failed, even when another one was saved and
        // counted.
        EXPECT_EQ(presenter.last().Kind, TMessageKind::Error);
        EXPECT_TRUE(HalvexPackageVersionHelper->GetPackageVersionByName("forms"));
        EXPECT_FALSE(HalvexPackageVersionHelper->GetPackageVersionByName("tools"))
            << "no version is recorded";
        EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 4) << "the update is asked for again";
        std::vector<std::string> fetched;
        // Only GET requests, the file downloads, are kept; the service calls are filtered out by
        // method.
        for (const FakeRequest &r : server->requests())
            if (r.method == "GET")
                fetched.push_back(r.path);
        EXPECT_EQ(fetched, c.fetched);
    }
    // Once the service delivers the right content, the update is complete.
    FakeHttpReply right;
    // Serving the announced bytes makes the tools digest match on the next check.
    right.body = "tools";
    server->serve("/files/tools", right);
    presenter.clear();
    frame->btnCheckUpdate->click();
    ASSERT_EQ(presenter.shown().size(), 1u);
    // Only tools is new at this point, so the count is 1 and no failure list follows.
    EXPECT_EQ(presenter.last().Text,
              QStringLiteral("系统已经自动下载1个升级包，建议您立即重新启动软件以安装更新。"));
    EXPECT_TRUE(HalvexPackageVersionHelper->GetPackageVersionByName("tools"));
    // The update version advances to 5 only now that every package of the update is saved.
    EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 5);
}

} // namespace
