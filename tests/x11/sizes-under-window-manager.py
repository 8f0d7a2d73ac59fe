#!/usr/bin/env python3
"""The sizes of the main program's windows under a real window manager (Xvfb with openbox).

At each screen size and with either layout: the login and the logged-in main window take the
configured simple-style size, the work area docks edge to edge beside it after every start, and a
maximise and restore of the main window soon after the pair shows leave the pair as it stood. The
pictures of the login, the main window and the work area are saved in the log folder and checked
whole: on the screen, and no window's content cut (the program says so on its standard error).
Where the room beside the main window is truly too small (a configured width too large), both
windows stay whole and the work area leaves the main window's title bar free.

    sizes-under-window-manager.py <source folder> <build folder> [--repeat N] [--only NAME]
"""

import ctypes
import os
import struct
import sys
import time
import zlib

from wm_harness import *  # noqa: F401,F403 (the shared harness)

SIMPLE_WIDTH, SIMPLE_HEIGHT = 300, 600  # "UI.SIMPLESTYLEWIDTH", "UI.SIMPLESTYLEHEIGHT" of the seed
CUT = "window content cut"


# ---- pictures ----

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def picture(session, window, path):
    """The window as the screen shows it, frame included, saved as a PNG; the count of its colours."""
    x11 = _xlib()
    display = x11.XOpenDisplay(session.env["DISPLAY"].encode())
    if not display:
        raise Failure("cannot open the display for a picture")
    try:
        image = x11.XGetImage(display, x11.XDefaultRootWindow(display), window.x, window.y, window.w, window.h,
                              0xFFFFFFFF, 2)  # all planes, ZPixmap
        if not image:
            raise Failure("no picture of %r" % window.title)
        img = image.contents
        if img.bits_per_pixel != 32:
            raise Failure("a picture of %d bits a pixel" % img.bits_per_pixel)
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        width, height, stride = img.width, img.height, img.bytes_per_line
        x11.XFree(img.data)
        x11.XFree(image)
    finally:
        x11.XCloseDisplay(display)
    rows, colours = bytearray(), set()
    for y in range(height):
        row = data[y * stride:y * stride + 4 * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]  # BGRX
        rows += b"\0" + rgb
        if len(colours) < 16:
            colours.update(row[i:i + 3] for i in range(0, len(row), 4 * 37))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    return len(colours)


def check_pictured_whole(session, window, windows, logdir, name):
    check_on_screen(session, window, windows)
    colours = picture(session, window, os.path.join(logdir, name + ".png"))
    check(colours > 2, "the picture of %r shows nothing (%d colours)" % (window.title, colours), windows)


# ---- checks ----

def check_simple_size(window, windows, what):
    size = (window.inner[2], window.inner[3])
    check(size == (SIMPLE_WIDTH, SIMPLE_HEIGHT), "the %s is %dx%d, not the configured %dx%d"
          % (what, size[0], size[1], SIMPLE_WIDTH, SIMPLE_HEIGHT), windows)


def check_nothing_cut(program):
    with open(program.log_path, "rb") as log:
        cut = [line for line in log.read().decode("utf-8", "replace").splitlines() if CUT in line]
    if cut:
        raise Failure("the program cut a window's content: " + "; ".join(cut[:3]))


class LoginFirst(Start):
    """A start logged in by hand, the login looked at first: its size and its picture."""

    def __init__(self, session, root, logdir, label, workarea, pictures):
        self.logdir, self.label, self.pictures = logdir, label, pictures
        super().__init__(session, root, logdir, label, "manual", workarea)

    def log_in_by_hand(self):
        windows = self.program.settle("the login", lambda ws: (main_window(ws) and main_window(ws).title.startswith(
            LOGIN_TITLE) and not main_window(ws).minimised))
        login = main_window(windows)
        check_simple_size(login, windows, "login")
        if self.pictures:
            check_pictured_whole(self.session, login, windows, self.logdir, self.label + "-login")
        super().log_in_by_hand()


# ---- scenarios ----

def sizes_scenario(session, root, logdir, repeat, failures):
    """Logins by hand, the work area opened by a module named at the start or by a start-up module
    (which opens it behind the login), with either layout: the login and the main window at the
    configured size, the pair docked edge to edge, nothing cut; pictured on the narrow screen."""
    pictures = (session.width, session.height) == SIZES[1]
    for magnetic in (False, True):
        with Magnetic(root, magnetic):
            for workarea in ("module", "startup"):
                for run in range(repeat):
                    label = "%dx%d-sizes-%s%s-%d" % (session.width, session.height, workarea,
                                                     "-magnetic" if magnetic else "", run)
                    with recorded(failures, label):
                        start = LoginFirst(session, root, logdir, label, workarea, pictures and run == 0)
                        with start:
                            windows = start.windows
                            main, desk = main_window(windows), desk_window(windows)
                            check_simple_size(main, windows, "main window")
                            check_docked(session, main, desk, windows)
                            if pictures and run == 0:
                                check_pictured_whole(session, main, windows, logdir, label + "-main")
                                check_pictured_whole(session, desk, windows, logdir, label + "-workarea")
                            check_nothing_cut(start.program)


def toggle_maximised(session, program, window, maximised):
    """A double click on the window's title bar, as a person maximises or restores it."""
    session.xdotool("mousemove", "--sync", *map(str, window.caption))
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    def done():
        main = main_window(program.windows())
        return main is not None and main.maximised == maximised

    wait_until("the main window %s" % ("maximised" if maximised else "restored"), done)


def maximise_scenario(session, root, logdir, repeat, failures):
    """The main window maximised 2 s after the pair shows and restored: the work area stays where it
    stood meanwhile, and the restored pair stands docked again at the main window's configured size."""
    for magnetic in (False, True):
        for run in range(repeat):
            label = "%dx%d-maximise%s-%d" % (session.width, session.height, "-magnetic" if magnetic else "", run)
            with recorded(failures, label):
                with Magnetic(root, magnetic):
                    program = Program(session, root, ["HALVEXANLG=True", "module=" + MODULE], logdir, label)
                try:
                    def pair_shows():
                        windows = program.windows()
                        main, desk = main_window(windows), desk_window(windows)
                        return main and not main.title.startswith(LOGIN_TITLE) and not main.minimised and \
                            desk and desk.mapped and windows

                    wait_until("the pair to show", pair_shows)
                    shown = time.monotonic()
                    windows = wait_until("2 s to pass", lambda: time.monotonic() >= shown + 2 and pair_shows())
                    toggle_maximised(session, program, main_window(windows), True)
                    windows = program.settle("the main window maximised", lambda ws: main_window(ws) and
                                             main_window(ws).maximised)
                    main, desk = main_window(windows), desk_window(windows)
                    check_on_screen(session, desk, windows)
                    check(desk.x != main.right, "the work area went beside the maximised main window", windows)
                    toggle_maximised(session, program, main, False)
                    windows = program.settle("the main window restored", lambda ws: main_window(ws) and
                                             not main_window(ws).maximised)
                    main, after = main_window(windows), desk_window(windows)
                    check_simple_size(main, windows, "restored main window")
                    check_docked(session, main, after, windows)
                    check((after.x, after.y, after.w, after.h) == (desk.x, desk.y, desk.w, desk.h),
                          "the work area moved while the main window was maximised", windows)
                finally:
                    program.stop()


def too_narrow_scenario(session, root, logdir, repeat, failures):
    """A configured main window so wide that the work area's page finds no room beside it on the
    narrow screen: both windows whole, the main window's title bar free."""
    if (session.width, session.height) != SIZES[1]:
        return
    with Setting(root, "UI", "SIMPLESTYLEWIDTH", "800"):
        for run in range(repeat):
            label = "%dx%d-too-narrow-%d" % (session.width, session.height, run)
            with recorded(failures, label):
                start = Start(session, root, logdir, label, "auto", "module")
                with start:
                    main, desk = main_window(start.windows), desk_window(start.windows)
                    check(session.width - main.w < PAGE_WIDTH, "the main window left room beside it", start.windows)
                    check_docked(session, main, desk, start.windows)


SCENARIOS = {"sizes": sizes_scenario, "maximise": maximise_scenario, "too-narrow": too_narrow_scenario}

if __name__ == "__main__":
    sys.exit(run(__doc__.splitlines()[0], SCENARIOS))
