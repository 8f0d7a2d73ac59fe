#include "framework/main/desktop/unitUserMoves.h"
#include "framework/main/desktop/unitDesktopGeometry.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

bool PointerDragsWindow(const QWidget &Window)
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr), &std::free);
    constexpr uint16_t buttons =
        XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    if (!reply)
        return false;
    const QRect frame = FrameRect(Window);
    const QRect caption(frame.left(), frame.top(), frame.width(), FrameMargins(Window).top());
    return (reply->mask & buttons) || caption.contains(reply->root_x, reply->root_y);
}

bool TUserMoves::Moved(const QWidget &Window)
{
    const bool fresh = !FLast.isValid() || FLast.elapsed() > FPause;
    FLast.restart();
    if (fresh)
        FByUser = false;
    // The button may be let go before the run's moves reach the program.
    FByUser = FByUser || PointerDragsWindow(Window);
    return fresh;
}
