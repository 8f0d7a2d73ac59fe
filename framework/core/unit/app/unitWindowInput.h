#pragma once

// Window input for the message layer: the Qt input of windows watched by handle (close, right
// button, keys) reaches the application message hook as message records (WM_CLOSE,
// WM_RBUTTONDOWN/UP, WM_KEYDOWN/UP); when the hook handles one, the Qt event is swallowed (a close
// is refused). Widget code, so it lives here and not in the platform layer's message unit.

#include "HalvexCoreExport.h"
#include "platform/qt/HalvexMessages.h"

namespace halvex::msg {

// True when child is a child window of parent at any depth (a separate top-level window that
// parent owns is not a child).
HALVEX_CORE_EXPORT bool IsChild(HalvexHandle parent, HalvexHandle child);

// Reports the Qt input of this window and its child widgets to the hook (or stops doing so).
// Watching is counted: each watch needs its own unwatch. Main thread only.
HALVEX_CORE_EXPORT void WatchWindowInput(HalvexHandle window, bool watch);

} // namespace halvex::msg
