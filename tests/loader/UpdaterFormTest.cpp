// The loader's updater dialog on the real engine: it lists the pending versions, downloads and
// installs the checked ones on its thread and leaves the others pending.
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "loader/formHalvexLoader.h"
#include "loader/formHalvexUpdater.h"
#include "loader/unitHalvexLoaderEngineVariant.h"
#include "support/FakePlatformServer.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace halvex::test;

namespace {

// Two packages, a and b, are served over HTTP and entered as pending version 7 in download mode 1
// with the digest of what is served; only a stays checked.
TEST(UpdaterForm, InstallsTheCheckedVersionsAndLeavesTheOthersPending)
{
    TestDatabase db;
    THalvexLoaderEngineVariant variant;
    // The loader's engine variant is installed for the test, and the earlier one is put back at
    // the end.
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&variant);
    FakePlatformServer server;
    for (const char *name : {"a", "b"}) {
        FakeHttpReply file;
        file.body = std::string("bytes of ") + name;
        server.serve(std::string("/files/") + name + ".txt", file);
        db.exec("INSERT INTO PackageVersion (PACKAGE_NAME, VERSION_ID, DISPLAY_NAME, VERSION_NO, FILE_URL, "
                "FILE_NAME, "
                "FILE_MD5, COMPRESS_MODE, LOCAL_PATH, DOWNLOAD_MODE, SUMMARY) VALUES (?, 7, ?, '1.0', ?, ?, "
                "?, '', "
                "'app', 1, ?)",
                {QString::fromLatin1(name), QStringLiteral("包") + QLatin1String(name),
                 QString::fromStdString(server.baseUrl() + "/files/" + name + ".txt"),
                 QString::fromLatin1(name) + QStringLiteral(".txt"),
                 EncryptWithMD5(QByteArray::fromStdString(file.body)), QStringLiteral("说明")});
    }
    ScriptedPresenter presenter;
    THalvexUpdaterForm form;
    form.show();
    // There is one row per pending version, shown as display name and version and checked by
    // default; the current row's summary fills the description label.
    ASSERT_EQ(form.lstUpdate->count(), 2);
    EXPECT_EQ(form.lstUpdate->item(0)->text(), QStringLiteral("包a（版本: 1.0）"));
    EXPECT_EQ(form.lstUpdate->item(1)->checkState(), Qt::Checked);
    form.lstUpdate->setCurrentRow(1);
    EXPECT_EQ(form.lblDescription->text(), QStringLiteral("说明"));
    // Unchecking b leaves it out of the update.
    form.lstUpdate->item(1)->setCheckState(Qt::Unchecked);

    form.btnUpdate->click();
    // The exit button is disabled while the update runs on the dialog's thread.
    EXPECT_FALSE(form.btnExit->isEnabled());
    // Runs the event loop until the dialog stops updating, for at most 30 seconds.
    ASSERT_TRUE(processUntil([&] { return !form.Updating(); }, 30000));
    ASSERT_FALSE(presenter.shown().empty());
    // With every checked package installed, the success text is shown and the dialog's result is
    // mrOk.
    EXPECT_EQ(presenter.last().Text, QStringLiteral("选择的项目已经下载和更新完毕，现在进入系统。"));
    EXPECT_EQ(form.ModalResult(), mrOk);
    // The engine's progress records reached the dialog.
    EXPECT_EQ(form.lblTransfer->text(), QStringLiteral("下载完成"));

    const fs::path root = db.rootPath().toStdString();
    EXPECT_EQ(readFile(root / "app" / "a.txt"), "bytes of a");
    EXPECT_FALSE(fs::exists(root / "app" / "b.txt"));
    EXPECT_EQ(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'a'").toBool(), true);
    EXPECT_EQ(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'b'").toBool(), false);
    // The temporary download is named from version id and package (7 and a give 7_a.tmphalvex) and
    // is gone once installed.
    EXPECT_FALSE(fs::exists(root / "update" / "7_a.tmphalvex"));
    HalvexUpdateEngine->SetVariant(previous);
}

// A package that fails is named (it stays pending) instead of the success text.
TEST(UpdaterForm, NamesThePackagesThatWereNotInstalled)
{
    TestDatabase db;
    THalvexLoaderEngineVariant variant;
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&variant);
    FakePlatformServer server;
    FakeHttpReply file;
    file.body = "bytes";
    server.serve("/files/a.txt", file);
    // The stored digest is a fixed value that the served bytes do not match, so the check after
    // download fails and a stays pending.
    db.exec("INSERT INTO PackageVersion (PACKAGE_NAME, VERSION_ID, DISPLAY_NAME, VERSION_NO, FILE_URL, "
            "FILE_NAME, "
            "FILE_MD5, COMPRESS_MODE, LOCAL_PATH, DOWNLOAD_MODE) VALUES ('a', 7, ?, '1.0', ?, 'a.txt', "
            "'0123456789ABCDEF0123456789ABCDEF', '', 'app', 1)",
            {QStringLiteral("包a"), QString::fromStdString(server.baseUrl() + "/files/a.txt")});
    ScriptedPresenter presenter;
    THalvexUpdaterForm form;
    form.show();
    form.btnUpdate->click();
    ASSERT_TRUE(processUntil([&] { return !form.Updating(); }, 30000));
    ASSERT_FALSE(presenter.shown().empty());
    // The failure text names the package as the list shows it.
    EXPECT_TRUE(presenter.last().Text.contains(QStringLiteral("包a（版本: 1.0）")));
    EXPECT_FALSE(presenter.last().Text.contains(QStringLiteral("下载和更新完毕")));
    EXPECT_EQ(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'a'").toBool(), false);
    HalvexUpdateEngine->SetVariant(previous);
}

// A main program that cannot be started gives the loader's window the cause and the way out, which ends
// with 1; without a desktop (here) nobody could take it, and the loader ends with 1 at once.
TEST(LoaderForm, AMainProgramThatCannotStartShowsTheCauseAndEndsWithOne)
{
    TestDatabase db;
    // The application name points at a program that does not exist; LoadGlobalConfig reloads it so
    // the form reads the new value.
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.APPNAME"), QStringLiteral("NoSuchProgram.exe"));
    HalvexSystemConfig->LoadGlobalConfig();
    // CurrentUser is saved and put back around the form's construction, so later tests see it
    // unchanged.
    const int user = HalvexGlobals->CurrentUser;
    THalvexLoaderForm form({});
    HalvexGlobals->CurrentUser = user;
    // Queued so that LaunchMainProgram runs inside exec, whose return value the test checks.
    QTimer::singleShot(0, &form, [&form] { form.LaunchMainProgram(); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_TRUE(form.lblNote->text().contains(QStringLiteral("NoSuchProgram")))
        << form.lblNote->text().toStdString();
    EXPECT_TRUE(form.btnExit->isVisibleTo(&form));
    EXPECT_FALSE(form.isVisible());
    // The hidden window's exit button is triggered through its signal, queued into a second event
    // loop.
    QTimer::singleShot(0, form.btnExit, [&form] { emit form.btnExit->clicked(); });
    EXPECT_EQ(QApplication::exec(), 1) << "the way out ends with 1 too";
}

TEST(UpdaterForm, TheExitQuestionKeepsTheDialogUnlessAnsweredYes)
{
    TestDatabase db;
    ScriptedPresenter presenter;
    THalvexUpdaterForm form;
    // Each answer scripts the reply to the next question the dialog asks.
    presenter.answer(mrNo);
    form.btnExit->click();
    EXPECT_EQ(presenter.last().Text, QStringLiteral("系统更新尚未完成，是否退出更新直接进入旧版本系统？"));
    // Answering no keeps the dialog open: its result is not mrCancel.
    EXPECT_NE(form.ModalResult(), mrCancel);
    presenter.answer(mrYes);
    form.btnExit->click();
    EXPECT_EQ(form.ModalResult(), mrCancel);
}

} // namespace
