#include "platform/qt/HalvexX11.h"

#include <QAbstractNativeEventFilter>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace halvex::x11 {

namespace {

// The program's connection to the X server; null on another platform.
xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A reply of the X server, freed with it.
struct FreeReply
{
    void operator()(void *Reply) const { std::free(Reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Sees the window manager let a hidden window go: after the window's own unmap (what came before it
// belongs to earlier mappings), it reparents the window to the root or drops its state properties.
class WithdrawalWatch : public QAbstractNativeEventFilter
{
public:
    WithdrawalWatch(WId Window, QEventLoop &Loop) : m_window(xcb_window_t(Window)), m_loop(Loop) {}
    bool nativeEventFilter(const QByteArray &Type, void *Message, qintptr *) override
    {
        if (Type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(Message);
        switch (event->response_type) { // sent events (high bit set) are not the server's
        case XCB_UNMAP_NOTIFY:
            m_unmapped |= reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == m_window;
            break;
        case XCB_REPARENT_NOTIFY:
            if (m_unmapped &&
                reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == m_window)
                withdrawn();
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (m_unmapped && notify->window == m_window && notify->state == XCB_PROPERTY_DELETE)
                withdrawn();
            break;
        }
        default:
            break;
        }
        return false;
    }

    bool seen() const { return m_withdrawn; }

private:
    void withdrawn()
    {
        m_withdrawn = true;
        m_loop.quit();
    }

    xcb_window_t m_window;
    QEventLoop &m_loop;
    bool m_unmapped = false;
    bool m_withdrawn = false;
};

// Keeps a native event filter installed for exactly its own lifetime, also when the call it wraps throws.
class FilterInstalled
{
public:
    explicit FilterInstalled(QAbstractNativeEventFilter &Filter) : m_filter(Filter)
    {
        QCoreApplication::instance()->installNativeEventFilter(&m_filter);
    }
    ~FilterInstalled() { QCoreApplication::instance()->removeNativeEventFilter(&m_filter); }
    FilterInstalled(const FilterInstalled &) = delete;
    FilterInstalled &operator=(const FilterInstalled &) = delete;

private:
    QAbstractNativeEventFilter &m_filter;
};

} // namespace

bool available()
{
    return connection() != nullptr;
}

std::optional<QMargins> frameExtents(WId Window)
{
    xcb_connection_t *x = connection();
    if (!x || !Window)
        return std::nullopt;
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof kName - 1, kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        x, xcb_get_property(x, 0, xcb_window_t(Window), atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) != 16)
        return std::nullopt;
    const auto *edges = static_cast<const quint32 *>(xcb_get_property_value(property.get()));
    return QMargins(int(edges[0]), int(edges[2]), int(edges[1]), int(edges[3])); // left, right, top, bottom
}

std::optional<QPoint> serverPosition(WId Window)
{
    xcb_connection_t *x = connection();
    if (!x || !Window)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        x, xcb_translate_coordinates(x, xcb_window_t(Window), root, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

std::optional<PointerState> pointer()
{
    xcb_connection_t *x = connection();
    if (!x)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(x, xcb_query_pointer(x, root), nullptr));
    if (!reply)
        return std::nullopt;
    constexpr uint16_t buttons =
        XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    return PointerState{QPoint(reply->root_x, reply->root_y), (reply->mask & buttons) != 0};
}

bool hideUntilWithdrawn(WId Window, const std::function<void()> &Hide, int BoundMs)
{
    xcb_connection_t *x = connection();
    if (!x || !Window) {
        Hide();
        return false;
    }
    QEventLoop loop;
    WithdrawalWatch watch(Window, loop);
    const FilterInstalled installed(watch);
    QTimer::singleShot(BoundMs, &loop, &QEventLoop::quit); // no window manager
    Hide();
    if (!watch.seen())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!watch.seen())
        return false;
    // The states of the last mapping go with it. A window manager drops them only after it reparented
    // the window, and Qt adds the states it finds on a window it maps to those it asks for.
    static constexpr char kState[] = "_NET_WM_STATE";
    const Reply<xcb_intern_atom_reply_t> state(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof kState - 1, kState), nullptr));
    if (state && state->atom != XCB_ATOM_NONE)
        xcb_delete_property(x, xcb_window_t(Window), state->atom);
    return true;
}

} // namespace halvex::x11
