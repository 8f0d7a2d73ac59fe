/*
 * Checks the launch helpers of unitLauncher.h. While a RecordingLauncher is alive, it takes the
 * place of the desktop launcher that Launcher() returns. It records each launch and answers with
 * its answer field. A ScriptedPresenter records the message boxes shown. The last test uses the
 * real launcher to start a helper program that writes its arguments and working folder to a file.
 */
#include "framework/core/unit/app/unitLauncher.h"
#include "support/ArgRecorder.h"
#include "support/QtPrinters.h"
#include "support/RecordingLauncher.h"
#include "support/ScriptedPresenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace halvex::test;

TEST(Launcher, OnlyHttpAndHttpsAddressesWithAHostAreOpened)
{
    struct Case
    {
        const char *url;
        bool opened;
    };
    const Case cases[] = {
        {"http://example.org/a?b=1", true},
        {"HTTPS://example.org", true},
        {"  https://127.0.0.1:8080/x  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"http://", false},
        {"http:/relative", false},
        {"example.org", false},
        {"", false},
    };
    RecordingLauncher launcher;
    // isHttpUrl and LaunchUrl must agree for each row; an accepted address adds exactly one launch
    // to the record, and a refused one adds none.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isHttpUrl(QString::fromUtf8(c.url)), c.opened);
        const size_t before = launcher.launches().size();
        EXPECT_EQ(LaunchUrl(QString::fromUtf8(c.url)), c.opened);
        EXPECT_EQ(launcher.launches().size(), before + (c.opened ? 1 : 0));
    }
    EXPECT_EQ(launcher.launches().front().target, QStringLiteral("http://example.org/a?b=1"));
}

// An address no browser opened is told in one box, without its query; a refused one shows none.
TEST(Launcher, AnAddressNoBrowserOpenedIsToldInOneBox)
{
    RecordingLauncher launcher;
    launcher.answer = false;
    ScriptedPresenter presenter;
    // The box names the address without the user, password, query or fragment, so the session
    // value never reaches the screen.
    EXPECT_FALSE(LaunchUrl(QStringLiteral("https://user:pw@support.example/help?session=s3cret#top")));
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Kind, TMessageKind::Warning);
    EXPECT_EQ(presenter.last().Text,
              QStringLiteral("无法打开网址 https://support.example/help，请确认本机已安装网页浏览器。"));
    EXPECT_FALSE(LaunchUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(presenter.shown().size(), 1u);
}

TEST(Launcher, ProgramsNeedAnAbsolutePathAndDocumentsAnExistingFile)
{
    TempDir dir;
    writeFile(dir.path() / "报表.xls", "x");
    RecordingLauncher launcher;
    // A bare program name, an empty command and a missing document are all refused before anything
    // reaches the launcher.
    EXPECT_FALSE(LaunchProgram({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("true")}));
    EXPECT_FALSE(LaunchProgram({}));
    EXPECT_FALSE(LaunchDocument(QString::fromStdString(dir.str()) + QStringLiteral("/missing.xls")));
    EXPECT_TRUE(launcher.launches().empty());

    EXPECT_TRUE(LaunchDocument(QString::fromStdString(dir.str()) + QStringLiteral("/报表.xls")));
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches()[0].kind, RecordingLauncher::Kind::Document);
    EXPECT_EQ(launcher.launches()[0].target, QString::fromStdString(dir.str()) + QStringLiteral("/报表.xls"));
}

TEST(Launcher, TheDesktopLauncherStartsTheProgramInItsFolderAndComesBackWhenTheFakeGoes)
{
    IHalvexLauncher *desktop = &Launcher();
    {
        RecordingLauncher launcher;
        // The desktop launcher comes back as soon as the recording one is destroyed.
        EXPECT_EQ(&Launcher(), &launcher);
    }
    EXPECT_EQ(&Launcher(), desktop);

    TempDir dir;
    const std::string record = dir.str() + "/record";
    ::setenv("HALVEX_RECORD_FILE", record.c_str(), 1);
    // The variable tells the helper where to write its record, and it is set only around this
    // launch.
    const bool started = LaunchProgram(
        {QString::fromStdString(argRecorderPath()), QStringLiteral("一 二"), QStringLiteral("$HOME")},
        QString::fromStdString(dir.str()));
    ::unsetenv("HALVEX_RECORD_FILE");
    ASSERT_TRUE(started);
    const auto got = waitForArgRecord(record);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->workDir, dir.str());
    // The space and "$HOME" arrive unchanged, so each argument is passed as it stands, not through
    // a shell.
    EXPECT_EQ(got->args, (std::vector<std::string>{argRecorderPath(), "一 二", "$HOME"}));
}
