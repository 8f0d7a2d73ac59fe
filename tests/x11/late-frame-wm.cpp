// A small window manager that frames a window in two steps, as openbox does, but leaves the new frame
// at 1x1 for a while before it sizes it: a program that reads its frame in between reads margins no
// frame has. Usage: halvex_late_frame_wm <delay in ms>; prints "ready" once it manages the screen.
//
// Only what the X11 test needs: frames with a title bar and borders, _NET_FRAME_EXTENTS,
// _NET_CLIENT_LIST, _NET_SUPPORTING_WM_CHECK and ICCCM configure handling. No focus rules, no
// minimising (every window shows), no key bindings.
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Frame margins in pixels: the client sits kLeft across and kTop down inside its frame, and the
// frame is kLeft+kRight wider and kTop+kBottom taller than the client; the same four values go
// into _NET_FRAME_EXTENTS in left, right, top, bottom order.
constexpr int kLeft = 2, kRight = 2, kTop = 20, kBottom = 4;
// NormalState in ICCCM's WM_STATE, written with no icon window.
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kGravityMask = 1U << 9; // PWinGravity in WM_NORMAL_HINTS' flags
// StaticGravity in ICCCM's win_gravity numbering: a client with it names where the client itself
// stands, not its frame, so the frame goes kLeft and kTop above and to the left of that point.
constexpr std::uint32_t kStaticGravity = 10;

// xcb allocates replies with malloc; TReply owns one and frees it with std::free when it leaves
// scope, early returns included.
struct TFree
{
    void operator()(void *P) const { std::free(P); }
};
template <class T> using TReply = std::unique_ptr<T, TFree>;

// One managed client, held in FClients under the client window.
struct TClient
{
    // The frame wrapping the client: made in Manage, destroyed in Unmanage.
    xcb_window_t Frame = XCB_WINDOW_NONE;
    // Example: a static-gravity client asking for 100,50 gets X 98 and Y 30.
    int X = 0, Y = 0, Width = 1, Height = 1; // the frame's place, the client's size
    // False until SizeDueFrames gives the frame its full size; while false, Configure only resizes
    // the client and the frame stays 1x1.
    bool Sized = false;
    // When the frame gets its size: the time of Manage plus the delay.
    Clock::time_point Due;
};

// Holds substructure redirect on the root, so map and configure requests come here: a map frames
// the window at 1x1, a configure is stored and applied to the frame once it is sized, and unmaps,
// destroys and state changes are taken from notifications. Start must succeed before Run.
class TWindowManager
{
public:
    // Takes the connection's first screen; main keeps the connection and disconnects it after Run
    // returns.
    TWindowManager(xcb_connection_t *C, int DelayMs) : FC(C), FDelay(std::chrono::milliseconds(DelayMs))
    {
        FScreen = xcb_setup_roots_iterator(xcb_get_setup(FC)).data;
        FRoot = FScreen->root;
    }

    bool Start()
    {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Only one client may select substructure redirect on the root, so an error on this
        // checked request means another window manager has it.
        if (TReply<xcb_generic_error_t> error{xcb_request_check(
                FC, xcb_change_window_attributes_checked(FC, FRoot, XCB_CW_EVENT_MASK, &mask))}) {
            std::fprintf(stderr, "another window manager runs\n");
            return false;
        }
        // EWMH check window: an input-only window that names itself in _NET_SUPPORTING_WM_CHECK,
        // as the root also names it, so programs can see a window manager runs.
        const xcb_window_t check = xcb_generate_id(FC);
        xcb_create_window(FC, XCB_COPY_FROM_PARENT, check, FRoot, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        SetCardinals(check, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {check});
        SetCardinals(FRoot, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {check});
        // Advertises only these three hints.
        SetCardinals(
            FRoot, Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
            {Atom("_NET_FRAME_EXTENTS"), Atom("_NET_CLIENT_LIST"), Atom("_NET_SUPPORTING_WM_CHECK")});
        // Publishes an empty client list, as nothing is managed yet.
        PublishClientList();
        // Flushed so that the server has the properties before main prints "ready".
        xcb_flush(FC);
        return true;
    }

    // Loops until the connection fails: drains every queued event, sizes the frames whose delay
    // has passed, flushes, then waits in poll for at most 10 ms, so a due frame is sized within
    // about that much even when no event comes.
    void Run()
    {
        pollfd fd{xcb_get_file_descriptor(FC), POLLIN, 0};
        for (;;) {
            while (TReply<xcb_generic_event_t> event{xcb_poll_for_event(FC)})
                Handle(*event);
            if (xcb_connection_has_error(FC))
                return;
            SizeDueFrames();
            xcb_flush(FC);
            poll(&fd, 1, 10);
        }
    }

private:
    // One round trip per call; only_if_exists 0 creates the atom when missing, and a failed reply
    // gives XCB_ATOM_NONE.
    xcb_atom_t Atom(const char *Name)
    {
        const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            FC, xcb_intern_atom(FC, 0, std::uint16_t(std::strlen(Name)), Name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // Replaces the property with 32-bit values of any type (CARDINAL, WINDOW or ATOM); an empty
    // vector writes an empty property.
    void SetCardinals(xcb_window_t Window, xcb_atom_t Property, xcb_atom_t Type,
                      const std::vector<std::uint32_t> &Values)
    {
        xcb_change_property(FC, XCB_PROP_MODE_REPLACE, Window, Property, Type, 32,
                            std::uint32_t(Values.size()), Values.data());
    }

    // Windows come in ascending id order, as std::map iterates, not in the order they were mapped.
    void PublishClientList()
    {
        std::vector<std::uint32_t> windows;
        for (const auto &[window, client] : FClients)
            windows.push_back(window);
        SetCardinals(FRoot, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, windows);
    }

    void Handle(const xcb_generic_event_t &Event)
    {
        // The top bit of response_type marks events sent with SendEvent; masking it off handles
        // those like real ones.
        switch (Event.response_type & 0x7f) {
        case XCB_MAP_REQUEST:
            Manage(reinterpret_cast<const xcb_map_request_event_t &>(Event).window);
            break;
        case XCB_CONFIGURE_REQUEST:
            Configure(reinterpret_cast<const xcb_configure_request_event_t &>(Event));
            break;
        case XCB_UNMAP_NOTIFY: {
            const auto &unmap = reinterpret_cast<const xcb_unmap_notify_event_t &>(Event);
            // Unmaps reported to the root concern its own children, such as the frames; a client's
            // unmap reaches its frame, whose SUBSTRUCTURE_NOTIFY reports it with event set to the
            // frame.
            if (unmap.event != FRoot)
                Unmanage(unmap.window, true);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(Event);
            // PROPERTY_CHANGE is selected only on managed clients in Manage, and only
            // _NET_WM_STATE matters; Atom costs a round trip per notification.
            if (FClients.count(property.window) && property.atom == Atom("_NET_WM_STATE"))
                Unhide(property.window);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            // A destroyed window is not withdrawn, so it is not reparented; a second notification
            // for a window already gone finds nothing in Unmanage.
            Unmanage(reinterpret_cast<const xcb_destroy_notify_event_t &>(Event).window, false);
            break;
        default:
            break;
        }
    }

    // Framed at once in a frame of 1x1; sized only once the delay passed.
    void Manage(xcb_window_t Window)
    {
        // A window already in FClients is left as it is.
        if (FClients.count(Window))
            return;
        // A window that is gone gives no reply and is not managed.
        const TReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(FC, xcb_get_geometry(FC, Window), nullptr));
        if (!geometry)
            return;
        TClient client;
        // Without static gravity the frame takes the client's position, so the client itself moves
        // kLeft right and kTop down; StaticGravity runs twice here, one round trip each.
        client.X = geometry->x - (StaticGravity(Window) ? kLeft : 0);
        client.Y = geometry->y - (StaticGravity(Window) ? kTop : 0);
        client.Width = geometry->width;
        client.Height = geometry->height;
        client.Frame = xcb_generate_id(FC);
        client.Due = Clock::now() + FDelay;
        // Values go in mask-bit order, BACK_PIXEL before EVENT_MASK; the frame's
        // SUBSTRUCTURE_REDIRECT routes the client's later requests to this manager.
        const std::uint32_t values[] = {FScreen->black_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                                  XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(FC, XCB_COPY_FROM_PARENT, client.Frame, FRoot, std::int16_t(client.X),
                          std::int16_t(client.Y), 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // A zero border keeps the frame arithmetic exact: the client fills exactly the area inside
        // the margins.
        const std::uint32_t border = 0;
        xcb_configure_window(FC, Window, XCB_CONFIG_WINDOW_BORDER_WIDTH, &border);
        // Lets Handle see the client's _NET_WM_STATE changes; the mask set here is this
        // connection's own selection on the window.
        const std::uint32_t watched = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(FC, Window, XCB_CW_EVENT_MASK, &watched);
        // In the save set, the client goes back to the root and stays mapped if this manager's
        // connection closes.
        xcb_change_save_set(FC, XCB_SET_MODE_INSERT, Window);
        // As openbox: the client is put in the frame and moved to its place there (Qt reads the frame
        // anew on that move) before the frame is sized.
        xcb_reparent_window(FC, Window, client.Frame, 0, 0);
        const std::uint32_t inside[] = {kLeft, kTop};
        xcb_configure_window(FC, Window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, inside);
        // The client is mapped first, so it already shows when its frame appears.
        xcb_map_window(FC, Window);
        xcb_map_window(FC, client.Frame);
        // The property's type is the WM_STATE atom itself, as ICCCM asks.
        SetCardinals(Window, Atom("WM_STATE"), Atom("WM_STATE"), {kNormalState, XCB_WINDOW_NONE});
        // Clears a hidden state the program set before it mapped the window.
        Unhide(Window);
        // Stored only after the requests above; _NET_FRAME_EXTENTS is still unset and comes with
        // the sizing.
        FClients[Window] = client;
        PublishClientList();
    }

    // Each client is sized once: the extents are written, then Place gives the frame its size.
    // With a delay of 500 ms the frame stays 1x1 for at least 500 ms and then until the next loop
    // pass.
    void SizeDueFrames()
    {
        for (auto &[window, client] : FClients)
            if (!client.Sized && Clock::now() >= client.Due) {
                client.Sized = true;
                // Written before Place, so that the property is there by the time the client gets
                // the ConfigureNotify.
                SetCardinals(window, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL,
                             {kLeft, kRight, kTop, kBottom});
                Place(window, client);
            }
    }

    // The frame at its place and size, the client inside it, and the client told where it stands.
    void Place(xcb_window_t Window, const TClient &Client)
    {
        // Example: a 300x200 client gets a frame of 304x224 at X,Y.
        const std::uint32_t frame[] = {std::uint32_t(Client.X), std::uint32_t(Client.Y),
                                       std::uint32_t(Client.Width + kLeft + kRight),
                                       std::uint32_t(Client.Height + kTop + kBottom)};
        xcb_configure_window(FC, Client.Frame,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             frame);
        const std::uint32_t inner[] = {kLeft, kTop, std::uint32_t(Client.Width),
                                       std::uint32_t(Client.Height)};
        xcb_configure_window(FC, Window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             inner);
        // ConfigureNotify is synthetic, as ICCCM has it, giving the client's root coordinates
        // (frame position plus margins, 98,30 giving 100,50), because real notifications after a
        // reparent are relative to the frame; the border and sibling stay 0.
        xcb_configure_notify_event_t notify{};
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = Window;
        notify.window = Window;
        notify.x = std::int16_t(Client.X + kLeft);
        notify.y = std::int16_t(Client.Y + kTop);
        notify.width = std::uint16_t(Client.Width);
        notify.height = std::uint16_t(Client.Height);
        // Not propagated; delivered to those that select StructureNotify on the client.
        xcb_send_event(FC, 0, Window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&notify));
    }

    // Windows not managed get the request as asked. For managed ones the position and size are
    // stored; Place applies them once the frame is sized, and before that only the client's size
    // changes.
    void Configure(const xcb_configure_request_event_t &Request)
    {
        const auto found = FClients.find(Request.window);
        if (found == FClients.end()) {
            // Not managed: as asked.
            std::vector<std::uint32_t> values;
            // The table follows XCB_CONFIG_WINDOW bit order, the order xcb_configure_window reads
            // values in; a negative x or y becomes its two's-complement 32-bit value.
            const std::pair<std::uint16_t, std::uint32_t> fields[] = {
                {XCB_CONFIG_WINDOW_X, std::uint32_t(Request.x)},
                {XCB_CONFIG_WINDOW_Y, std::uint32_t(Request.y)},
                {XCB_CONFIG_WINDOW_WIDTH, Request.width},
                {XCB_CONFIG_WINDOW_HEIGHT, Request.height},
                {XCB_CONFIG_WINDOW_BORDER_WIDTH, Request.border_width},
                {XCB_CONFIG_WINDOW_SIBLING, Request.sibling},
                {XCB_CONFIG_WINDOW_STACK_MODE, Request.stack_mode}};
            std::uint16_t mask = 0;
            for (const auto &[bit, value] : fields)
                if (Request.value_mask & bit) {
                    mask |= bit;
                    values.push_back(value);
                }
            xcb_configure_window(FC, Request.window, mask, values.data());
            return;
        }
        TClient &client = found->second;
        // Gravity is handled as in Manage; border, sibling and stack mode in a managed client's
        // request are not applied.
        const bool isStatic = StaticGravity(Request.window);
        if (Request.value_mask & XCB_CONFIG_WINDOW_X)
            client.X = Request.x - (isStatic ? kLeft : 0);
        if (Request.value_mask & XCB_CONFIG_WINDOW_Y)
            client.Y = Request.y - (isStatic ? kTop : 0);
        if (Request.value_mask & XCB_CONFIG_WINDOW_WIDTH)
            client.Width = Request.width;
        if (Request.value_mask & XCB_CONFIG_WINDOW_HEIGHT)
            client.Height = Request.height;
        if (client.Sized) {
            Place(Request.window, client);
        } else {
            // The client stays at kLeft,kTop inside the 1x1 frame; the stored X,Y wait for Place.
            const std::uint32_t size[] = {std::uint32_t(client.Width), std::uint32_t(client.Height)};
            xcb_configure_window(FC, Request.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 size);
        }
    }

    // A client that withdraws goes back to the root where its frame stood; one destroyed only loses it.
    void Unmanage(xcb_window_t Window, bool Withdrawn)
    {
        const auto found = FClients.find(Window);
        // Windows that are not managed clients, such as frames, are ignored.
        if (found == FClients.end())
            return;
        // Copied before erase, which invalidates found.
        const TClient client = found->second;
        FClients.erase(found);
        if (Withdrawn) {
            // Goes back to the frame's position on the root, with no adjustment for static
            // gravity.
            xcb_reparent_window(FC, Window, FRoot, std::int16_t(client.X), std::int16_t(client.Y));
            xcb_delete_property(FC, Window, Atom("WM_STATE"));
            xcb_delete_property(FC, Window, Atom("_NET_FRAME_EXTENTS"));
            // No longer framed, so no longer in the save set.
            xcb_change_save_set(FC, XCB_SET_MODE_DELETE, Window);
        }
        // The frame goes in both cases.
        xcb_destroy_window(FC, client.Frame);
        PublishClientList();
    }

    // Every window shows: a state of hidden that the program sets on a window (one to start minimised,
    // or to be shown again while Qt still took it for minimised) goes.
    void Unhide(xcb_window_t Window)
    {
        const xcb_atom_t property = Atom("_NET_WM_STATE");
        const xcb_atom_t hidden = Atom("_NET_WM_STATE_HIDDEN");
        // Reads at most 32 atoms (32 four-byte units); a missing property or another format leaves
        // the window unchanged.
        const TReply<xcb_get_property_reply_t> states(xcb_get_property_reply(
            FC, xcb_get_property(FC, 0, Window, property, XCB_ATOM_ATOM, 0, 32), nullptr));
        if (!states || states->format != 32)
            return;
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(states.get()));
        std::vector<std::uint32_t> kept;
        // The value length is in bytes, four per atom.
        const int count = xcb_get_property_value_length(states.get()) / 4;
        for (int i = 0; i < count; ++i)
            if (atoms[i] != hidden)
                kept.push_back(atoms[i]);
        if (int(kept.size()) != count) // written only when it changes: the write comes back as a notify
            SetCardinals(Window, property, XCB_ATOM_ATOM, kept);
    }

    // WM_NORMAL_HINTS has 18 32-bit fields, flags first and win_gravity last; shorter or missing
    // hints count as not static.
    bool StaticGravity(xcb_window_t Window)
    {
        const TReply<xcb_get_property_reply_t> hints(xcb_get_property_reply(
            FC, xcb_get_property(FC, 0, Window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
            nullptr));
        if (!hints || hints->format != 32 || xcb_get_property_value_length(hints.get()) < 18 * 4)
            return false;
        const auto *fields = static_cast<const std::uint32_t *>(xcb_get_property_value(hints.get()));
        // Both the PWinGravity flag and the static value are required.
        return (fields[0] & kGravityMask) && fields[17] == kStaticGravity;
    }

    // Not owned; main disconnects it.
    xcb_connection_t *FC;
    xcb_screen_t *FScreen = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
    Clock::duration FDelay;
    // Keyed by client window; the key order only shapes the published client list.
    std::map<xcb_window_t, TClient> FClients;
};

} // namespace

// Exit codes: 0 for help or a normal end, 2 for wrong usage, 1 when the display cannot be opened
// or another manager runs.
int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: %s <delay in ms>\nA window manager for the X11 test that sizes each new frame only "
            "after the delay.\n",
            argv[0]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <delay in ms>\n", argv[0]);
        return 2;
    }
    // Null arguments take the display from DISPLAY; xcb_connect returns a connection even on
    // failure, so xcb_connection_has_error checks it.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    // A non-numeric argument gives 0, so each frame is sized on the next loop pass.
    TWindowManager manager(connection, std::atoi(argv[1]));
    if (!manager.Start())
        return 1;
    // Printed and flushed only after Start succeeded, so a test waiting on stdout knows the
    // redirect is held and the root properties are set.
    std::printf("ready\n");
    std::fflush(stdout);
    // Returns only when the connection fails.
    manager.Run();
    xcb_disconnect(connection);
    return 0;
}
