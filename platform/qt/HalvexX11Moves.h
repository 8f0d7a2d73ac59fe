#pragma once

#include "platform/qt/PlatformQtExport.h"

#include <QPoint>
#include <QtGui/qwindowdefs.h>
#include <functional>
#include <memory>
#include <optional>

// How the window code tells a user's move of its windows under X11, where the window manager moves them:
// the window manager holds the pointer or the keyboard for the whole of an interactive move, and it moves
// its frame around the window step by step while it may tell the window only once the move ends.
// Main thread only.
namespace halvex::x11 {

// Whether another client holds the pointer or the keyboard grabbed now, as a window manager does during a
// drag by the title bar or with a modifier, its keyboard move and its window menu's Move. Asked by trying
// to grab each on a connection of its own (let go at once), so that this program's own grabs count too;
// none off X11.
HALVEX_PLATFORM_QT_EXPORT std::optional<bool> otherClientGrabs();

// Reports each move of the window manager's frame around a top-level window as the server makes it.
class HALVEX_PLATFORM_QT_EXPORT FrameMoves
{
public:
    // Moved(From, To): the frame's top-left before and after the move, relative to the root.
    explicit FrameMoves(std::function<void(const QPoint &, const QPoint &)> Moved);
    ~FrameMoves();
    FrameMoves(const FrameMoves &) = delete;
    FrameMoves &operator=(const FrameMoves &) = delete;
    // Follows the frame around Window, found anew on each call and when the window is reparented; nothing
    // off X11.
    void watch(WId Window);

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace halvex::x11
