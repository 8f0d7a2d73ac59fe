#pragma once

#include "framework/main/HalvexMainExport.h"
#include "framework/main/desktop/unitUserMoves.h"
#include "framework/main/formMainLogic.h"

#include <QObject>
#include <QRect>
#include <optional>

class QTimer;
class QWidget;
class IHalvexMainFormSide;

// The main window at the screen's edges: after each move the docking beside the work-area window
// and the clamp that hides it at an edge, the 20 ms watch of the cursor that slides it out and
// back, and where a new drag begins (it may snap to the work-area window again).
class HALVEX_MAIN_EXPORT THalvexMainFormEdge : public QObject
{
    Q_OBJECT
public:
    explicit THalvexMainFormEdge(IHalvexMainFormSide &Side);
    // Follows the window's moves and runs the cursor watch.
    void Watch();
    // The 20 ms cursor watch (TimerCheckMousePos) runs while the window hides at an edge.
    bool Watching() const;
    void StopWatch();

    // The window moved to Rect from From (its frame before the move, when known).
    void DoWMMoving(QRect &Rect, const std::optional<QRect> &From = std::nullopt);
    void TryMoveOutScreen(QRect &Rect);
    void TimerCheckMousePosTimer();
    void SetEdgeHide(Qt::Edges Anchors);
    Qt::Edges HideFromScrnAnchors() const { return FHideFromScrnAnchors; }
    // The window was just called from the tray: the watch brings it back from its edge.
    void SetShowByTray() { FIsShowByTray = true; }
    // The layout's change event while the main content shows.
    void LayoutChanging(THalvexLayout &Layout);
    // Logout stops the watch and forgets the edge; an aborted logout puts both back.
    struct TSuspended
    {
        Qt::Edges Anchors;
        bool Watching = false;
    };
    TSuspended Suspend();
    void Resume(const TSuspended &Before);
    // Moves further apart than this begin a new drag.
    void SetDragPause(int Milliseconds) { FMoves.SetPause(Milliseconds); }

signals:
    // The layout became the tool bar (the restore image then has its say).
    void ToolBarLayoutChosen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Moved(const QPoint &Delta);
    void Stepped(const QRect &From, const QRect &To, bool Began);
    void NewDrag();

    QWidget &F;
    IHalvexMainFormSide &FSide;
    QTimer *FTimerCheckMousePos;
    Qt::Edges FHideFromScrnAnchors;
    bool FEdgeSlidOut = false; // slid out behind the edge, 2 pixels showing
    bool FIsShowByTray = false;
    // A drag is a run of moves; a move after a pause begins a new one. Under X11 the window manager
    // owns the caption, so no press on it reaches the window.
    TUserMoves FMoves;
};
