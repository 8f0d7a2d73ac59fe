#include "framework/main/desktop/unitUserMoves.h"
#include "framework/main/desktop/unitDesktopGeometry.h"

#include "platform/qt/HalvexX11.h"

#include <QWidget>
#include <optional>

bool PointerDragsWindow(const QWidget &Window)
{
    if (!halvex::x11::available())
        return true;
    const std::optional<halvex::x11::PointerState> pointer = halvex::x11::pointer();
    if (!pointer)
        return false;
    const QRect frame = FrameRect(Window);
    const QRect caption(frame.left(), frame.top(), frame.width(), FrameMargins(Window).top());
    return pointer->ButtonHeld || caption.contains(pointer->Position);
}

bool TUserMoves::Moved(const QWidget &Window)
{
    const bool fresh = !FLast.isValid() || FLast.elapsed() > FPause;
    FLast.restart();
    if (fresh)
        FByUser = false;
    // The button may be let go before the run's moves reach the program.
    if (TProgramPlacement::Active())
        FByUser = false;
    else
        FByUser = FByUser || PointerDragsWindow(Window);
    return fresh;
}
