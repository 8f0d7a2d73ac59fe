#include "platform/qt/HalvexX11.h"
#include "platform/qt/HalvexX11Moves.h"
#include "support/PrivateRuntimeFolder.h"
#include "support/TestHelp.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

// The questions to the X server, asked of a real server (an Xvfb of this program's own, without a window
// manager: the test plays the window manager's part on the window's properties).
namespace {

namespace x11 = halvex::x11;

xcb_connection_t *qtConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char *Name)
{
    xcb_connection_t *x = qtConnection();
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Sets the frame extents as a window manager would, on Qt's own connection (so in order with its requests).
void stateExtents(const QWindow &Window, std::initializer_list<quint32> LeftRightTopBottom)
{
    const std::vector<quint32> values(LeftRightTopBottom);
    xcb_change_property(qtConnection(), XCB_PROP_MODE_REPLACE, xcb_window_t(Window.winId()),
                        atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, uint32_t(values.size()),
                        values.data());
    xcb_flush(qtConnection());
}

class X11Questions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setGeometry(120, 80, 200, 100);
        window.show();
        ASSERT_TRUE(window.winId());
        // The server made the window once a question about it comes back.
        ASSERT_TRUE(x11::serverPosition(window.winId()));
    }

    QWindow window;
};

TEST_F(X11Questions, FrameExtentsAreReadAsLeftRightTopBottom)
{
    EXPECT_TRUE(x11::available());
    EXPECT_EQ(x11::frameExtents(window.winId()), std::nullopt) << "no window manager stated any";
    stateExtents(window, {4, 6, 24, 8});
    EXPECT_EQ(x11::frameExtents(window.winId()), QMargins(4, 24, 6, 8));
    stateExtents(window, {4, 6, 24});
    EXPECT_EQ(x11::frameExtents(window.winId()), std::nullopt) << "three edges are no extents";
    EXPECT_EQ(x11::frameExtents(0), std::nullopt);
}

TEST_F(X11Questions, ServerPositionIsWhereTheServerHoldsTheWindow)
{
    // Without a window manager the window stands where the program put it.
    EXPECT_EQ(x11::serverPosition(window.winId()), QPoint(120, 80));
    EXPECT_EQ(x11::serverPosition(0), std::nullopt);
}

TEST_F(X11Questions, PointerIsWhereTheServerPutItWithNoButtonHeld)
{
    xcb_warp_pointer(qtConnection(), XCB_NONE,
                     xcb_setup_roots_iterator(xcb_get_setup(qtConnection())).data->root, 0, 0, 0, 0, 150, 90);
    xcb_flush(qtConnection());
    const std::optional<x11::PointerState> pointer = x11::pointer();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->Position, QPoint(150, 90));
    EXPECT_FALSE(pointer->ButtonHeld);
}

// The window's states, as a window manager states them on a window it maximised.
void stateMaximised(const QWindow &Window)
{
    const std::vector<xcb_atom_t> states{atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                         atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
    xcb_change_property(qtConnection(), XCB_PROP_MODE_REPLACE, xcb_window_t(Window.winId()),
                        atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
    xcb_flush(qtConnection());
}

bool hasProperty(const QWindow &Window, const char *Name)
{
    xcb_connection_t *x = qtConnection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, xcb_window_t(Window.winId()), atom(Name), XCB_ATOM_ANY, 0, 16), nullptr);
    const bool found = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

TEST_F(X11Questions, HideWaitsForTheWindowManagerToLetTheWindowGo)
{
    stateExtents(window, {1, 1, 20, 1});
    stateMaximised(window);
    // The window manager's part: after the unmap it drops the window's state property.
    bool hidden = false;
    EXPECT_TRUE(x11::hideUntilWithdrawn(window.winId(), [&] {
        window.hide();
        hidden = true;
        xcb_delete_property(qtConnection(), xcb_window_t(window.winId()), atom("_NET_FRAME_EXTENTS"));
        xcb_flush(qtConnection());
    }));
    EXPECT_TRUE(hidden);
    // The window manager had not dropped the maximised states yet: mapped again, the window was maximised.
    EXPECT_FALSE(hasProperty(window, "_NET_WM_STATE"));
}

TEST_F(X11Questions, HideWithoutWindowManagerGivesUpAtItsBound)
{
    // A property dropped before the unmap belongs to the earlier mapping.
    stateExtents(window, {1, 1, 20, 1});
    xcb_delete_property(qtConnection(), xcb_window_t(window.winId()), atom("_NET_FRAME_EXTENTS"));
    EXPECT_FALSE(x11::hideUntilWithdrawn(
        window.winId(), [&] { window.hide(); }, 300));
    EXPECT_FALSE(window.isVisible());
}

// Another client of the server, as a window manager is one.
class OtherClient
{
public:
    OtherClient()
        : x(xcb_connect(nullptr, nullptr)), root(xcb_setup_roots_iterator(xcb_get_setup(x)).data->root)
    {
    }
    ~OtherClient() { xcb_disconnect(x); }
    // Its requests done by the server.
    void sync() { std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    xcb_connection_t *x;
    xcb_window_t root;
};

bool processUntil(const std::function<bool()> &Done)
{
    QElapsedTimer timer;
    timer.start();
    bool done = Done();
    while (!done && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        done = Done();
    }
    return done;
}

TEST_F(X11Questions, AnotherClientsGrabOfThePointerOrTheKeyboardIsTold)
{
    OtherClient wm;
    EXPECT_EQ(x11::otherClientGrabs(), false);
    std::free(xcb_grab_keyboard_reply(
        wm.x, xcb_grab_keyboard(wm.x, 0, wm.root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    EXPECT_EQ(x11::otherClientGrabs(), true) << "the keyboard, as for a keyboard move";
    xcb_ungrab_keyboard(wm.x, XCB_CURRENT_TIME);
    wm.sync();
    EXPECT_EQ(x11::otherClientGrabs(), false);
    std::free(
        xcb_grab_pointer_reply(wm.x,
                               xcb_grab_pointer(wm.x, 0, wm.root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                               nullptr));
    EXPECT_EQ(x11::otherClientGrabs(), true) << "the pointer, as for a drag";
    xcb_ungrab_pointer(wm.x, XCB_CURRENT_TIME);
    wm.sync();
    EXPECT_EQ(x11::otherClientGrabs(), false) << "the probe let its own grabs go";
}

TEST_F(X11Questions, FrameMovesReportEachStepOfTheFrameTheWindowIsPutIn)
{
    std::vector<std::pair<QPoint, QPoint>> steps;
    x11::FrameMoves moves([&](const QPoint &From, const QPoint &To) { steps.emplace_back(From, To); });
    // The window manager's part: a frame around the window, moved on the server.
    OtherClient wm;
    const xcb_window_t frame = xcb_generate_id(wm.x);
    xcb_create_window(wm.x, XCB_COPY_FROM_PARENT, frame, wm.root, 100, 50, 240, 160, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_reparent_window(wm.x, xcb_window_t(window.winId()), frame, 4, 20);
    xcb_map_window(wm.x, frame);
    wm.sync();
    ASSERT_TRUE(processUntil([&] { return x11::serverPosition(window.winId()) == QPoint(104, 70); }));
    moves.watch(window.winId()); // found anew: the frame now
    const auto moveFrame = [&](const QPoint &To) {
        const uint32_t place[] = {uint32_t(To.x()), uint32_t(To.y())};
        xcb_configure_window(wm.x, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        wm.sync();
    };
    // Qt reads the reparent late and keeps only the last of a burst of moves: each step is waited for.
    QPoint at(100, 50);
    ASSERT_TRUE(processUntil([&] {
        moveFrame(at += QPoint(10, 0));
        return !steps.empty();
    }));
    ASSERT_TRUE(processUntil([&] { return steps.back().second == at; })) << "the last move read too";
    for (const QPoint &to : {QPoint(200, 90), QPoint(180, 120)}) {
        steps.clear();
        moveFrame(to);
        ASSERT_TRUE(processUntil([&] { return !steps.empty(); }));
        EXPECT_EQ(steps, (std::vector<std::pair<QPoint, QPoint>>{{at, to}}));
        at = to;
    }
    xcb_destroy_window(wm.x, frame);
    xcb_flush(wm.x);
}

// An Xvfb of the run's own, ended with the run however it ends: by the destructor, or by the kernel's
// signal once this process is gone (an abort on a sanitizer's report runs no destructor, and a server left
// running kept CTest waiting on its output). Display numbers are tried from one the process id picks: two
// servers started at once may pick the same, and the later one then ends, so the next is tried.
class OwnXServer
{
public:
    OwnXServer()
    {
        for (int attempt = 0; attempt < 20 && m_display.empty(); ++attempt)
            start(200 + (getpid() + attempt * 37) % 700);
    }
    ~OwnXServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string &display() const { return m_display; }

private:
    // Starts Xvfb on display Number; it writes the number to the pipe once it is ready, and ends at once
    // where the number is taken.
    void start(int Number)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Asked before the check of the parent, so a parent that ended in between is seen.
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
                _exit(127);
            close(pipeFds[0]);
            const std::string display = ":" + std::to_string(Number);
            const std::string fd = std::to_string(pipeFds[1]);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        // The number and its line break come in two writes; the server ends when the second finds the
        // pipe closed.
        std::string line;
        char c = 0;
        while (pid > 0 && line.size() < 16 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(pipeFds[0]);
        if (c == '\n' && !line.empty()) {
            m_pid = pid;
            m_display = ":" + line;
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace

int main(int argc, char **argv)
{
    if (halvex::test::answerHelp(argc, argv))
        return 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const OwnXServer server;
    if (server.display().empty()) {
        std::fprintf(stderr, "X11Questions: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    halvex::test::PrivateRuntimeFolder runtime;
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
