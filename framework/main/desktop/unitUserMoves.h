#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QElapsedTimer>

class QWidget;

// Whether a window's moves are the user's drag. Under X11 the window manager owns the caption: a
// drag reaches the program only as moves (openbox reports one, once the button is let go), and so do
// the window manager's own moves as it shows, frames or restores a window and the program's own
// placements. A run of moves is the user's when at one of them a mouse button is held or the pointer
// stands on the window's title bar, where a drag leaves it. Where the platform cannot tell
// (offscreen), every move counts as the user's.
class HALVEX_MAIN_EXPORT TUserMoves
{
public:
    // Window moved; true when the move begins a new run (moves further apart than the pause).
    bool Moved(const QWidget &Window);
    // The current run is a drag of the user's.
    bool ByUser() const { return FByUser; }
    void SetPause(int Milliseconds) { FPause = Milliseconds; }

private:
    QElapsedTimer FLast;
    int FPause = 400;
    bool FByUser = false;
};

// While one lives, the moves of the program's own placement: no drag on any platform (offscreen, where
// every other move counts as the user's, too).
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

// A mouse button is held now, or the pointer stands on Window's title bar (the top margin of its frame),
// as the display server knows it; true where the platform cannot tell.
HALVEX_MAIN_EXPORT bool PointerDragsWindow(const QWidget &Window);
