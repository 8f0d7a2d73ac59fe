// The work area window: its menu bar and close buttons, docking, the tool bar mode and the float window.
#include "DesktopFixture.h"

using namespace halvex::test;

// Each case writes UI.SHOWDESTOPMENU, builds a fresh frame and checks the menu bar's left edge. A
// non-negative number is used as the offset. An empty, negative or non-numeric value puts the bar
// at x equal to the frame's width, so it is out of sight. For example, "40" gives x 40 at both
// widths, while "" gives 600 and then 500 once the frame is resized.
TEST_F(Desktop, MenuBarStandsAtTheConfiguredOffset)
{
    TestDatabase db; // the configuration keeps values in the local database
    QMenu menu(QStringLiteral("业务"));
    // Giving the first category a desktop menu index and a menu group gives the bar a menu to
    // carry, so bdcMainMenu is expected to be visible.
    helper.Categories[0]->DesktopMenuIndex = 0;
    helper.Categories[0]->MenuGroup = &menu;
    const THalvexConfigKeyName key = ConfigKeyName("UI.SHOWDESTOPMENU");
    struct Case
    {
        const char *value;
        int left; // -1: out of sight at the frame's right edge
    };
    for (const Case &c : {Case{"40", 40}, Case{"0", 0}, Case{"", -1}, Case{"-3", -1}, Case{"左", -1}}) {
        HalvexSystemConfig->SetGlobalValue(key, QString::fromUtf8(c.value));
        // A new frame in each case reads the value just written, so no case depends on the layout
        // of the one before.
        THalvexDesktopFrame frame;
        frame.resize(600, 400);
        frame.show();
        frame.DoRefresh();
        ASSERT_TRUE(frame.bdcMainMenu->isVisible());
        EXPECT_EQ(frame.barMainMenu->x(), c.left < 0 ? 600 : c.left) << c.value;
        // The bar's position must follow the new width. An out-of-sight bar stays pinned to the
        // right edge, while a numeric offset does not move.
        frame.resize(500, 400);
        EXPECT_EQ(frame.barMainMenu->x(), c.left < 0 ? 500 : c.left) << c.value << " after a resize";
        // The keep-alive checkbox keeps 4 pixels below the bar container whatever the offset,
        // including when the bar is out of sight.
        EXPECT_EQ(frame.cbKeepLive->y(), frame.bdcMainMenu->height() + 4) << "below the bar";
    }
    // Clears the global value so it does not carry over into later tests through
    // HalvexSystemConfig.
    HalvexSystemConfig->SetGlobalValue(key, QString());
}

// The close button follows the current tab, and that tab's caption gets a trailing space. Tabs
// whose caption is on the no-close list, or refused by OnAllowCloseBtnEvent, get no button. A
// click on the button removes the tab only when OnCanClose agrees.
TEST_F(Desktop, CloseButtonSitsOnTheActiveTabUnlessListed)
{
    TcxCloseablePageControl control;
    control.resize(600, 300);
    control.show();
    for (const char *caption : {"甲", "乙", "丙"})
        control.AddSheet(QString::fromUtf8(caption), -1, false);
    control.setCurrentIndex(1);
    EXPECT_EQ(control.CloseButtonTab(), 1);
    // Only the tab carrying the button is padded, which is why tab 0 keeps its bare caption.
    EXPECT_TRUE(control.tabText(1).endsWith(QLatin1Char(' '))) << "room made for the button";
    EXPECT_EQ(control.tabText(0), QStringLiteral("甲"));
    const QRect tab = control.tabBar()->tabRect(1);
    EXPECT_TRUE(tab.contains(control.CloseBtn()->geometry())) << "inside the active tab";

    // The entry is added with surrounding spaces, yet tab 2 is then expected to be unpadded, and
    // the bare caption removes it again. So captions on the list are expected to match after
    // trimming.
    control.AddNoCloseTab(QStringLiteral(" 丙 "));
    control.setCurrentIndex(2);
    EXPECT_EQ(control.CloseButtonTab(), -1);
    EXPECT_EQ(control.tabText(2), QStringLiteral("丙")) << "no padding without a button";
    control.DelNoCloseTab(QStringLiteral("丙"));
    EXPECT_EQ(control.CloseButtonTab(), 2);

    // A refusing handler both withholds the button and puts the current tab's caption onto the
    // no-close list, as the NoCloseList check shows.
    control.OnAllowCloseBtnEvent = [](bool &allow) { allow = false; };
    control.setCurrentIndex(0);
    EXPECT_EQ(control.CloseButtonTab(), -1);
    EXPECT_TRUE(control.NoCloseList().contains(QStringLiteral("甲")));

    control.OnAllowCloseBtnEvent = nullptr;
    // Removes the entry the refusing handler left behind, so tab 0 carries the button again for
    // the click checks.
    control.DelNoCloseTab(QStringLiteral("甲"));
    bool allowClose = false;
    control.OnCanClose = [&](bool &canClose) { canClose = allowClose; };
    // OnCanClose is consulted on each click. While it answers false, all three tabs remain.
    QTest::mouseClick(control.CloseBtn(), Qt::LeftButton);
    EXPECT_EQ(control.count(), 3) << "refused";
    allowClose = true;
    QTest::mouseClick(control.CloseBtn(), Qt::LeftButton);
    EXPECT_EQ(control.count(), 2);
}

// Closing the work-area window asks once. mrNo keeps the window visible and the module's frame
// alive. mrYes closes the window and clears m->Frame.
TEST_F(Desktop, WorkAreaWindowAsksBeforeClosingItsPages)
{
    THalvexModule *m = module("m", atModuleFrame);
    desk().ActiveModule(m->ArrayIndex);
    THalvexDesktopForm *form = desk().DesktopForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quessa工作桌面"));
    EXPECT_TRUE(form->isVisible());
    // The presenter supplies the reply to the close question and records the question it was
    // asked, which the Text check reads.
    ScriptedPresenter presenter;
    presenter.answer(mrNo);
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m->Frame);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("确定关闭所有工作区吗？"));
    presenter.answer(mrYes);
    form->close();
    // The frame is expected to go only after deferred deletions run, so they are flushed before
    // m->Frame is tested.
    flushDeletes();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(m->Frame);
}

// Both windows framed: docking compares and places frame rectangles, so a pair docked by dragging
// counts as attached.
TEST_F(Desktop, WorkAreaWindowDocksBesideTheMainWindow)
{
    THalvexDesktopForm *form = desk().DesktopForm();
    host.window.show();
    form->show();
    // Docking compares frame rectangles. Until the offscreen platform reports real frames,
    // frameGeometry equals geometry and the positions below would be off by the frame size.
    ASSERT_TRUE(processUntil([&] {
        return host.window.frameGeometry() != host.window.geometry() &&
               form->frameGeometry() != form->geometry();
    })) << "the offscreen platform frames its windows";
    // Expected width from UI.BIZFORMWIDTH.
    EXPECT_EQ(form->width(), 680) << "UI.BIZFORMWIDTH; the status panels do not widen it";
    const QRect main = host.window.frameGeometry();
    struct Case
    {
        const char *name;
        int gap;
        QPoint expected;
    };
    // The snap threshold is 10 pixels. With the main frame at x 0 and 800 wide, a gap of 11 gives
    // (811, 300), while a gap of 10 gives (800, main.y()), so the tops are levelled as well.
    const Case cases[] = {
        {"11 pixels away stays", 11, {main.x() + main.width() + 11, 300}},
        {"10 pixels away snaps", 10, {main.x() + main.width(), main.y()}},
    };
    for (const Case &c : cases) {
        // Each case starts 200 pixels away so its result does not depend on where the previous
        // case left the window.
        form->move(main.x() + main.width() + 200, 300);
        // TryAttachMainForm judges the proposed frame rectangle passed in, not the window's
        // current position.
        QRect rect(QPoint(main.x() + main.width() + c.gap, 300), form->frameGeometry().size());
        form->TryAttachMainForm(rect);
        EXPECT_EQ(form->pos(), c.expected) << c.name;
        // pos() and the frame's top-left are both expected to land on the target, since move() on
        // a top-level window places its frame.
        EXPECT_EQ(form->frameGeometry().topLeft(), c.expected) << c.name;
    }
    // A window manager's edge resistance stops a drag flush at the edge but lower: it levels too.
    form->move(main.x() + main.width(), main.y() + 32);
    QRect flush = form->frameGeometry();
    form->TryAttachMainForm(flush);
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(main.x() + main.width(), main.y()))
        << "flush and lower";
    // The drag-docked pair must also count as attached for CalcFormRelativePos, which the
    // main-window resize below relies on.
    EXPECT_EQ(CalcFormRelativePos(form->frameGeometry(), host.window.frameGeometry()), RePosRgAttached)
        << "docked by dragging";

    // Docked beside it, the work-area window goes along when the main window fills the screen.
    ASSERT_TRUE(desk().DesktopFormSizeChangeByMForm());
    EXPECT_EQ(host.window.frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(form->frameGeometry().left(), host.window.frameGeometry().width());
    EXPECT_EQ(form->frameGeometry().right() + 1, QGuiApplication::primaryScreen()->geometry().width());
    // A single pixel of gap breaks the attachment, so no resize follows.
    form->move(form->pos() + QPoint(1, 0));
    EXPECT_FALSE(desk().DesktopFormSizeChangeByMForm()) << "no longer attached";
}

// With mwsTooBarToScreenRight, tool bar mode turns the main window into a narrow, frameless,
// always-on-top tool window at the screen's right edge. It shows rrestore, hides status and saves
// the logo's geometry into logoRect. ToolBarRestore puts the configured frame, flags, visibility
// and logo back. With mwsHideToTray the window hides, or minimises when no tray is available.
TEST_F(Desktop, ToolBarModeAndBackRestoreTheMainWindow)
{
    QWidget &window = host.window;
    auto *sheet = new QWidget(&window);
    sheet->setGeometry(0, 0, 300, 89);
    auto *logo = new QLabel(sheet);
    logo->setGeometry(10, 20, 48, 48);
    auto *tabs = new QTabWidget(&window);
    for (const char *name : {"a", "b", "c"})
        tabs->addTab(new QWidget, QString::fromLatin1(name));
    auto *status = new QWidget(&window);
    auto *restore = new QLabel(&window);
    auto *rrestore = new QLabel(&window);
    restore->hide();
    rrestore->hide();
    QRect logoRect;
    // host.parts names the widgets the desktop rearranges, plus the rectangle where it keeps the
    // logo's old geometry.
    host.parts = {logo, sheet, tabs, status, restore, rrestore, &logoRect};
    TestDatabase db; // the configuration keeps values in the local database
    const THalvexConfigKeyName key = ConfigKeyName("UI.MAINFORMSTATEWHENMAXBIZFORM");
    const QString previous = HalvexSystemConfig->GetGlobalValue(key);
    // Each state is written and then reloaded, so the next mode switch reads it through
    // HalvexSystemConfig.
    const auto setState = [&](TMainFormState State) {
        HalvexSystemConfig->SetGlobalValue(key, QString::number(int(State)));
        HalvexSystemConfig->LoadGlobalConfig();
    };
    setState(mwsTooBarToScreenRight);
    const QRect configured(HalvexSystemConfig->FormInitLeft(), HalvexSystemConfig->FormInitTop(),
                           HalvexSystemConfig->SimpleStyleFWidth(), HalvexSystemConfig->SimpleStyleFHeight());
    window.show();
    SetFrameRect(window, configured);
    ASSERT_TRUE(processUntil([&] { return window.frameGeometry() == configured; }));
    const Qt::WindowFlags flags = window.windowFlags();

    desk().InitiToolBarMode();
    // Width is the tab bar's hint plus 12. For example, a hint of 88 gives a 100-pixel window at x
    // equal to the screen width minus 100, at the configured top.
    const int width = tabs->tabBar()->sizeHint().width() + 12;
    EXPECT_EQ(window.geometry(), QRect(QGuiApplication::primaryScreen()->geometry().width() - width,
                                       HalvexSystemConfig->FormInitTop(), width, 3 * 48 + 89 + 34));
    EXPECT_TRUE(
        window.windowFlags().testFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(rrestore->isVisible());
    EXPECT_FALSE(restore->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(logoRect, QRect(10, 20, 48, 48));
    // In tool bar mode the logo becomes a square 5 pixels narrower than the window, at y 37.
    EXPECT_EQ(logo->geometry(), QRect(0, 37, width - 5, width - 5));

    desk().ToolBarRestore();
    EXPECT_TRUE(processUntil([&] { return window.frameGeometry() == configured; }))
        << "the configured frame rectangle again";
    EXPECT_EQ(window.windowFlags(), flags);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(rrestore->isVisible());
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(logo->geometry(), logoRect);

    setState(mwsHideToTray);
    RecordingTray tray;
    desk().InitiToolBarMode();
    EXPECT_FALSE(window.isVisible()) << "hidden to the tray";
    EXPECT_EQ(window.windowFlags(), flags);
    // Without a tray the window must not vanish, so the mode only minimises it.
    tray.available = false;
    // Brings the window back from the tray-hidden state so the second call starts from a shown
    // window.
    window.showNormal();
    desk().InitiToolBarMode();
    EXPECT_TRUE(window.isVisible() && window.isMinimized()) << "minimised where no tray brings it back";
    // Puts back the value read before the test and reloads it, so later tests see the original
    // state.
    HalvexSystemConfig->SetGlobalValue(key, previous);
    HalvexSystemConfig->LoadGlobalConfig();
}

// ShowControl moves a bar into the shared float window's pnlFloadt at the given position. Floating
// another bar first returns the previous one to its parent, at its old layout index. HideControl
// returns the current bar, and ShowLastFloatControl floats it again at its last position.
TEST_F(Desktop, FloatWindowGivesTheBarBack)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *first = new QWidget;
    auto *second = new QWidget;
    layout->addWidget(first);
    QWidget otherPage;
    // second has a parent but no layout, so its return is checked by parent alone.
    second->setParent(&otherPage);
    THalvexFloatControlForm::ShowControl(first, 10, 20);
    THalvexFloatControlForm *window = THalvexFloatControlForm::Instance();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(first->parentWidget(), window->pnlFloadt);
    EXPECT_EQ(window->pos(), QPoint(10, 20));

    THalvexFloatControlForm::ShowControl(second, 30, 40);
    EXPECT_EQ(first->parentWidget(), &page) << "the first bar went home";
    // The first bar goes back into the same layout slot, not only to the same parent.
    EXPECT_EQ(layout->indexOf(first), 0);
    EXPECT_EQ(second->parentWidget(), window->pnlFloadt);

    THalvexFloatControlForm::HideControl();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(second->parentWidget(), &otherPage);
    THalvexFloatControlForm::ShowLastFloatControl();
    EXPECT_EQ(second->parentWidget(), window->pnlFloadt);
    // The window reopens at the position given with second, not the first bar's (10, 20).
    EXPECT_EQ(window->pos(), QPoint(30, 40));
    // Leaves second back in otherPage and the shared window hidden before the local pages go out
    // of scope.
    THalvexFloatControlForm::HideControl();
}
