#pragma once

#include "platform/qt/PlatformQtExport.h"

#include <QMargins>
#include <QPoint>
#include <QtGui/qwindowdefs.h>
#include <functional>
#include <optional>

// What the window code asks the X server about its own top-level windows, so that no window code talks
// X11 itself. Every question answers nothing where the program runs on another platform (offscreen).
// Main thread only.
namespace halvex::x11 {

// Whether the program talks to an X server.
HALVEX_PLATFORM_QT_EXPORT bool available();

// The frame's margins the window manager states on the window (_NET_FRAME_EXTENTS); none where it states
// none.
HALVEX_PLATFORM_QT_EXPORT std::optional<QMargins> frameExtents(WId Window);

// Where the server holds the window, relative to the root; none where it cannot tell.
HALVEX_PLATFORM_QT_EXPORT std::optional<QPoint> serverPosition(WId Window);

// The pointer as the server knows it now: where it stands, relative to the root, and whether a mouse button
// (1 to 3) is held; none where the server does not answer or off X11.
struct PointerState
{
    QPoint Position;
    bool ButtonHeld = false;
};
HALVEX_PLATFORM_QT_EXPORT std::optional<PointerState> pointer();

// Runs hide (which unmaps the window) and waits, without user input, until the window manager let the
// window go: after the window's own unmap it reparents the window or drops a property of it. True once
// that was seen, the window's states (_NET_WM_STATE) then dropped, so the next show maps it in the states
// the program asks for; false after BoundMs (no window manager) or off X11 (hide then runs alone).
HALVEX_PLATFORM_QT_EXPORT bool hideUntilWithdrawn(WId Window, const std::function<void()> &Hide,
                                                  int BoundMs = 2000);

} // namespace halvex::x11
