#!/usr/bin/env python3
"""The docked pair moved under a real window manager: Xvfb with openbox, driven as a person would with xdotool.

With the magnetic layout ("UI.LAYOUTMAGNETIC" 1) every move a person makes of the docked main window brings
the work area along, at every step: a drag by the title bar (looked at before the button is let go and
after), openbox's keyboard move (a key binding of the test's own openbox configuration), its window menu's
Move and an alt-drag by the window's body. The window manager's own move of the main window never does, even
with the pointer resting on the title bar. The work area dragged flush against the main window's right edge,
lower than it, snaps level with it. Without the magnetic layout no move docks: the work area stays.

    moves-under-window-manager.py <source folder> <build folder> [--repeat N] [--only NAME]
"""

import ctypes
import sys

from wm_harness import *  # noqa: F401,F403 (the shared harness)

MOVE_KEY = "alt+F7"  # the keyboard move, bound in the test's own openbox configuration
DRAG_STEPS = 6
STEP = 5  # pixels each step of a drag


def openbox_rc():
    """The system's openbox configuration with the keyboard move bound (openbox binds no key to it)."""
    with open("/etc/xdg/openbox/rc.xml") as rc:
        text = rc.read()
    binding = '<keyboard>\n  <keybind key="A-F7"><action name="Move"/></keybind>'
    return text.replace("<keyboard>", binding, 1)


class Grabs:
    """Whether openbox holds the keyboard, asked as the program asks it: by trying to grab it."""

    def __init__(self, session):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
        self.x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(session.env["DISPLAY"].encode())
        if not self.display:
            raise Failure("no connection to the test's display")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def keyboard_held(self):
        status = self.x11.XGrabKeyboard(self.display, self.root, 0, 1, 1, 0)  # async modes, the current time
        if status == 0:
            self.x11.XUngrabKeyboard(self.display, 0)
            self.x11.XSync(self.display, 0)  # let go before the next key is faked
        return status in (1, 4)  # already grabbed, frozen

    def close(self):
        self.x11.XCloseDisplay(self.display)


class Pair:
    """The started program's pair of windows, and what a layout makes of a person's move."""

    def __init__(self, session, start, magnetic):
        self.session, self.start, self.magnetic = session, start, magnetic
        self.main, self.desk = main_window(start.windows), desk_window(start.windows)

    def settle(self, what, moved):
        windows = self.start.program.settle(what, lambda ws: main_window(ws) and desk_window(ws) and moved(ws))
        return main_window(windows), desk_window(windows), windows

    def check_after(self, what, before, windows):
        """The main window moved away from before: with the magnetic layout the work area stands at its
        right edge, tops equal; without it the work area stays where it stood."""
        main, desk = main_window(windows), desk_window(windows)
        check((main.x, main.y) != (before.x, before.y), "%s did not move the main window" % what, windows)
        if self.magnetic:
            check(desk.x == main.right and desk.y == main.y,
                  "the work area is not docked at the main window's right edge after %s" % what, windows)
        else:
            check((desk.x, desk.y) == (self.desk.x, self.desk.y), "the work area moved with %s" % what, windows)
        self.main, self.desk = main, desk

    def moved_from(self, before):
        return lambda ws: (main_window(ws).x, main_window(ws).y) != (before.x, before.y)


def drag(pair, point, what, modifier=None):
    """A person drags from point down by the steps, the button held: the pair is looked at while it is
    held and again once it is let go."""
    session, before = pair.session, pair.main
    session.xdotool("mousemove", "--sync", *map(str, point))
    if modifier:
        session.xdotool("keydown", modifier)
    session.xdotool("mousedown", "1")
    try:
        for step in range(1, DRAG_STEPS + 1):
            session.xdotool("mousemove", "--sync", str(point[0]), str(point[1] + STEP * step))
        _, _, windows = pair.settle("the pair while the button is held", pair.moved_from(before))
        pair.check_after(what + " (the button still held)", before, windows)
    finally:
        session.xdotool("mouseup", "1")
        if modifier:
            session.xdotool("keyup", modifier)
    _, _, windows = pair.settle("the pair after " + what, lambda ws: True)
    pair.check_after(what, before, windows)


def keyboard_move(pair, grabs, open_keys, what):
    """openbox's keyboard move, begun by open_keys: down by arrow keys, each step looked at, then Return."""
    session, before = pair.session, pair.main
    session.xdotool("windowactivate", "--sync", before.wid)
    wait_until("the main window to take the keyboard", lambda: session.active_window() == int(before.wid, 16))
    for keys in open_keys:
        session.xdotool("key", keys)
        wait_until("openbox to take the keyboard for " + what, grabs.keyboard_held)
    for _ in range(2):
        step_from = pair.main
        session.xdotool("key", "Down")
        _, _, windows = pair.settle("a step of " + what, pair.moved_from(step_from))
        pair.check_after("a step of " + what, step_from, windows)
    session.xdotool("key", "Return")
    wait_until("openbox to let the keyboard go", lambda: not grabs.keyboard_held())
    _, _, windows = pair.settle("the pair after " + what, lambda ws: True)
    pair.check_after(what, before, windows)


def window_manager_move(pair):
    """The window manager moves the main window (as for another program's request) with the pointer resting
    on its title bar: the work area stays where it stood, with either layout."""
    session, main, desk = pair.session, pair.main, pair.desk
    session.xdotool("mousemove", "--sync", *map(str, main.caption))
    for shift in (20, 0):
        session.xdotool("windowmove", "--sync", main.wid, str(main.inner[0]), str(main.inner[1] + shift))
        now, now_desk, windows = pair.settle("the main window moved by the window manager",
                                             lambda ws: main_window(ws).y == main.y + shift)
        check((now_desk.x, now_desk.y, now_desk.w, now_desk.h) == (desk.x, desk.y, desk.w, desk.h),
              "the work area went along with the window manager's move (the pointer on the title bar)", windows)
    pair.main = now


def desk_snap(pair):
    """The work area moved apart by the window manager, then dragged by its title bar flush against the main
    window's right edge, 32 px lower than it: it snaps level with the main window."""
    session, main, desk = pair.session, pair.main, pair.desk
    apart = 40
    session.xdotool("windowmove", "--sync", desk.wid, str(desk.inner[0] + apart), str(desk.inner[1]))
    _, desk, _ = pair.settle("the work area moved apart", lambda ws: desk_window(ws).x == main.right + apart)
    start = desk.caption
    session.xdotool("mousemove", "--sync", *map(str, start))
    session.xdotool("mousedown", "1")
    try:
        for step in range(1, DRAG_STEPS + 1):
            session.xdotool("mousemove", "--sync", str(start[0] - apart * step // DRAG_STEPS),
                            str(start[1] + 32 * step // DRAG_STEPS))
        pair.settle("the work area dragged", lambda ws: desk_window(ws).x != desk.x)
    finally:
        session.xdotool("mouseup", "1")
    main, desk, windows = pair.settle("the work area dropped", lambda ws: True)
    check(desk.x == main.right and desk.y == main.y,
          "the work area dropped at the main window's right edge did not snap level with it", windows)


def moves_scenario(session, root, logdir, repeat, failures):
    """Each move on a docked pair started with a work area, with and without the magnetic layout."""
    grabs = Grabs(session)
    try:
        for magnetic in (True, False):
            for run in range(repeat):
                label = "%dx%d-moves%s-%d" % (session.width, session.height, "-magnetic" if magnetic else "", run)
                with recorded(failures, label):
                    with Magnetic(root, magnetic):
                        start = Start(session, root, logdir, label, "auto", "module")
                    with start:
                        pair = Pair(session, start, magnetic)
                        check_docked(session, pair.main, pair.desk, start.windows)
                        drag(pair, pair.main.caption, "a drag by the title bar")
                        keyboard_move(pair, grabs, [MOVE_KEY], "the keyboard move")
                        keyboard_move(pair, grabs, ["alt+space", "m"], "the window menu's Move")
                        body = (pair.main.x + pair.main.w // 2, pair.main.y + pair.main.h // 2)
                        drag(pair, body, "an alt-drag", modifier="alt")
                        window_manager_move(pair)
                        if magnetic:
                            desk_snap(pair)
    finally:
        grabs.close()


SCENARIOS = {"moves": moves_scenario}


if __name__ == "__main__":
    sys.exit(run(__doc__.splitlines()[0], SCENARIOS, openbox_rc=openbox_rc()))
