#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QElapsedTimer>

// Whether a window's moves are the user's drag. Under X11 the window manager owns the caption: a
// drag reaches the program only as moves, and so do the window manager's own moves as it shows,
// frames or restores a window and the program's own placements. Only a move made with a mouse
// button held, or later in the same run of moves, is the user's. Where the platform cannot tell
// (offscreen), every move counts as the user's.
class HALVEX_MAIN_EXPORT TUserMoves
{
public:
    // A move happened; true when it begins a new run (moves further apart than the pause).
    bool Moved();
    // The current run is a drag of the user's.
    bool ByUser() const { return FByUser; }
    void SetPause(int Milliseconds) { FPause = Milliseconds; }

private:
    QElapsedTimer FLast;
    int FPause = 400;
    bool FByUser = false;
};

// A mouse button is held now, as the display server knows it; true where the platform cannot tell.
HALVEX_MAIN_EXPORT bool PointerButtonHeld();
