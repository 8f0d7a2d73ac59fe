#!/usr/bin/env python3
"""The main program under a real window manager: Xvfb with openbox, driven as a person would with xdotool.

The starts, on screen and docked, at each screen size (wm_harness.py holds the sessions, the root and
the program).

The starts with a work area run with the magnetic layout too, where only the user's drag may move the
pair. The work area maximised by the main window's minimise is restored by a double click on its
caption, and the main window as the work area floats a category's navigation bar.

A last session runs a window manager of the test's own instead of openbox, one that leaves a new
frame at 1x1 for a second before it sizes it (openbox does the same for an instant).

    shell-under-window-manager.py <source folder> <build folder> [--repeat N] [--only NAME]
                                  [--late-frame-wm PROGRAM]
"""

import subprocess
import sys

from wm_harness import *  # noqa: F401,F403 (the shared harness)


def start_scenarios(session, root, logdir, repeat, failures):
    """Both logins, with and without a work-area window, each start repeated: on screen and docked;
    the starts with a work area also with the magnetic layout, where only the user's moves snap."""
    for magnetic in (False, True):
        with Magnetic(root, magnetic):
            for login in ("auto", "manual"):
                for workarea in ("module", "startup") if magnetic else ("none", "module", "startup"):
                    for run in range(repeat):
                        label = "%dx%d-%s-%s%s-%d" % (session.width, session.height, login, workarea,
                                                      "-magnetic" if magnetic else "", run)
                        with recorded(failures, label):
                            start = Start(session, root, logdir, label, login, workarea)
                            with start:
                                main = main_window(start.windows)
                                check_on_screen(session, main, start.windows)
                                if workarea != "none":
                                    desk = desk_window(start.windows)
                                    check_docked(session, main, desk, start.windows)
                                    check_page_fits(session, main, desk, start.windows)


def minimise_scenario(session, root, logdir, repeat, failures):
    """The window manager's minimise button on a main window docked so that the pair fills the
    screen's width: the work-area window takes the whole screen, the main window stays minimised."""
    if (session.width, session.height) != SIZES[0]:
        return  # the pair fills the wide screen's width; on the narrow one the work area stands apart
    label = "%dx%d-minimise" % (session.width, session.height)
    with recorded(failures, label):
        with Setting(root, "UI", "BIZFORMWIDTH", str(FILLS_WIDTH)):
            start = Start(session, root, logdir, label, "auto", "module")
        with start:
            main, desk = main_window(start.windows), desk_window(start.windows)
            check(main.x == 0 and desk.right == session.width, "the pair does not fill the screen's width",
                  start.windows)
            session.xdotool("windowminimize", "--sync", main.wid)
            check_work_area_takes_the_screen(session, start, "the work-area window to take the screen")


def close_box_scenario(session, root, logdir, repeat, failures):
    """The close box asks whether to minimise or exit; while that box is open another program that
    takes the focus keeps it. Confirming the minimise, with no tray on this desktop, minimises the
    main window and the work-area window takes the screen."""
    if (session.width, session.height) != SIZES[0]:
        return  # the pair fills the wide screen's width; on the narrow one the work area stands apart
    label = "%dx%d-close-box" % (session.width, session.height)
    with recorded(failures, label):
        with Setting(root, "UI", "BIZFORMWIDTH", str(FILLS_WIDTH)):
            start = Start(session, root, logdir, label, "auto", "module")
        other = None
        try:
            main = main_window(start.windows)
            session.xdotool("windowactivate", "--sync", main.wid)
            wait_until("the main window to take the keyboard", lambda: session.active_window() == int(main.wid, 16))
            session.xdotool("key", "--clearmodifiers", "alt+F4")
            box = box_of(start.program.settle("the close question", box_of))
            other = PROCESSES.start(["xmessage", "-name", "halvexother", "another program"], env=session.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shown = wait_until("another program's window", lambda: [
                w for w in session.frames() if w.title == "halvexother" or w.title == "xmessage"])[0]
            session.xdotool("windowactivate", "--sync", shown.wid)
            focus = []

            def keeps_focus(windows):
                focus.append(session.active_window())
                return True

            start.program.settle("the program to rest with the other program in front", keeps_focus)
            focus.append(session.active_window())
            check(all(f == int(shown.wid, 16) for f in focus),
                  "the open box took the focus from the other program (%d of %d looks)"
                  % (sum(f != int(shown.wid, 16) for f in focus), len(focus)), session.frames())
            PROCESSES.stop(other)
            session.xdotool("windowactivate", "--sync", box.wid)
            wait_until("the box to take the keyboard", lambda: session.active_window() == int(box.wid, 16))
            session.xdotool("key", "--clearmodifiers", "Return")
            check_work_area_takes_the_screen(session, start, "the main window to go down")
        finally:
            if other:
                PROCESSES.stop(other)
                PROCESSES.children.remove(other)
            start.stop()


def restore_scenario(session, root, logdir, repeat, failures):
    """The work area maximised by the main window's minimise and restored by a double click on its
    caption, with either layout: the pair stands edge to edge with equal tops, so the next minimise
    maximises the work area again."""
    if (session.width, session.height) != SIZES[0]:
        return  # the pair fills the wide screen's width; on the narrow one the work area stands apart
    for magnetic in (False, True):
        label = "%dx%d-restore%s" % (session.width, session.height, "-magnetic" if magnetic else "")
        with recorded(failures, label):
            with Magnetic(root, magnetic), Setting(root, "UI", "BIZFORMWIDTH", str(FILLS_WIDTH)):
                start = Start(session, root, logdir, label, "auto", "module")
            with start:
                main = main_window(start.windows)
                if magnetic:
                    check_window_manager_moves_are_no_drag(session, start, main)
                    main = drag_docked_pair(session, start, main)
                session.xdotool("windowminimize", "--sync", main.wid)
                desk = desk_window(check_work_area_takes_the_screen(session, start, "the work area to take the screen"))
                session.xdotool("mousemove", "--sync", *map(str, desk.caption))
                session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
                windows = start.program.settle("the work area restored", lambda ws: desk_window(ws) and
                                               not desk_window(ws).maximised)
                main, desk = main_window(windows), desk_window(windows)
                check(desk.x == main.right and desk.y == main.y,
                      "the restored work area does not stand edge to edge with the main window, tops equal",
                      windows)
                if main.minimised:
                    session.xdotool("windowactivate", "--sync", main.wid)
                    start.program.settle("the main window back", lambda ws: main_window(ws) and
                                         not main_window(ws).minimised)
                session.xdotool("windowminimize", "--sync", main.wid)
                check_work_area_takes_the_screen(session, start, "the work area to take the screen again")


def floating_bar_scenario(session, root, logdir, repeat, failures, left_tabs="1"):
    """The main window as the work area turns to its full style once a module shows, its category tabs
    down the narrow column at its left, also where they are set along the bottom: a click on a category
    tab floats that category's navigation bar beside the tabs, active, and the bar follows the main
    window when it moves."""
    label = "%dx%d-floating-bar%s" % (session.width, session.height, "" if left_tabs == "1" else "-bottom-tabs")
    root.set("UI", "MAINFORMASDESKTOP", "1")
    root.set("UI", "CATEGORYPAGELEFTTAB", left_tabs)
    try:
        with recorded(failures, label):
            start = Start(session, root, logdir, label, "auto", args=("module=" + MODULE,))
            with start:
                main = main_window(start.windows)
                if main.maximised:  # restored first, so that it can move
                    session.xdotool("mousemove", "--sync", *map(str, main.caption))
                    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
                    main = main_window(start.program.settle("the main window restored", lambda ws: main_window(ws) and
                                                            not main_window(ws).maximised))
                session.xdotool("mousemove", "--sync", str(main.inner[0] + TAB_X), str(main.inner[1] + SECOND_TAB_Y))
                session.xdotool("click", "1")
                windows = start.program.settle("the floating bar", float_window)
                bar, main = float_window(windows), main_window(windows)
                check(main.inner[0] + TAB_X < bar.x <= main.inner[0] + COLUMN_WIDTH and
                      main.inner[1] <= bar.y < main.bottom,
                      "the floating bar is not beside the category tabs", windows)
                check_on_screen(session, bar, windows)
                wait_until("the floating bar to be active", lambda: session.active_window() == int(bar.wid, 16))
                to = (main.x + 40, main.y + 30)  # where the window goes; the frame stands around it
                session.xdotool("windowmove", "--sync", main.wid, *map(str, to))

                def followed():
                    windows = start.program.windows()
                    moved, now = float_window(windows), main_window(windows)
                    return moved and now and (now.x, now.y) != (main.x, main.y) and \
                        (moved.x - bar.x, moved.y - bar.y) == (now.x - main.x, now.y - main.y)

                try:
                    wait_until("the floating bar to follow the main window", followed, bound=20)
                except Failure as failure:
                    raise Failure("%s (the bar stood at %+d%+d, the main window moved to %+d%+d); windows: %s"
                                  % (failure, bar.x, bar.y, to[0], to[1], start.program.windows()))
    finally:
        root.set("UI", "MAINFORMASDESKTOP", "0")
        root.set("UI", "CATEGORYPAGELEFTTAB", "0")


COLUMN_WIDTH = 45  # the category column of the full style
TAB_X = 19  # within the column's tabs, which run down its left 38 px
SECOND_TAB_Y = 165  # within the second category's tab

LATE_FRAME_MS = 1000


def late_frame_scenario(args, root, logdir, repeat, failures):
    """A window manager that frames a window at 1x1 and sizes the frame a second later: the frame read
    in between is none, and the work-area window still docks beside the main window at its own size."""
    if not args.late_frame_wm:
        return
    width, height = SIZES[0]
    session = XSession(width, height, logdir, [args.late_frame_wm, str(LATE_FRAME_MS)])
    try:
        for run in range(repeat):
            label = "%dx%d-late-frame-%d" % (width, height, run)
            with recorded(failures, label):
                start = Start(session, root, logdir, label, "auto", "module")
                with start:
                    main, desk = main_window(start.windows), desk_window(start.windows)
                    check_on_screen(session, main, start.windows)
                    check_docked(session, main, desk, start.windows)
                    check(desk.w <= width - main.w, "the work-area window is wider than the room beside the main "
                          "window", start.windows)
    finally:
        session.close()


SCENARIOS = {"starts": start_scenarios, "minimise": minimise_scenario, "close-box": close_box_scenario,
             "restore": restore_scenario, "floating-bar": floating_bar_scenario,
             "floating-bar-bottom-tabs": lambda *args: floating_bar_scenario(*args, left_tabs="0")}


def after_sessions():
    """The late-frame window manager runs only where the test was given one."""
    return {"late-frame": late_frame_scenario}


if __name__ == "__main__":
    sys.exit(run(__doc__.splitlines()[0], SCENARIOS, after_sessions()))
