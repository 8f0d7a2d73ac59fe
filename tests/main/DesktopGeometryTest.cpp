/*
 * Checks the desktop's window-placement rules as pure functions of rectangles, edges and screen
 * widths. These cover snapping a dragged window beside another, moving an attached pair together,
 * filling or restoring the screen, tool-bar mode and sliding a window out at a screen edge. Each
 * table row feeds one planner call and compares every field of the plan it returns. The last tests
 * use real widgets: they measure how wide a page's placed controls reach, warn when a window is
 * cut below its content, and repeat a placement while the other window changes size.
 */
#include "framework/main/desktop/unitDesktopGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// Main window 300 x 600 at (150, 110); the work-area window is 680 wide on a 1920 screen.
namespace {
// The right edge, x + width, is 450. The snap and beside cases below are measured from that edge
// and from the left edge at 150.
const QRect kMain(150, 110, 300, 600);
}

// A's right end is x + width, so A at 0 with width 100 ends at 100. Touching is R starting at 100,
// overlapping is R starting at 99, and R at 101 leaves space. Equal left edges count as space, and
// a missing rectangle gives RePosUnKnow.
TEST(DesktopGeometry, RelativePositionOfTwoWindows)
{
    struct Case
    {
        const char *name;
        std::optional<QRect> a, r;
        TRelativePosType expected;
    };
    const Case cases[] = {
        {"A touches R on R's left", QRect(0, 0, 100, 50), QRect(100, 0, 80, 50), RePosLfAttached},
        {"A overlaps R from the left", QRect(0, 0, 100, 50), QRect(99, 0, 80, 50), RePosLfIntersectant},
        {"one pixel between, A left", QRect(0, 0, 100, 50), QRect(101, 0, 80, 50), RePosHaveSpace},
        {"A touches R on R's right", QRect(180, 0, 100, 50), QRect(100, 0, 80, 50), RePosRgAttached},
        {"A overlaps R from the right", QRect(179, 0, 100, 50), QRect(100, 0, 80, 50), RePosRgIntersectant},
        {"one pixel between, A right", QRect(181, 0, 100, 50), QRect(100, 0, 80, 50), RePosHaveSpace},
        {"equal lefts", QRect(100, 0, 100, 50), QRect(100, 9, 80, 50), RePosHaveSpace},
        {"a window missing", std::nullopt, QRect(100, 0, 80, 50), RePosUnKnow},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalcFormRelativePos(c.a, c.r), c.expected) << c.name;
}

// With the main window's right end at 450, a drop at x 460 or 440 is 10 away and snaps to (450,
// 110), level with the main window's top, while 461 does not snap. On the left side, a drop at
// -540 ends at 140, 10 short of 150, and snaps to -530.
TEST(DesktopGeometry, DraggedWindowSnapsWithinTenPixels)
{
    struct Case
    {
        const char *name;
        QPoint drop;
        bool equalLeftGoesRight;
        std::optional<QPoint> expected;
    };
    // The work-area window is 680 x 500, and every snapped result must keep exactly this size.
    const QSize desk(680, 500);
    const Case cases[] = {
        {"10 right of the right edge", {460, 300}, true, QPoint(450, 110)},
        {"10 left of the right edge", {440, 40}, true, QPoint(450, 110)},
        {"11 right of the right edge", {461, 300}, true, std::nullopt},
        {"right edge 10 short of the left edge", {150 - 680 - 10, 0}, true, QPoint(150 - 680, 110)},
        {"right edge 11 short of the left edge", {150 - 680 - 11, 0}, true, std::nullopt},
        {"equal lefts, taken as the right side", {150, 0}, true, std::nullopt},
        // Taken as the left side, the right edge is 680 from the main window's left: no snap either.
        {"equal lefts, taken as the left side", {150, 0}, false, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = SnapBeside(QRect(c.drop, desk), kMain, c.equalLeftGoesRight);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->topLeft(), *c.expected) << c.name;
            EXPECT_EQ(got->size(), desk) << c.name << ": the window keeps its size";
        }
    }
}

// The work area spans 800 to 1480. A main window dragged to x 1490 is 10 past its right end, so it
// snaps to (1480, 50) at the work area's top, while 1491 stays free. Ending at 790 is 10 short of
// 800, so it snaps to 500. A pair already touching moves the work area by the same (+20, +10)
// offset, unless the drag itself is magnetic.
TEST(DesktopGeometry, DraggingTheMainWindowBesideTheWorkArea)
{
    const QRect desk(800, 50, 680, 500);
    const QRect main(100, 110, 300, 600);
    struct Case
    {
        const char *name;
        QRect main;
        QPoint target;
        bool magnetic;
        QPoint mainPos;
        std::optional<QPoint> deskPos;
        bool snapped, result;
    };
    const Case cases[] = {
        {"free drag far away", main, {200, 300}, false, {200, 300}, std::nullopt, false, false},
        {"10 pixels from the right edge", main, {1490, 300}, false, {1480, 50}, std::nullopt, true, false},
        {"11 pixels from the right edge", main, {1491, 300}, false, {1491, 300}, std::nullopt, false, false},
        {"right edge 10 short of the left edge",
         main,
         {490, 300},
         false,
         {500, 50},
         std::nullopt,
         true,
         false},
        {"attached pair moves together",
         QRect(500, 50, 300, 500),
         {520, 60},
         false,
         {520, 60},
         QPoint(820, 60),
         false,
         true},
        {"attached by this drag's snap: alone",
         QRect(500, 50, 300, 500),
         {520, 60},
         true,
         {520, 60},
         std::nullopt,
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TAttachDesktopPlan plan =
            PlanAttachDesktopForm(c.main, QRect(c.target, c.main.size()), desk, c.magnetic, 1920, 150);
        EXPECT_EQ(plan.MainPos, c.mainPos);
        EXPECT_EQ(plan.DeskPos, c.deskPos);
        EXPECT_EQ(plan.Snapped, c.snapped);
        EXPECT_EQ(plan.Result, c.result);
    }
}

// The work area ends at 1880, within 50 of 1920, so it moves to the initial left of 150. The main
// window then goes beside it at 150 + 680 = 830.
TEST(DesktopGeometry, WorkAreaMovesAwayFromTheScreenEdgeToMakeRoom)
{
    // The work area's right edge is within 50 pixels of the screen's: it moves to the initial left.
    const QRect desk(1200, 50, 680, 500);
    const TAttachDesktopPlan plan = PlanAttachDesktopForm(
        QRect(100, 100, 300, 600), QRect(QPoint(1885, 100), QSize(300, 600)), desk, false, 1920, 150);
    EXPECT_TRUE(plan.Snapped);
    EXPECT_TRUE(plan.Result);
    EXPECT_EQ(plan.DeskPos, QPoint(150, 50));
    EXPECT_EQ(plan.MainPos, QPoint(830, 50)) << "beside the moved work area";
}

// Only a pair that touches, starts at 0 and spans exactly 1920 counts as filling the screen, for
// example 300 + 1620. A gap, a shortfall or an offset of one pixel each fails.
TEST(DesktopGeometry, PairFillsTheScreenOnlyWhenExactlyAsWide)
{
    struct Case
    {
        const char *name;
        QRect m, d;
        bool expected;
    };
    const Case cases[] = {
        {"main at the left, exactly filling", QRect(0, 0, 300, 600), QRect(300, 0, 1620, 600), true},
        {"work area at the left, exactly filling", QRect(1620, 0, 300, 600), QRect(0, 0, 1620, 600), true},
        {"a one-pixel gap", QRect(0, 0, 300, 600), QRect(301, 0, 1619, 600), false},
        {"one pixel short of the screen", QRect(0, 0, 300, 600), QRect(300, 0, 1619, 600), false},
        {"attached but away from the left edge", QRect(1, 0, 300, 600), QRect(301, 0, 1619, 600), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PairFillsScreen(c.m, c.d, 1920), c.expected) << c.name;
}

// When anchors include the left edge, the left wins over the top. A right anchor puts the window
// at 1920 - 300 = 1620, and the hiding edge follows the anchor that was applied. BesideOnRight
// places the work area at 150 + 300 = 450 with the main window's height.
TEST(DesktopGeometry, DesktopModeMovesToTheAnchorsAndHidesAtTheEdgeItTouches)
{
    struct Case
    {
        const char *name;
        Qt::Edges anchors;
        QPoint pos;
        Qt::Edges hide;
    };
    const Case cases[] = {
        {"top", Qt::TopEdge, {150, 0}, Qt::TopEdge},
        {"left wins over top", Qt::LeftEdge | Qt::TopEdge, {0, 0}, Qt::LeftEdge},
        {"right", Qt::RightEdge, {1620, 110}, Qt::RightEdge},
        {"no anchor, no edge", {}, {150, 110}, {}},
    };
    for (const Case &c : cases) {
        const TDesktopModePlan plan = PlanDesktopMode(kMain, c.anchors, 1920);
        EXPECT_EQ(plan.Main.topLeft(), c.pos) << c.name;
        EXPECT_EQ(plan.HideAnchors, c.hide) << c.name;
    }
    EXPECT_EQ(BesideOnRight(kMain, 680), QRect(450, 110, 680, 600));
}

// On a 1280 screen, a main window at 450 needs 450 + 300 + 680 = 1430, so the pair shifts left
// 150. When even x 0 leaves too little, the work area narrows to 1280 - 630 = 650. If width plus
// minWidth exceeds the screen, the work area overlaps at 1280 - 680 = 600, offset by titleBar and
// kept within the height.
TEST(DesktopGeometry, TheDockedPairStaysOnTheAvailableScreen)
{
    const QRect screen(0, 0, 1280, 1000);
    struct Case
    {
        const char *name;
        QRect main;
        int minWidth;
        QRect expectedMain, expectedDesk;
        int titleBar = 0;
    };
    const Case cases[] = {
        {"room enough", QRect(150, 110, 300, 600), 0, QRect(150, 110, 300, 600), QRect(450, 110, 680, 600)},
        {"the pair moves left", QRect(450, 110, 300, 600), 0, QRect(300, 110, 300, 600),
         QRect(600, 110, 680, 600)},
        {"at the left edge the work area narrows", QRect(150, 110, 630, 600), 0, QRect(0, 110, 630, 600),
         QRect(630, 110, 650, 600)},
        {"no room: at the right edge over the main window", QRect(150, 110, 1200, 600), 200,
         QRect(0, 110, 1200, 600), QRect(600, 110, 680, 600)},
        {"no room: below the main window's title bar, whole", QRect(150, 300, 1200, 700), 200,
         QRect(0, 300, 1200, 700), QRect(600, 325, 680, 675), 25},
        {"no room: below a short window's title bar", QRect(150, 110, 1200, 600), 200,
         QRect(0, 110, 1200, 600), QRect(600, 135, 680, 600), 25},
        {"running off the bottom", QRect(150, 500, 300, 900), 0, QRect(150, 500, 300, 900),
         QRect(450, 100, 680, 900)},
        {"taller than the screen", QRect(150, 0, 300, 1200), 0, QRect(150, 0, 300, 1200),
         QRect(450, 0, 680, 1000)},
    };
    for (const Case &c : cases) {
        const TBesidePlan plan = PlaceBesideOnRight(c.main, 680, c.minWidth, screen, c.titleBar);
        EXPECT_EQ(plan.Main, c.expectedMain) << c.name;
        EXPECT_EQ(plan.Desk, c.expectedDesk) << c.name;
    }
}

// Against a 1920 x 1040 screen, filling gives the main window 1920 - 680 = 1240 and the work area
// 680, each 1040 high. A pair exactly as wide as the screen goes back to the restore sizes
// instead. A pair that does not touch gets no plan.
TEST(DesktopGeometry, AttachedPairFillsTheScreenOrGoesBackToItsSizes)
{
    struct Case
    {
        const char *name;
        QRect main, desk;
        std::optional<TPairSizePlan> expected;
    };
    // The first four values are the main window's restored rectangle, which both restoring rows
    // expect.
    const TPairRestoreSizes sizes{150, 110, 300, 600, 680, 500};
    const Case cases[] = {
        {"main left of the work area fills", kMain, QRect(450, 110, 680, 600),
         TPairSizePlan{QRect(0, 0, 1240, 1040), QRect(1240, 0, 680, 1040)}},
        {"main left, pair as wide as the screen, restores", QRect(0, 0, 1240, 1040),
         QRect(1240, 0, 680, 1040), TPairSizePlan{kMain, QRect(450, 110, 680, 500)}},
        {"main left, one pixel wider than the screen, fills", QRect(0, 0, 1241, 1040),
         QRect(1241, 0, 680, 1040), TPairSizePlan{QRect(0, 0, 1240, 1040), QRect(1240, 0, 680, 1040)}},
        {"main right of the work area fills", QRect(830, 110, 300, 600), QRect(150, 110, 680, 600),
         TPairSizePlan{QRect(680, 0, 1240, 1040), QRect(0, 0, 680, 1040)}},
        // The restored work-area window takes the main window's height, as configured.
        {"main right, pair as wide as the screen, restores", QRect(680, 0, 1240, 1040),
         QRect(0, 0, 680, 1040), TPairSizePlan{QRect(830, 110, 300, 600), QRect(150, 110, 680, 600)}},
        {"a one-pixel gap", kMain, QRect(451, 110, 680, 600), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = PlanPairSizeChange(c.main, c.desk, 1920, 1040, sizes);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->Main, c.expected->Main) << c.name;
            EXPECT_EQ(got->Desk, c.expected->Desk) << c.name;
        }
    }
}

// Docked at an edge, the main window is 72 wide and 4 * 48 + 89 + 34 = 315 high, at x 0 or 1920 -
// 72 = 1848, and keeps y 110. A window already hidden at an edge gets tbaNone, even when the tray
// is asked for.
TEST(DesktopGeometry, ToolBarModeAtAScreenEdge)
{
    // Tabs 60 wide, 4 category pages, logo sheet 89 high, logo at (10, 20), 1920 screen.
    const auto inputs = [](TMainFormState State, bool HidesAtEdge) {
        return TToolBarInputs{State, HidesAtEdge, 60, 4, 89, 110, 1920, QRect(10, 20, 48, 48)};
    };
    struct Case
    {
        const char *name;
        TToolBarInputs in;
        TToolBarAction action;
        QRect main;
        bool right;
    };
    const Case cases[] = {
        {"left edge", inputs(mwsTooBarToScreenLeft, false), tbaToolBar, QRect(0, 110, 72, 4 * 48 + 89 + 34),
         false},
        {"right edge", inputs(mwsTooBarToScreenRight, false), tbaToolBar, QRect(1920 - 72, 110, 72, 315),
         true},
        {"hide to tray", inputs(mwsHideToTray, false), tbaHide, QRect(), false},
        {"hidden at an edge already", inputs(mwsTooBarToScreenLeft, true), tbaNone, QRect(), false},
        {"hidden at an edge, tray", inputs(mwsHideToTray, true), tbaNone, QRect(), false},
    };
    for (const Case &c : cases) {
        const TToolBarPlan plan = PlanToolBarMode(c.in);
        EXPECT_EQ(plan.Action, c.action) << c.name;
        EXPECT_EQ(plan.Main, c.main) << c.name;
        EXPECT_EQ(plan.RightEdge, c.right) << c.name;
        if (c.action == tbaToolBar) {
            // The logo's top of 37 is its input top of 20 plus 17.
            EXPECT_EQ(plan.Logo, QRect(0, 37, 67, 67)) << c.name << ": at the left, square, 17 pixels lower";
        }
    }
}

// The main window kept on a 1024 screen after a move, and the edge it then hides at.
TEST(DesktopGeometry, MoveOutScreenClampsAndChoosesTheHidingEdge)
{
    // A window ending past 1024 is pulled back so its right edge is at the screen edge, for
    // example 1024 - 300 = 724. Touching x 0 or y 0 selects that edge, and the left wins at the
    // corner. A window one pixel inside selects none.
    struct Case
    {
        const char *name;
        QRect moved;
        QPoint expected;
        Qt::Edges anchors;
    };
    const Case cases[] = {
        {"past the left edge", QRect(-80, 100, 300, 500), {0, 100}, Qt::LeftEdge},
        {"at the left edge and the top", QRect(0, 0, 300, 500), {0, 0}, Qt::LeftEdge},
        {"past the right edge", QRect(800, 100, 300, 500), {724, 100}, Qt::RightEdge},
        {"above the top", QRect(200, -40, 300, 500), {200, 0}, Qt::TopEdge},
        {"inside", QRect(200, 10, 300, 500), {200, 10}, {}},
        {"one pixel from the left edge", QRect(1, 10, 300, 500), {1, 10}, {}},
    };
    for (const Case &c : cases) {
        const TMoveOutScreenPlan plan = TryMoveOutScreen(c.moved, 1024);
        EXPECT_EQ(plan.Rect, QRect(c.expected, c.moved.size())) << c.name;
        EXPECT_EQ(plan.Anchors, c.anchors) << c.name;
    }
}

// Slid out, two pixels stay on the screen; back, the window stands at its edge.
TEST(DesktopGeometry, SlideOutAndBackAtEachEdge)
{
    struct Case
    {
        Qt::Edges edge;
        QRect shown;
        QPoint hidden;
    };
    // Slid out, two pixels stay visible: -300 + 2 = -298 at the left, -500 + 2 = -498 at the top,
    // and 1024 - 2 = 1022 at the right. EdgeShownPos must bring each back to its shown position.
    const Case cases[] = {
        {Qt::LeftEdge, QRect(0, 100, 300, 500), {-298, 100}},
        {Qt::TopEdge, QRect(200, 0, 300, 500), {200, -498}},
        {Qt::RightEdge, QRect(724, 100, 300, 500), {1022, 100}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EdgeHiddenPos(c.shown, c.edge, 1024), c.hidden) << int(c.edge);
        EXPECT_EQ(EdgeShownPos(QRect(c.hidden, c.shown.size()), c.edge, 1024), c.shown.topLeft())
            << int(c.edge);
    }
    const QRect hiddenLeft(-298, 100, 300, 500);
    // x 2 is the hidden window's x plus width, one past QRect::right(), and still counts as over
    // it. x 3 does not, nor does y 601, which is past 100 + 500.
    EXPECT_TRUE(CursorOverWindow(hiddenLeft, {2, 100})) << "edges count";
    EXPECT_FALSE(CursorOverWindow(hiddenLeft, {3, 100}));
    EXPECT_FALSE(CursorOverWindow(hiddenLeft, {1, 601}));
}

// Leaving the desktop layout at or beyond an edge puts the window back to its configured place.
TEST(DesktopGeometry, LayoutChangeRestoresAWindowAtAnEdgeWhenLeavingTheDesktop)
{
    struct Case
    {
        const char *name;
        bool leavingDesktop;
        QRect rect;
        bool restores;
    };
    // A window at x 0 or y 0, or ending past 1024, is restored only when the desktop layout is
    // being left. Leaving another layout never restores, even at the corner.
    const Case cases[] = {
        {"at the left edge", true, QRect(0, 100, 300, 500), true},
        {"at the top", true, QRect(200, 0, 300, 500), true},
        {"within ten pixels of the right edge", true, QRect(1014, 100, 300, 500), true},
        {"inside", true, QRect(200, 100, 300, 500), false},
        {"leaving another layout", false, QRect(0, 0, 300, 500), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LayoutChangingRestores(c.leavingDesktop, c.rect, 1024), c.restores) << c.name;
}

TEST(DesktopGeometry, OnlyAFrameTheWindowManagerSizedIsTrusted)
{
    struct Case
    {
        const char *name;
        QMargins read;
        bool trusted;
    };
    // A frame is trusted only when no margin is negative and not all are zero. An unsized 1 x 1
    // frame around 680 x 600 reads as 1 - 680 = -679 and 1 - 600 = -599.
    const Case cases[] = {
        {"a title bar and borders", QMargins(1, 20, 1, 5), true},
        {"a maximised window's title bar alone", QMargins(0, 19, 0, 0), true},
        {"not framed yet", QMargins(), false},
        // The 680 x 600 work-area window read in openbox's new 1x1 frame.
        {"a frame not sized yet", QMargins(0, 0, -679, -599), false},
        {"one edge negative", QMargins(1, 20, 1, -1), false},
    };
    for (const Case &c : cases) {
        const std::optional<QMargins> trusted = TrustedFrameMargins(c.read);
        EXPECT_EQ(trusted.has_value(), c.trusted) << c.name;
        if (trusted) {
            EXPECT_EQ(*trusted, c.read) << c.name;
        }
    }
}

// A module page often places its controls itself, as a designer laid them out: the window holding it
// must be as wide as those controls reach, not as its layouts' minimum says.
TEST(DesktopGeometry, AWindowIsAsWideAsItsPagesControlsReach)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(5, 5, 5, 5);
    auto *page = new QWidget(&window);
    layout->addWidget(page);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QWidget(page); // controls at places of their own
    pageLayout->addWidget(panel);
    (new QTreeWidget(panel))->setGeometry(8, 11, 417, 210);
    (new QPushButton(QStringLiteral("检查更新"), panel))->setGeometry(320, 232, 105, 25);
    auto *hidden = new QLabel(panel);
    hidden->setGeometry(600, 0, 50, 20);
    hidden->hide(); // a hidden control takes no room

    // Visible placed controls reach max(8 + 417, 320 + 105) = 425. The hidden label at 600 is
    // ignored.
    EXPECT_EQ(ContentWidth(*panel), 425);
    // The window needs the page's 425 plus its own layout margins of 5 + 5.
    EXPECT_EQ(WidthForPage(window, page), 425 + 10);
    EXPECT_LT(window.minimumSizeHint().width(), 100); // what the layouts alone say

    // A page outside the window, or none: the window's own minimum.
    QWidget elsewhere;
    // Without a page inside the window, the width falls back to the window's own minimumSizeHint.
    EXPECT_EQ(WidthForPage(window, &elsewhere), window.minimumSizeHint().width());
    EXPECT_EQ(WidthForPage(window, nullptr), window.minimumSizeHint().width());

    // A page whose layout holds everything needs its minimum and no more.
    QWidget plain;
    auto *plainLayout = new QHBoxLayout(&plain);
    plainLayout->addWidget(new QPushButton(QStringLiteral("确定")));
    plainLayout->addWidget(new QLineEdit);
    EXPECT_EQ(ContentWidth(plain), plain.minimumSizeHint().width());
}

namespace {
QStringList g_cutWarnings;
// Messages with the prefix are collected, and every other message is dropped while this handler is
// installed.
void CollectCutWarnings(QtMsgType, const QMessageLogContext &, const QString &Message)
{
    if (Message.startsWith(QLatin1String("window content cut")))
        g_cutWarnings << Message;
}
} // namespace

// A window set smaller than its content (a row of boxes below its layout's minimum, a control placed
// past its edge) says so once its layouts had their turn, once for each size; one whose content fits
// says nothing.
TEST(DesktopGeometry, AWindowCutBelowItsContentSaysSo)
{
    g_cutWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectCutWarnings);
    QWidget window;
    window.setWindowTitle(QStringLiteral("窗口"));
    auto *layout = new QHBoxLayout(&window);
    // SetNoConstraint lets resize go below the layout's minimum, so the 220-wide box can be cut at
    // 150.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto *box = new QLineEdit(&window);
    box->setFixedWidth(220);
    layout->addWidget(box);
    auto *placed = new QLabel(QStringLiteral("x"), &window);
    placed->setGeometry(0, 0, 10, 10);
    window.resize(300, 100);
    // The check waits until the window's HalvexContentCutDue property clears, meaning the
    // scheduled check has run.
    const auto check = [&] { // once the check that it schedules ran
        WarnIfContentCut(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.property("HalvexContentCutDue").toBool(); }));
    };
    window.show();
    check();
    EXPECT_TRUE(g_cutWarnings.isEmpty()) << g_cutWarnings.join(QLatin1Char('\n')).toStdString();

    window.resize(150, 100);
    check();
    // A second check at the same 150 width must not warn again: a warning comes only once for each
    // size.
    check();
    ASSERT_EQ(g_cutWarnings.size(), 1);
    EXPECT_TRUE(g_cutWarnings[0].contains(QStringLiteral("\"窗口\" needs")))
        << g_cutWarnings[0].toStdString();

    box->setFixedWidth(50);
    // The box now fits, but the label ends at 140 + 30 = 170, past 150. The new warning must name
    // QLabel.
    placed->setGeometry(140, 0, 30, 10);
    check();
    ASSERT_EQ(g_cutWarnings.size(), 2);
    EXPECT_TRUE(g_cutWarnings[1].contains(QStringLiteral("QLabel"))) << g_cutWarnings[1].toStdString();
    qInstallMessageHandler(previous);
}

// The placement beside another window runs once the frames are known (at once offscreen), again when
// the other window's size changes meanwhile (its controls showing late), and no more once the other
// window is maximised by its user.
TEST(DesktopGeometry, PlacedAgainWhenTheOtherWindowChangesSizeNotOnceItIsMaximised)
{
    QWidget window, other;
    window.resize(200, 100);
    other.resize(300, 600);
    window.show();
    other.show();
    int placed = 0;
    // Once the frames are known the placement must run once, and run again after the other
    // window's resize to 320.
    PlaceWhenFramed(window, &other, [&] { ++placed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed == 1; }));
    other.resize(320, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed == 2; }));
    other.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isMaximized(); }));
    other.resize(330, 600);
    other.showNormal();
    other.resize(340, 600);
    // The wait gives the placer's ticks time to run. After the maximise, the later resizes and
    // showNormal must not trigger a third placement.
    QTest::qWait(100); // the placer's ticks run meanwhile
    EXPECT_EQ(placed, 2);
}
