// The system update frame: its version grid and the result box of a manual check.
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/UpdateRunnerFake.h"

#include "framework/core/ui/formShowProgress.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "update/frameSystemUpdate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

using halvex::test::FakeUpdateRunner;
using halvex::test::ScriptedPresenter;
using halvex::test::TestDatabase;

namespace {

std::unique_ptr<TSystemUpdateFrame> newFrame()
{
    THalvexCustomFrame *frame =
        THalvexCustomFrame::CreateRegisterInstance(nullptr, QStringLiteral("TSystemUpdateFrame"));
    auto *update = qobject_cast<TSystemUpdateFrame *>(frame);
    EXPECT_NE(update, nullptr);
    return std::unique_ptr<TSystemUpdateFrame>(update);
}

QStringList captions(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

TEST(SystemUpdateFrame, GridShowsTheProgramAndAnEmptyTemplateBranch)
{
    TestDatabase db;
    db.exec("INSERT INTO Category (Category, Label) VALUES ('TAX', '税务申报')");
    auto frame = newFrame();
    ASSERT_TRUE(frame);
    frame->SetActive(true);

    QTreeWidget *grid = frame->cxvgVersionInfo;
    ASSERT_EQ(grid->topLevelItemCount(), 1);
    const QTreeWidgetItem *system = grid->topLevelItem(0);
    EXPECT_EQ(system->text(0), QStringLiteral("系统版本信息"));
    ASSERT_EQ(captions(system), (QStringList{QStringLiteral("主程序"), QStringLiteral("表单模板")}));

    const QTreeWidgetItem *main = system->child(0);
    ASSERT_EQ(captions(main),
              (QStringList{QStringLiteral("文件"), QStringLiteral("版本号"), QStringLiteral("发布时间")}));
    EXPECT_EQ(main->child(0)->text(1), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(main->child(1)->text(1), HalvexGlobals->Version);
    EXPECT_FALSE(main->child(2)->text(1).isEmpty());

    const QTreeWidgetItem *templates = system->child(1);
    ASSERT_EQ(captions(templates), QStringList{QStringLiteral("税务申报")});
    EXPECT_EQ(templates->child(0)->childCount(), 0);

    // A second refresh rebuilds rather than appends.
    frame->DoRefresh();
    EXPECT_EQ(grid->topLevelItemCount(), 1);
}

TEST(SystemUpdateFrame, ManualCheckReportsItsResultInABox)
{
    TestDatabase db;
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
        std::unique_ptr<FakeUpdateRunner> runner;
        if (c.installed) {
            runner = std::make_unique<FakeUpdateRunner>();
            runner->result = c.result;
            runner->throws = c.throws;
        }
        ScriptedPresenter presenter;
        auto frame = newFrame();
        ASSERT_TRUE(frame);
        // Returns once the thread's result has ended the progress window's modal loop.
        frame->btnCheckUpdate->click();
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.last().Caption, QStringLiteral("系统更新"));
        EXPECT_EQ(presenter.last().Text, c.text);
        EXPECT_EQ(presenter.last().Kind, c.kind);
        EXPECT_EQ(presenter.last().Buttons, mbsOK);
        EXPECT_EQ(presenter.last().Owner, frame.get());
        EXPECT_FALSE(ShowProgressForm->isVisible());
    }
}

} // namespace
