#include "framework/main/window/formMainEdge.h"
#include "framework/main/window/formMainSide.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/desktop/unitDesktopGeometry.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/desktop/unitUserMoves.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>

namespace {
int PrimaryScreenWidth()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}

// Without a task-bar button, as the work area's tool-bar mode does it. Changing the flag hides
// a window, so a visible one is shown again.
void SetTaskBarButton(QWidget &Window, bool Shown)
{
    if (Window.windowFlags().testFlag(Qt::Tool) != Shown)
        return;
    const bool visible = Window.isVisible();
    Window.setWindowFlag(Qt::Tool, !Shown);
    if (visible)
        Window.show();
}
} // namespace

THalvexMainFormEdge::THalvexMainFormEdge(IHalvexMainFormSide &Side)
    : QObject(&Side.Window()), F(Side.Window()), FSide(Side), FTimerCheckMousePos(new QTimer(this))
{
    FTimerCheckMousePos->setObjectName(QStringLiteral("TimerCheckMousePos"));
    FTimerCheckMousePos->setInterval(20);
}

bool THalvexMainFormEdge::Watching() const
{
    return FTimerCheckMousePos->isActive();
}

void THalvexMainFormEdge::StopWatch()
{
    FTimerCheckMousePos->stop();
}

void THalvexMainFormEdge::Watch()
{
    F.installEventFilter(this);
    FMoves.Follow(F, [this](const QRect &From, const QRect &To, bool Began) { Stepped(From, To, Began); });
    connect(FTimerCheckMousePos, &QTimer::timeout, this,
            [this] { HalvexGuard(&F, [this] { TimerCheckMousePosTimer(); }); });
}

bool THalvexMainFormEdge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &F && event->type() == QEvent::Move) {
        const auto *move = static_cast<QMoveEvent *>(event);
        Moved(move->pos() - move->oldPos());
    } else if (watched == &F && event->type() == QEvent::NonClientAreaMouseButtonPress) {
        NewDrag(); // where the platform reports a press on the caption
    } else if (watched == &F && event->type() == QEvent::WindowStateChange && event->spontaneous() &&
               F.isMinimized() &&
               !(static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized)) {
        // The window manager's minimise button is the minimise command: a work-area window that
        // fills the screen with this one takes the whole screen.
        if (THalvexDesktopManager *manager = FSide.CurrentDesktopManager(); manager && FSide.IsMainWindow())
            HalvexGuard(&F, [manager] { manager->MaximateDesktopForm(); });
    }
    return QObject::eventFilter(watched, event);
}

// Qt reports a move once it happened: docking and the edge clamp then correct the place. A window
// slid out behind the edge is where the watch put it.
void THalvexMainFormEdge::Moved(const QPoint &Delta)
{
    if (FMoves.Moved(F))
        NewDrag();
    // Only the user's drag docks or hides the window: the window manager's moves as it shows the
    // window (or flies a minimised one's frame to its icon) and the program's own placements do not.
    if (!FMoves.ByUser() || !FSide.IsMainWindow() || FEdgeSlidOut || !F.isVisible() || F.isMaximized() ||
        F.isMinimized())
        return;
    HalvexGuard(&F, [&] {
        QRect rect = FrameRect(F);
        const std::optional<QPoint> stepped = FMoves.StepsLeftFrameAt();
        DoWMMoving(rect, stepped ? QRect(*stepped, rect.size()) : rect.translated(-Delta));
    });
}

// A step of the user's move as the window manager makes it, before it reports the move: the attached work
// area follows every step. Snaps and the edge clamp wait for the report, since the window manager puts the
// window where the move leaves it.
void THalvexMainFormEdge::Stepped(const QRect &From, const QRect &To, bool Began)
{
    if (Began)
        NewDrag();
    if (!FSide.IsMainWindow() || FEdgeSlidOut || !F.isVisible() || F.isMaximized() || F.isMinimized() ||
        !HalvexSystemConfig || !HalvexSystemConfig->LayoutMagnetic())
        return;
    if (THalvexDesktopManager *manager = FSide.CurrentDesktopManager())
        HalvexGuard(&F, [&] { manager->FollowMainFormStep(From, To); });
}

// A new drag may snap to the work-area window again; until then the pair moves together.
void THalvexMainFormEdge::NewDrag()
{
    if (THalvexDesktopManager *manager = FSide.CurrentDesktopManager())
        manager->SetIsAutoMagneticOnMoving(false);
}

void THalvexMainFormEdge::DoWMMoving(QRect &Rect, const std::optional<QRect> &From)
{
    const bool magnetic = HalvexSystemConfig && HalvexSystemConfig->LayoutMagnetic();
    const bool hide = HalvexSystemConfig && HalvexSystemConfig->LayoutHideFromScrn();
    bool attached = false;
    if (THalvexDesktopManager *manager = FSide.CurrentDesktopManager(); magnetic && manager)
        attached = manager->TryAttachDesktopForm(Rect, From);
    if (!attached && hide)
        TryMoveOutScreen(Rect);
    if (!hide && FTimerCheckMousePos->isActive()) {
        FTimerCheckMousePos->stop();
        FHideFromScrnAnchors = {};
    }
}

void THalvexMainFormEdge::TryMoveOutScreen(QRect &Rect)
{
    const TMoveOutScreenPlan plan = ::TryMoveOutScreen(Rect, PrimaryScreenWidth());
    Rect = plan.Rect;
    if (plan.Rect.topLeft() != FrameRect(F).topLeft())
        F.move(plan.Rect.topLeft());
    SetEdgeHide(plan.Anchors);
}

void THalvexMainFormEdge::SetEdgeHide(Qt::Edges Anchors)
{
    FHideFromScrnAnchors = Anchors;
    if (Anchors)
        FTimerCheckMousePos->start();
    else
        FTimerCheckMousePos->stop();
}

void THalvexMainFormEdge::TimerCheckMousePosTimer()
{
    if (F.isMaximized())
        return;
    const int screenWidth = PrimaryScreenWidth();
    // Changing the task-bar flag makes the window again, and its frame may change with it; the
    // place is therefore checked on every tick and corrected when it is off.
    const auto moveTo = [this](const QPoint &Place) {
        if (F.pos() != Place)
            F.move(Place);
    };
    if (FIsShowByTray || CursorOverWindow(FrameRect(F), QCursor::pos())) {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != &F)
            return;
        const bool wasOut = FEdgeSlidOut;
        if (wasOut)
            SetTaskBarButton(F, true);
        FEdgeSlidOut = false;
        moveTo(EdgeShownPos(FrameRect(F), FHideFromScrnAnchors, screenWidth));
        if (FIsShowByTray) {
            FIsShowByTray = false;
            FTimerCheckMousePos->stop();
            FHideFromScrnAnchors = {};
        }
        if (!wasOut)
            return;
        F.show();
        F.raise();
        F.activateWindow();
    } else if (FHideFromScrnAnchors) {
        if (!FEdgeSlidOut) {
            FEdgeSlidOut = true;
            SetTaskBarButton(F, false);
        }
        moveTo(EdgeHiddenPos(FrameRect(F), FHideFromScrnAnchors, screenWidth));
    }
}

void THalvexMainFormEdge::LayoutChanging(THalvexLayout &Layout)
{
    if (HalvexSystemConfig &&
        LayoutChangingRestores(Layout.LayoutType() == LayDeskTop, FrameRect(F), PrimaryScreenWidth()))
        SetFrameRect(F, QRect(HalvexSystemConfig->FormInitLeft(), HalvexSystemConfig->FormInitTop(),
                              HalvexSystemConfig->SimpleStyleFWidth(),
                              HalvexSystemConfig->SimpleStyleFHeight()));
    if (Layout.LayoutType() == LayToolBar)
        emit ToolBarLayoutChosen();
}

THalvexMainFormEdge::TSuspended THalvexMainFormEdge::Suspend()
{
    const TSuspended before{FHideFromScrnAnchors, FTimerCheckMousePos->isActive()};
    FHideFromScrnAnchors = {};
    FTimerCheckMousePos->stop();
    return before;
}

void THalvexMainFormEdge::Resume(const TSuspended &Before)
{
    FHideFromScrnAnchors = Before.Anchors;
    if (Before.Watching)
        FTimerCheckMousePos->start();
}
