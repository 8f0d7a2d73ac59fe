#include "platform/qt/HalvexX11Moves.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace halvex::x11 {

namespace {

xcb_connection_t *programConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t *X)
{
    return xcb_setup_roots_iterator(xcb_get_setup(X)).data->root;
}

// A connection of its own for the grab probe: a grab tried on the program's connection would take over a
// grab of the program's own (an open menu's) instead of failing on it.
xcb_connection_t *probeConnection()
{
    static xcb_connection_t *probe = [] {
        xcb_connection_t *x = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            return static_cast<xcb_connection_t *>(nullptr);
        }
        return x;
    }();
    return probe;
}

// Status of a grab tried and let go at once: whether someone else holds it.
bool heldByOther(uint8_t Status)
{
    return Status == XCB_GRAB_STATUS_ALREADY_GRABBED || Status == XCB_GRAB_STATUS_FROZEN;
}

// Waits until the server let the probe's grabs go: held on, they would fail the window manager's own grab
// (a key binding pressed at that moment).
void letGo(xcb_connection_t *X)
{
    std::free(xcb_get_input_focus_reply(X, xcb_get_input_focus(X), nullptr));
}

} // namespace

std::optional<bool> otherClientGrabs()
{
    if (!programConnection())
        return std::nullopt;
    xcb_connection_t *x = probeConnection();
    if (!x)
        return std::nullopt;
    const xcb_window_t root = rootOf(x);
    xcb_grab_pointer_reply_t *pointer =
        xcb_grab_pointer_reply(x,
                               xcb_grab_pointer(x, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                               nullptr);
    const bool pointerHeld = pointer && heldByOther(pointer->status);
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_pointer(x, XCB_CURRENT_TIME);
    std::free(pointer);
    if (pointerHeld)
        return true;
    letGo(x);
    xcb_grab_keyboard_reply_t *keyboard = xcb_grab_keyboard_reply(
        x, xcb_grab_keyboard(x, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool keyboardHeld = keyboard && heldByOther(keyboard->status);
    if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
    std::free(keyboard);
    letGo(x);
    return keyboardHeld;
}

// Watches the structure of the frame window (the window's ancestor right below the root) on the program's
// own connection; the window manager's own selection on it is not touched, each client has its own.
class FrameMoves::Filter : public QAbstractNativeEventFilter
{
public:
    explicit Filter(std::function<void(const QPoint &, const QPoint &)> Moved) : m_moved(std::move(Moved)) {}

    void watch(xcb_window_t Window)
    {
        xcb_connection_t *x = programConnection();
        m_window = Window;
        m_frame = XCB_NONE;
        if (!x || !Window)
            return;
        const xcb_window_t root = rootOf(x);
        xcb_window_t current = Window;
        for (;;) {
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x, xcb_query_tree(x, current), nullptr);
            if (!tree)
                return;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root || parent == XCB_NONE)
                break;
            current = parent;
        }
        m_frame = current;
        if (m_frame != m_window) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(x, m_frame, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(x); // the frame's next move may come before Qt sends its requests
        }
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, m_frame), nullptr);
        if (geometry)
            m_at = QPoint(geometry->x, geometry->y);
        std::free(geometry);
    }

    bool nativeEventFilter(const QByteArray &Type, void *Message, qintptr *) override
    {
        if (Type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(Message);
        const bool sent = event->response_type & 0x80;
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            // A frame of the window manager's is moved by the server; a window left unframed is also told
            // by the window manager (a sent event) where it stands.
            if (m_frame != XCB_NONE && notify->window == m_frame && notify->event == m_frame &&
                (!sent || m_frame == m_window))
                moved(QPoint(notify->x, notify->y));
            break;
        }
        case XCB_REPARENT_NOTIFY:
            if (!sent && reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == m_window)
                watch(m_window);
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == m_frame)
                m_frame = XCB_NONE;
            break;
        default:
            break;
        }
        return false;
    }

private:
    void moved(const QPoint &To)
    {
        if (To == m_at)
            return;
        const QPoint from = m_at;
        m_at = To;
        m_moved(from, To);
    }

    std::function<void(const QPoint &, const QPoint &)> m_moved;
    xcb_window_t m_window = XCB_NONE;
    xcb_window_t m_frame = XCB_NONE;
    QPoint m_at;
};

FrameMoves::FrameMoves(std::function<void(const QPoint &, const QPoint &)> Moved)
    : m_filter(std::make_unique<Filter>(std::move(Moved)))
{
    if (programConnection())
        QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
}

FrameMoves::~FrameMoves()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
}

void FrameMoves::watch(WId Window)
{
    m_filter->watch(xcb_window_t(Window));
}

} // namespace halvex::x11
