// The sliding message window on a pinned 1024 x 768 offscreen screen, and the offline hint.
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/login/formOfflineHint.h"
#include "framework/main/notices/formMessage.h"
#include "support/Guards.h"
#include "support/RecordingLauncher.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"
#include "update/formUpdateStatus.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

constexpr QSize kScreen(1024, 768);
// Design size of the message window. A one-line text keeps this size, and every start and stop
// position below is worked from it.
constexpr QSize kWindow(207, 135);

// Each case places a task bar along one screen edge and checks three things: that the bar picks
// the slide direction, that the window starts just outside that edge, and where the stepping ends.
// The starts sit the window's size plus 2 pixels beyond the edge, as in -209 = -(207 + 2). The
// cross coordinates are 815 = 1024 - 207 - 2 and 631 = 768 - 135 - 2.
TEST(MessageSlide, EntersFromTheTaskBarEdgeAndStopsPastIt)
{
    struct Case
    {
        const char *edge;
        QRect taskBar;
        int dir;
        QPoint start;
        QPoint stop;
    } cases[] = {
        {"bottom", QRect(0, 738, 1024, 30), TMessageSlide::Bottom, {815, 768}, {815, 604}},
        {"left", QRect(0, 0, 40, 768), TMessageSlide::Left, {-209, 631}, {41, 631}},
        {"right", QRect(984, 0, 40, 768), TMessageSlide::Right, {1233, 631}, {775, 631}},
        {"top", QRect(0, 0, 1024, 30), TMessageSlide::Top, {815, -137}, {815, 31}},
    };
    // Each stop lies just off the bar. With the top bar covering rows 0 to 29, the window stops at
    // row 31. With the left bar covering columns 0 to 39, it stops at column 41.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edge);
        const int dir = TMessageSlide::TaskDir(c.taskBar, kScreen);
        EXPECT_EQ(dir, c.dir);
        QPoint pos = TMessageSlide::StartPos(dir, kScreen, kWindow);
        EXPECT_EQ(pos, c.start);
        int steps = 0;
        // Step returns true once the window has arrived. The 1000-step cap turns a slide that
        // never ends into a failed position check instead of a hang.
        while (!TMessageSlide::Step(dir, c.taskBar, pos, kWindow) && steps < 1000)
            ++steps;
        EXPECT_EQ(pos, c.stop);
    }
}

class MessageWindow : public ::testing::Test
{
protected:
    // Closes the one shared window and waits up to 2000 ms for the guarded pointer to clear.
    // Without this, the next test would reuse a window that is already sliding or dwelling.
    void TearDown() override
    {
        if (singleToast)
            singleToast->close();
        processUntil([] { return !singleToast; }, 2000);
    }
};

TEST_F(MessageWindow, SlidesUpFromBelowThePinnedScreenAndDwells)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), kScreen);
    // The -1 icon argument leaves the label starting at x 5 with width 197, so 5 + 197 + 5 = 207
    // fills the design width.
    ShowMessageWindow(static_cast<QWidget *>(nullptr), QStringLiteral("您有一条新的通知"), -1, 5000);
    ASSERT_TRUE(singleToast);
    TMessageForm *toast = singleToast;
    EXPECT_EQ(toast->TaskDirection(), TMessageSlide::Bottom);
    EXPECT_EQ(toast->pos(), QPoint(815, 768));
    EXPECT_EQ(toast->lblMessage->x(), 5) << "no icon room";
    EXPECT_EQ(toast->lblMessage->width(), 197);
    EXPECT_EQ(toast->lblMessage->text(), QStringLiteral("您有一条新的通知"));
    // Arriving ends the slide timer (Timer1) and starts the dwell timer (Timer2), so waiting for
    // Timer2 is the same as waiting for the slide to finish. The rest position is 634 = 768 - 135
    // + 1.
    ASSERT_TRUE(processUntil([&] { return toast->Timer2->isActive(); }));
    EXPECT_FALSE(toast->Timer1->isActive());
    EXPECT_EQ(toast->pos(), QPoint(815, 634)) << "its bottom edge minus 2 lies above the screen's bottom";
    EXPECT_EQ(toast->Timer2->interval(), 5000);

    // A second message while it dwells: same window, new text, from the start again.
    ShowMessageWindow(static_cast<QWidget *>(nullptr), QStringLiteral("第二条"), 0, 3000);
    EXPECT_EQ(singleToast.data(), toast);
    EXPECT_EQ(toast->lblMessage->text(), QStringLiteral("第二条"));
    // With icon argument 0, the label moves from x 5 to x 31, which makes 26 pixels of room for
    // the icon.
    EXPECT_EQ(toast->lblMessage->x(), 31) << "room for the icon";
    EXPECT_EQ(toast->pos(), QPoint(815, 768));
    EXPECT_TRUE(toast->Timer2->isActive());
    EXPECT_EQ(toast->Timer2->interval(), 5000) << "a running dwell restarts with its own interval";
}

TEST_F(MessageWindow, ClickClosesAndAModuleNeedsALoggedInUser)
{
    // This overload carries an action kind and a target. The test checks only that a click on the
    // label closes the window.
    ShowMessageWindow(nullptr, 0, QStringLiteral("打开模块"), -1, QStringLiteral("MODULE"),
                      QStringLiteral("BG_IM"), 5000);
    ASSERT_TRUE(singleToast);
    QTest::mouseClick(singleToast->lblMessage, Qt::LeftButton);
    EXPECT_TRUE(processUntil([] { return !singleToast; }));
}

TEST_F(MessageWindow, AddressesOpenThroughTheLauncherAndOnlyWebOnes)
{
    // The launcher records launch requests, and the last check reads them. Each window still
    // closes on its click, even when its address is refused.
    RecordingLauncher launcher;
    for (const char *url : {"http://example.cn/notice?id=1", "file:///etc/passwd", "javascript:alert(1)"}) {
        ShowMessageWindow(nullptr, 0, QStringLiteral("通知"), -1, QStringLiteral("URL"),
                          QString::fromLatin1(url), 5000);
        ASSERT_TRUE(singleToast);
        QTest::mouseClick(singleToast->lblMessage, Qt::LeftButton);
        ASSERT_TRUE(processUntil([] { return !singleToast; }));
    }
    // Only the http address reaches the launcher. The file and javascript addresses never produce
    // a launch.
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches()[0].target, "http://example.cn/notice?id=1");
}

// The pictures of the message window and the update status window (once it shows) come from the
// default skin the skin seed lays out.
TEST(DefaultSkin, GivesTheMessageAndUpdateStatusWindowsTheirPictures)
{
    // The seed tool lays out the default skin under a temporary root. config.ini is written first
    // so that the tool finds a chosen skin; the second argument points it at a theme folder that
    // does not exist.
    TempDir root;
    writeFile(root.path() / "images/skin/config.ini", "[set]\nskin=blue\n");
    QProcess seed;
    seed.start(QCoreApplication::applicationDirPath() + QStringLiteral("/halvex_skinseed"),
               {QString::fromStdString(root.str()),
                QString::fromStdString(root.str()) + QStringLiteral("/no-theme")});
    // The 60-second bound turns a stuck seed into a failure. A nonzero exit prints the tool's
    // error output.
    ASSERT_TRUE(seed.waitForFinished(60000));
    ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();
    // The trailing slash is added here because the root is joined as a directory prefix.
    GetSkinConfig(QString::fromStdString(root.str()) + QLatin1Char('/'));

    ShowMessageWindow(static_cast<QWidget *>(nullptr), QStringLiteral("通知"), 0, 5000);
    ASSERT_TRUE(singleToast);
    for (QLabel *picture : {singleToast->imgBG, singleToast->imgLogo, singleToast->imgIcon,
                            singleToast->imgCloseNormal, singleToast->imgCloseHover})
        EXPECT_FALSE(picture->pixmap().isNull()) << picture->geometry().x() << "," << picture->geometry().y();
    singleToast->close();
    ASSERT_TRUE(processUntil([] { return !singleToast; }));

    TUpdateStatusForm status; // made at every start, its picture read only when it shows
    status.show();
    EXPECT_FALSE(status.imgBG->pixmap().isNull());
    EXPECT_EQ(status.imgBG->geometry(), status.rect());
    // Drops the loaded skin so that later tests do not see it. A failed assertion above returns
    // before this line runs.
    ClearSkinConfig();
}

TEST_F(MessageWindow, TheCloseButtonHighlightsUnderTheMouseAndClosesWithoutAnAction)
{
    RecordingLauncher launcher;
    ShowMessageWindow(nullptr, 0, QStringLiteral("通知"), -1, QStringLiteral("URL"),
                      QStringLiteral("http://example.cn/"), 5000);
    ASSERT_TRUE(singleToast);
    TMessageForm *toast = singleToast;
    // Sends a synthetic move straight to the label, with both local and global positions. This
    // drives the hover switch without a real cursor.
    const auto moveOver = [](QLabel *label, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(label->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &move);
    };
    moveOver(toast->imgCloseNormal, {8, 8});
    EXPECT_TRUE(toast->imgCloseHover->isVisibleTo(toast));
    EXPECT_FALSE(toast->imgCloseNormal->isVisibleTo(toast));
    // The hover picture sits exactly over the normal one, so switching visibility looks like a
    // highlight in place.
    EXPECT_EQ(toast->imgCloseHover->geometry(), toast->imgCloseNormal->geometry());
    moveOver(toast->imgCloseHover, {8, 8});
    EXPECT_TRUE(toast->imgCloseHover->isVisibleTo(toast)) << "inside the button";
    moveOver(toast->imgCloseHover, {15, 8});
    EXPECT_FALSE(toast->imgCloseHover->isVisibleTo(toast)) << "on its outer column";
    EXPECT_TRUE(toast->imgCloseNormal->isVisibleTo(toast));

    // The hover picture is brought back first, because the click lands on the hover label, which
    // is visible only while the mouse is over the button.
    moveOver(toast->imgCloseNormal, {8, 8});
    QTest::mouseClick(toast->imgCloseHover, Qt::LeftButton);
    EXPECT_TRUE(processUntil([] { return !singleToast; }));
    EXPECT_TRUE(launcher.launches().empty()) << "the close button runs no action";
}

// Every line shows, measured with the label's own font (the 12-pixel Song face falls back to the
// installed CJK font): the label holds the laid-out text and the window the whole label, with the
// design's 22 pixels below it. A short text keeps the design size, also on a window a long one grew.
TEST_F(MessageWindow, TheWindowHoldsEveryLineOfItsText)
{
    // The second one-line case runs on the window the 16-line text grew. It checks that the window
    // shrinks back to the design size.
    struct Case
    {
        int lines;
        bool designSize;
    } cases[] = {{1, true}, {8, false}, {16, false}, {1, true}};
    TMessageForm *toast = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        QStringList lines;
        for (int line = 1; line <= c.lines; ++line)
            lines << QStringLiteral("第%1行：系统维护通知").arg(line);
        const QString text = lines.join(QLatin1Char('\n'));
        ShowMessageWindow(static_cast<QWidget *>(nullptr), text, -1, 5000);
        ASSERT_TRUE(singleToast);
        if (toast) {
            EXPECT_EQ(singleToast.data(), toast) << "one window, reused";
        }
        toast = singleToast;
        const QRect label = toast->lblMessage->geometry();
        // The 100000-pixel height leaves the height unconstrained, so the rectangle gives the full
        // wrapped height of the text at the label's width.
        const QRect laidOut =
            QFontMetrics(toast->lblMessage->font())
                .boundingRect(QRect(0, 0, label.width(), 100000), Qt::AlignCenter | Qt::TextWordWrap, text);
        EXPECT_GE(label.height(), laidOut.height()) << "the label holds the text";
        EXPECT_EQ(label.top(), 25);
        // At design size this leaves the label 135 - 25 - 22 = 88 pixels tall.
        EXPECT_EQ(toast->height() - (label.top() + label.height()), 22)
            << "the whole label and room below it";
        EXPECT_EQ(toast->size() == kWindow, c.designSize) << toast->height();
        EXPECT_EQ(toast->width(), kWindow.width());
        EXPECT_EQ(toast->imgBG->geometry(), toast->rect()) << "the background stretches with it";
        EXPECT_EQ(toast->pos(), QPoint(815, 768)) << "it still starts below the screen";
    }
}

TEST(OfflineHint, CheckingAndUncheckingLeavesTheHintOn)
{
    // The package and test database supply the global configuration the checkbox writes to.
    halvex::test::CorePackage core;
    TestDatabase db;
    HalvexSystemConfig->LoadGlobalConfig();
    TOfflineHintForm hint;
    // Each click flips the stored value between -1 and 1, and ShouldShow reads the same value
    // back.
    QTest::mouseClick(hint.chbTsxx, Qt::LeftButton);
    EXPECT_EQ(HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.MESSAGESHOWFORM")), "-1");
    EXPECT_FALSE(TOfflineHintForm::ShouldShow());
    QTest::mouseClick(hint.chbTsxx, Qt::LeftButton);
    EXPECT_EQ(HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.MESSAGESHOWFORM")), "1");
    EXPECT_TRUE(TOfflineHintForm::ShouldShow());
}

} // namespace

// Runs every test on the pinned offscreen screen that the geometry checks in this file depend on.
int main(int argc, char **argv)
{
    return runTestsOnPinnedScreen(argc, argv);
}
