"""What the tests of the main program under a real window manager share: Xvfb with openbox, driven as a
person would with xdotool.

Each screen size gets its own Xvfb (a free display, -displayfd) and openbox; a root is laid out as
scripts/run lays out one, in a temporary folder. The windows' frames are read from the X server
(_NET_CLIENT_LIST, _NET_FRAME_EXTENTS, xwininfo). Every wait polls the X server for the state it
waits for, within a generous bound, and a start counts as settled once its windows stood still and
the program used no processor time for a while. Every process started here ends with the test.
A test script names its scenarios and hands them to run().
"""

import argparse
import contextlib
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BOUND = 90.0  # seconds: the longest any single wait may take on a loaded machine
STILL = 1.2  # seconds the windows must stand still, with the program idle, to count as settled
DESK_TITLE = "Quessa工作桌面"
SIZES = [(1280, 800), (1024, 768)]


class Failure(Exception):
    pass


def wait_until(what, probe, bound=BOUND, step=0.1):
    end = time.monotonic() + bound
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("gave up waiting for " + what)
        time.sleep(step)


class Frame:
    """A client window as the window manager shows it: the frame rectangle and its state."""

    def __init__(self, wid, title, pid, wtype, state, inner, extents, mapped):
        self.wid, self.title, self.pid, self.state = wid, title, pid, state
        # Qt names a frameless window's type after a type of its own: the first standard one counts.
        self.type = next((t for t in wtype if not t.startswith("_")), "")
        left, right, top, bottom = extents
        x, y, w, h = inner
        self.x, self.y, self.w, self.h = x - left, y - top, w + left + right, h + top + bottom
        self.inner = inner
        self.mapped = mapped

    @property
    def caption(self):
        """A point on the title bar the window manager draws above the window."""
        return self.x + self.w // 2, (self.y + self.inner[1]) // 2

    @property
    def right(self):
        return self.x + self.w

    @property
    def bottom(self):
        return self.y + self.h

    @property
    def minimised(self):
        return "_NET_WM_STATE_HIDDEN" in self.state or not self.mapped

    @property
    def maximised(self):
        return "_NET_WM_STATE_MAXIMIZED_HORZ" in self.state and "_NET_WM_STATE_MAXIMIZED_VERT" in self.state

    def key(self):
        return (self.wid, self.title, self.x, self.y, self.w, self.h, tuple(self.state), self.mapped)

    def __repr__(self):
        flags = ",".join(s.replace("_NET_WM_STATE_", "").lower() for s in self.state)
        return "%r %dx%d%+d%+d%s%s" % (self.title, self.w, self.h, self.x, self.y,
                                       " [" + flags + "]" if flags else "", "" if self.mapped else " unmapped")


class Processes:
    """Every child of the test, each in its own process group, ended on exit and on any signal."""

    def __init__(self):
        self.children = []
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, self._on_signal)

    def start(self, argv, **kwargs):
        child = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.children.append(child)
        return child

    @staticmethod
    def stop(child, bound=20.0):
        if child.poll() is None:
            try:
                os.killpg(child.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                child.wait(bound)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(child.pid, signal.SIGKILL)  # what the child left in its group
        except ProcessLookupError:
            pass
        if child.poll() is None:
            child.wait(10)

    def stop_all(self):
        while self.children:
            self.stop(self.children.pop())

    def _on_signal(self, signum, _frame):
        self.stop_all()
        sys.exit(128 + signum)


PROCESSES = Processes()


class XSession:
    """Xvfb on a free display with openbox on it, or the window manager given."""

    def __init__(self, width, height, logdir, wm=None, openbox_args=()):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        log = open(os.path.join(logdir, "xvfb-%dx%d.log" % (width, height)), "wb")
        self.xvfb = PROCESSES.start(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        number = b""
        end = time.monotonic() + BOUND
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise Failure("Xvfb gave no display number")
            number += chunk
        os.close(read_end)
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.wm = PROCESSES.start(wm or ["openbox", "--sm-disable", *openbox_args], env=self.env, stdout=log,
                                  stderr=log)
        wait_until("the window manager to manage the screen",
                   lambda: "window id #" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"))
        if not wm:
            self.take_keyboard()

    def take_keyboard(self):
        """The server hands its keyboard to xdotool's device at the first key it fakes and tells every
        client that the keyboard map changed: openbox then drops and takes again its key bindings, and
        a key faked meanwhile (the close box's alt+F4) reaches the window instead. A key nothing binds
        makes that change now; a change of the desktops' count, made after it and answered by openbox
        in turn, tells that openbox has its bindings back."""
        def desktops():
            stated = re.search(r"= (\d+)", self.xprop("-root", "_NET_NUMBER_OF_DESKTOPS"))
            return int(stated.group(1)) if stated else None

        self.xdotool("key", "shift")
        # openbox states its desktops a little after it claims the screen.
        count = wait_until("openbox to state its desktops", desktops)
        for wanted in (count + 1, count):
            self.xdotool("set_num_desktops", str(wanted))
            wait_until("openbox to answer", lambda: desktops() == wanted)

    def close(self):
        PROCESSES.stop(self.wm)
        PROCESSES.stop(self.xvfb)

    def run(self, *argv):
        done = subprocess.run(argv, env=self.env, capture_output=True, timeout=BOUND)
        return done.stdout.decode("utf-8", "replace")

    def xprop(self, *args):
        return self.run("xprop", *args)

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def frames(self):
        """The managed client windows with their frames, in the window manager's order."""
        ids = re.findall(r"0x[0-9a-f]+", self.xprop("-root", "_NET_CLIENT_LIST").partition("#")[2])
        frames = []
        for wid in ids:
            props = self.xprop("-id", wid, "_NET_WM_PID", "_NET_FRAME_EXTENTS", "_NET_WM_STATE",
                               "_NET_WM_WINDOW_TYPE", "_NET_WM_NAME")
            info = self.run("xwininfo", "-id", wid)
            numbers = {k: int(v) for k, v in re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)",
                                                        info, re.M)}
            if len(numbers) < 4:
                continue  # gone meanwhile
            pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
            extents = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
            title = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props) or re.search(
                r'WM_NAME\(\w+\) = "(.*)"', self.xprop("-id", wid, "WM_NAME"))
            state = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", props)
            wtype = re.search(r"_NET_WM_WINDOW_TYPE\(ATOM\) = ([^\n]+)", props)
            frames.append(Frame(
                wid, title.group(1) if title else "", int(pid.group(1)) if pid else 0,
                [t.strip().replace("_NET_WM_WINDOW_TYPE_", "") for t in wtype.group(1).split(",")] if wtype else [],
                sorted(s.strip() for s in state.group(1).split(",")) if state else [],
                (numbers["Absolute upper-left X"], numbers["Absolute upper-left Y"], numbers["Width"],
                 numbers["Height"]),
                tuple(int(g) for g in extents.groups()) if extents else (0, 0, 0, 0),
                "IsViewable" in info or "_NET_WM_STATE_HIDDEN" in props))
        return frames

    def active_window(self):
        match = re.search(r"window id # (0x[0-9a-f]+)", self.xprop("-root", "_NET_ACTIVE_WINDOW"))
        return int(match.group(1), 16) if match else 0


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rpartition(")")[2].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return -1


class Root:
    """A root laid out as scripts/run lays out one, with settings of the test's own."""

    def __init__(self, source, build, folder):
        self.source, self.build, self.path = source, build, os.path.join(folder, "root")
        self.data = os.path.join(folder, "home")
        runtime = os.path.join(self.data, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        subprocess.run([os.path.join(source, "scripts", "layout-root"), build, self.path], check=True,
                       stdout=subprocess.DEVNULL, timeout=600, env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
        self.set("SYSTEM", "CHECKUPDATEONSTARTUP", "0")

    def sql(self, statement):
        return subprocess.run([os.path.join(self.build, "bin", "halvexdb"), "open", self.path, statement],
                              check=True, capture_output=True, timeout=BOUND).stdout.decode().strip()

    def set(self, category, name, value):
        """A setting of every user, as the settings dialog stores it."""
        self.sql("update SystemConfig set Value = '%s' where Category = '%s' and Name = '%s'" % (value, category, name))

    def env(self, session):
        env = dict(session.env)
        for sub in ("registry", "config", "runtime"):
            os.makedirs(os.path.join(self.data, sub), mode=0o700, exist_ok=True)
        env.update(HALVEX_REGISTRY_DIR=os.path.join(self.data, "registry"),
                   XDG_CONFIG_HOME=os.path.join(self.data, "config"),
                   XDG_RUNTIME_DIR=os.path.join(self.data, "runtime"),
                   QT_QPA_PLATFORM="xcb", QTWEBENGINE_DISABLE_SANDBOX="1")
        return env


class Program:
    """One start of the main program on a session."""

    def __init__(self, session, root, args, logdir, label):
        self.session = session
        self.log_path = os.path.join(logdir, label + ".log")
        log = open(self.log_path, "wb")
        self.proc = PROCESSES.start([os.path.join(root.path, "bin", "Halvex"), *args], env=root.env(session),
                                    stdout=log, stderr=subprocess.STDOUT)

    def windows(self):
        if self.proc.poll() is not None:
            raise Failure("the program ended (status %s): %s" % (self.proc.returncode, self.output()))
        return [f for f in self.session.frames() if f.pid == self.proc.pid]

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")[-2000:]

    def settle(self, what, ready):
        """The windows once ready(windows) holds and they stood still with the program idle."""
        end = time.monotonic() + BOUND
        last, since, ticks = None, time.monotonic(), cpu_ticks(self.proc.pid)
        while True:
            windows = self.windows()
            now, now_ticks = time.monotonic(), cpu_ticks(self.proc.pid)
            key = [w.key() for w in windows]
            if key != last or now_ticks > ticks + 1 or not ready(windows):
                last, since, ticks = key, now, now_ticks
            elif now - since >= STILL:
                return windows
            if now > end:
                raise Failure("gave up waiting for %s; windows: %s" % (what, windows))
            time.sleep(0.1)

    def stop(self):
        PROCESSES.stop(self.proc)
        PROCESSES.children.remove(self.proc)


def main_window(windows):
    shown = [w for w in windows if w.type == "NORMAL" and not w.title.startswith(DESK_TITLE)]
    return shown[0] if len(shown) == 1 else None


def desk_window(windows):
    shown = [w for w in windows if w.title.startswith(DESK_TITLE)]
    return shown[0] if shown else None


# ---- checks of what shows ----

def check(condition, message, windows):
    if not condition:
        raise Failure("%s; windows: %s" % (message, windows))


def check_on_screen(session, window, windows):
    check(window.x >= 0 and window.y >= 0 and window.right <= session.width and window.bottom <= session.height,
          "%r is not whole on the %dx%d screen" % (window.title, session.width, session.height), windows)


def check_docked(session, main, desk, windows):
    """Docked edge to edge at the main window's right edge, tops equal, both whole on the screen, where
    the screen has room for the work area's page beside the main window; where it has not, the work
    area stands whole over the main window, its title bar left free (its buttons, a drag by it)."""
    check_on_screen(session, main, windows)
    check_on_screen(session, desk, windows)
    if session.width - main.w >= PAGE_WIDTH:
        check(desk.x == main.right and desk.y == main.y,
              "the work-area window is not docked at the main window's right edge", windows)
    else:
        over = desk.x < main.right and main.x < desk.right and desk.y < main.inner[1] and main.y < desk.bottom
        check(not over, "the work area covers the main window's title bar", windows)


# ---- starts ----

LOGIN_TITLE = "X11登录"
MODULE = "DEMO_UPDATE"
PAGE_WIDTH = 426  # the module's page: its tree and its "检查更新" button end 425 px in


@contextlib.contextmanager
def recorded(failures, label):
    """A step of a scenario under its label: its failure is recorded and the scenario goes on."""
    try:
        yield
    except Failure as failure:
        failures.append("%s: %s" % (label, failure))


class Start:
    """The program started on a session and logged in, automatically or by a person at the login."""

    def __init__(self, session, root, logdir, label, login="auto", workarea="none", args=()):
        if workarea == "startup":
            root.sql("update Module set StartupIndex = 1 where ModuleName = '%s'" % MODULE)
        argv = list(args)
        if login == "auto":
            argv.append("HALVEXANLG=True")
        if workarea == "module":
            argv.append("module=" + MODULE)
        self.session, self.workarea = session, workarea
        self.program = Program(session, root, argv, logdir, label)
        try:
            if login == "manual":
                self.log_in_by_hand()
            self.windows = self.program.settle("the logged-in windows", self.logged_in)
        except BaseException:
            self.program.stop()
            raise
        finally:
            if workarea == "startup":
                root.sql("update Module set StartupIndex = 0 where ModuleName = '%s'" % MODULE)

    def log_in_by_hand(self):
        windows = self.program.settle("the login", lambda ws: (main_window(ws) and main_window(ws).title.startswith(LOGIN_TITLE)
                                                                and not main_window(ws).minimised))
        login = main_window(windows)
        self.login_size = (login.w, login.h)
        self.session.xdotool("windowactivate", "--sync", login.wid)
        wait_until("the login to take the keyboard", lambda: self.session.active_window() == int(login.wid, 16))
        self.session.xdotool("key", "--clearmodifiers", "alt+s")

    def logged_in(self, windows):
        main = main_window(windows)
        if not main or main.title.startswith(LOGIN_TITLE) or main.minimised:
            return False
        return self.workarea == "none" or (desk_window(windows) is not None and desk_window(windows).mapped)

    def stop(self):
        self.program.stop()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Magnetic:
    """The magnetic layout ("UI.LAYOUTMAGNETIC") set for the starts made inside."""

    def __init__(self, root, on):
        self.root, self.on = root, on

    def __enter__(self):
        self.root.set("UI", "LAYOUTMAGNETIC", "1" if self.on else "0")
        return self

    def __exit__(self, *_):
        self.root.set("UI", "LAYOUTMAGNETIC", "0")


class Setting:
    """A setting of every user for the starts made inside, back to the seed's default after."""

    def __init__(self, root, category, name, value):
        self.root, self.key, self.value = root, (category, name), value

    def __enter__(self):
        self.root.set(*self.key, self.value)
        return self

    def __exit__(self, *_):
        self.root.set(*self.key, "")


# A work area wider than the room beside the configured main window at its place: the pair moves to
# the screen's left edge and the work area narrows to the rest, so that the pair fills the screen's
# width (where the main window's minimise maximises the work area).
FILLS_WIDTH = 1000


def check_page_fits(session, main, desk, windows):
    """The work area is never narrower than its page needs: where the room beside the main window is
    less (the narrow screen), it stands at the screen's right edge over the main window."""
    if session.width - main.right < PAGE_WIDTH:
        check(desk.right == session.width and desk.w >= PAGE_WIDTH,
              "the work area is narrower than its page needs", windows)


# ---- what several scenarios share ----

def check_work_area_takes_the_screen(session, start, what):
    """Once the main window went down, the work-area window beside it is maximised and it stays so,
    with the main window still minimised."""
    windows = start.program.settle(what, lambda ws: main_window(ws) and main_window(ws).minimised and
                                   desk_window(ws) and desk_window(ws).maximised)
    return windows


def box_of(windows):
    boxes = [w for w in windows if not w.minimised and w is not main_window(windows) and w is not desk_window(windows)]
    return boxes[0] if len(boxes) == 1 else None


def float_window(windows):
    floats = [w for w in windows if w.type == "UTILITY" and not w.minimised]
    return floats[0] if len(floats) == 1 else None


def check_window_manager_moves_are_no_drag(session, start, main):
    """The window manager moves the docked main window (as it does when it shows a window again), down
    and back: the work area stays where it stood, as it would not for a drag."""
    desk = desk_window(start.windows)
    for shift in (20, 0):
        session.xdotool("windowmove", "--sync", main.wid, str(main.inner[0]), str(main.inner[1] + shift))
        windows = start.program.settle("the main window moved", lambda ws: main_window(ws) and
                                       main_window(ws).y == main.y + shift)
        now = desk_window(windows)
        check((now.x, now.y, now.w, now.h) == (desk.x, desk.y, desk.w, desk.h),
              "the work area went along with a move of the window manager's", windows)


def drag_docked_pair(session, start, main):
    """A person drags the docked main window down by its caption: with the magnetic layout the work
    area goes along. The button is let go once the pair stood still."""
    session.xdotool("mousemove", "--sync", *map(str, main.caption))
    session.xdotool("mousedown", "1")
    try:
        for step in range(1, 7):
            session.xdotool("mousemove", "--sync", str(main.caption[0]), str(main.caption[1] + 5 * step))
        windows = start.program.settle("the work area to follow the drag", lambda ws: main_window(ws).y != main.y)
    finally:
        session.xdotool("mouseup", "1")
    windows = start.program.settle("the dragged pair", lambda ws: True)
    dragged, desk = main_window(windows), desk_window(windows)
    check(dragged.y > main.y and desk.x == dragged.right and desk.y == dragged.y,
          "the work area did not go along with the main window's drag", windows)
    return dragged


# ---- the run ----

def run(description, scenarios, after=None, openbox_rc=None):
    """Runs the named scenarios on each screen size, then `after` (a dict of name -> function of the
    parsed arguments, the root, the log folder, the repeat count and the failures), and reports.
    openbox_rc: the text of an openbox configuration of the test's own, in place of the system's."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("--repeat", type=int, default=3, help="starts of each kind (default 3)")
    parser.add_argument("--only", action="append", choices=sorted(scenarios) + sorted(after or {}),
                        help="only these scenarios")
    parser.add_argument("--late-frame-wm", help="the window manager that sizes its frames late (built with the test)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder (logs, root)")
    args = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo") if not shutil.which(tool)]
    if missing:
        print("missing %s: scripts/setup installs them" % ", ".join(missing), file=sys.stderr)
        return 1
    folder = tempfile.mkdtemp(prefix="halvex-x11-")
    logdir = os.path.join(folder, "logs")
    os.makedirs(logdir)
    failures = []
    began = time.monotonic()
    try:
        root = Root(args.source, args.build, folder)
        root.set("UI", "LOGINTITLE", LOGIN_TITLE)  # the login and the logged-in window tell apart by it
        chosen = [name for name in args.only or sorted(scenarios) if name in scenarios]
        openbox_args = ()
        if openbox_rc:
            with open(os.path.join(folder, "openbox-rc.xml"), "w") as rc:
                rc.write(openbox_rc)
            openbox_args = ("--config-file", rc.name)
        for width, height in SIZES if chosen else []:
            session = XSession(width, height, logdir, openbox_args=openbox_args)
            try:
                for name in chosen:
                    scenarios[name](session, root, logdir, args.repeat, failures)
            finally:
                session.close()
        for name, scenario in sorted((after or {}).items()):
            if not args.only or name in args.only:
                scenario(args, root, logdir, args.repeat, failures)
    finally:
        PROCESSES.stop_all()
        if failures or args.keep:
            print("logs and root kept in " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure)
    print("%d failed in %.0f s" % (len(failures), time.monotonic() - began))
    return 1 if failures else 0
