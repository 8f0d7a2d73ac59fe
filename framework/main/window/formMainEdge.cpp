#include "framework/main/window/formMain.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/desktop/unitDesktopGeometry.h"
#include "framework/main/desktop/unitDesktopManager.h"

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

void THalvexMainForm::moveEvent(QMoveEvent *event)
{
    THalvexCustomForm::moveEvent(event);
    // Qt reports a move once it happened: docking and the edge clamp then correct the place. A
    // window slid out behind the edge is where the watch put it.
    if (!FIsMainWindow || FEdgeSlidOut || !isVisible() || isMaximized())
        return;
    HalvexGuard(this, [this] {
        QRect rect = FrameRect(*this);
        DoWMMoving(rect);
    });
}

void THalvexMainForm::DoWMMoving(QRect &Rect)
{
    const bool magnetic = HalvexSystemConfig && HalvexSystemConfig->LayoutMagnetic();
    const bool hide = HalvexSystemConfig && HalvexSystemConfig->LayoutHideFromScrn();
    bool attached = false;
    if (magnetic && FDesktopManager)
        attached = FDesktopManager->TryAttachDesktopForm(Rect);
    if (!attached && hide)
        TryMoveOutScreen(Rect);
    if (!hide && TimerCheckMousePos->isActive()) {
        TimerCheckMousePos->stop();
        FHideFromScrnAnchors = {};
    }
}

void THalvexMainForm::TryMoveOutScreen(QRect &Rect)
{
    const TMoveOutScreenPlan plan = ::TryMoveOutScreen(Rect, PrimaryScreenWidth());
    Rect = plan.Rect;
    if (plan.Rect.topLeft() != FrameRect(*this).topLeft())
        move(plan.Rect.topLeft());
    SetEdgeHide(plan.Anchors);
}

void THalvexMainForm::SetEdgeHide(Qt::Edges Anchors)
{
    FHideFromScrnAnchors = Anchors;
    if (Anchors)
        TimerCheckMousePos->start();
    else
        TimerCheckMousePos->stop();
}

void THalvexMainForm::TimerCheckMousePosTimer()
{
    if (isMaximized())
        return;
    const int screenWidth = PrimaryScreenWidth();
    // Changing the task-bar flag makes the window again, and its frame may change with it; the
    // place is therefore checked on every tick and corrected when it is off.
    const auto moveTo = [this](const QPoint &Place) {
        if (pos() != Place)
            move(Place);
    };
    if (FIsShowByTray || CursorOverWindow(FrameRect(*this), QCursor::pos())) {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != this)
            return;
        const bool wasOut = FEdgeSlidOut;
        if (wasOut)
            SetTaskBarButton(*this, true);
        FEdgeSlidOut = false;
        moveTo(EdgeShownPos(FrameRect(*this), FHideFromScrnAnchors, screenWidth));
        if (FIsShowByTray) {
            FIsShowByTray = false;
            TimerCheckMousePos->stop();
            FHideFromScrnAnchors = {};
        }
        if (!wasOut)
            return;
        show();
        raise();
        activateWindow();
    } else if (FHideFromScrnAnchors) {
        if (!FEdgeSlidOut) {
            FEdgeSlidOut = true;
            SetTaskBarButton(*this, false);
        }
        moveTo(EdgeHiddenPos(FrameRect(*this), FHideFromScrnAnchors, screenWidth));
    }
}

void THalvexMainForm::LayoutChanging(THalvexLayout &Layout)
{
    if (HalvexSystemConfig &&
        LayoutChangingRestores(Layout.LayoutType() == LayDeskTop, FrameRect(*this), PrimaryScreenWidth()))
        SetFrameRect(*this, QRect(HalvexSystemConfig->FormInitLeft(), HalvexSystemConfig->FormInitTop(),
                                  HalvexSystemConfig->SimpleStyleFWidth(),
                                  HalvexSystemConfig->SimpleStyleFHeight()));
    if (ImgRestore->isVisible() && Layout.LayoutType() == LayToolBar)
        ImgRestoreClick();
}
