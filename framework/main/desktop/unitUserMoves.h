#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Whether a window's moves are the user's. Under X11 the window manager owns the caption and every
// interactive move (a drag by the title bar or with alt, its keyboard move, its window menu's Move): for
// the whole of such a move it holds the pointer or the keyboard grabbed, and it moves its frame step by
// step while it may tell the window only once the move ends (openbox does). Its own moves (showing,
// framing, restoring a window), another program's and this program's placements hold no grab. So a step
// of the frame is the user's when another client holds a grab as the program sees it, and the move Qt
// reports after such steps ends the user's move; a reported move without steps is the user's when a grab
// is held then. Where the platform cannot tell (offscreen), every move counts as the user's, and a move
// after a pause begins a new one.
class HALVEX_MAIN_EXPORT TUserMoves
{
public:
    TUserMoves();
    ~TUserMoves();
    TUserMoves(const TUserMoves &) = delete;
    TUserMoves &operator=(const TUserMoves &) = delete;

    // Step(From, To, Began): the user's move took Window's frame from From to To as the server made the
    // step, before Qt reports it; Began for the first step of a move.
    using TStep = std::function<void(const QRect &From, const QRect &To, bool Began)>;
    void Follow(QWidget &Window, TStep Step);

    // Qt reported Window's move; true when it begins a user's move of its own (no steps came before it).
    bool Moved(const QWidget &Window);
    // The move Qt reported last is the user's.
    bool ByUser() const { return FByUser; }
    // Where the frame stood before the reported move as the user's steps left it (Qt's old place lags
    // behind them); none when no step came.
    std::optional<QPoint> StepsLeftFrameAt() const { return FReportedFrom; }
    void SetPause(int Milliseconds) { FPause = Milliseconds; }

private:
    void FrameMoved(const QWidget &Window, const QPoint &From, const QPoint &To);

    class TFrameWatch;
    std::unique_ptr<TFrameWatch> FWatch;
    TStep FStep;
    QElapsedTimer FLast;
    int FPause = 400;
    bool FByUser = false;
    bool FInUserMove = false;            // the frame's steps of a user's move came, its end not yet reported
    std::optional<QPoint> FStepsAt;      // where those steps left the frame
    std::optional<QPoint> FReportedFrom; // FStepsAt as the last reported move found it
};

// While one lives, the moves of the program's own placement: no user's move on any platform (offscreen,
// where every other move counts as the user's, too).
class HALVEX_MAIN_EXPORT TProgramPlacement
{
public:
    TProgramPlacement() { ++FDepth; }
    ~TProgramPlacement() { --FDepth; }
    TProgramPlacement(const TProgramPlacement &) = delete;
    TProgramPlacement &operator=(const TProgramPlacement &) = delete;
    static bool Active() { return FDepth > 0; }

private:
    static inline int FDepth = 0; // main thread only
};

// Whether an interactive move of the window manager's runs now: another client holds the pointer or the
// keyboard, while this program holds neither (no button held in its windows, no menu open); true where
// the platform cannot tell. The one rule both windows' moves are told by.
HALVEX_MAIN_EXPORT bool UserMovesWindowNow();
