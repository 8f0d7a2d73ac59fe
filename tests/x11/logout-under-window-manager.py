#!/usr/bin/env python3
"""A logout of the main program under a real window manager: Xvfb with openbox, driven as a person would
with xdotool (wm_harness.py holds the sessions, the root and the program).

A person logs in at the login window, reaches the logout by the system menu and finds the login back:
shown normal at the size it first had, active, with the keyboard in its name box, so that the name and
the password typed at once and Enter log in again. The logout is made from the main window as the work area in
its narrow full style (restored, and maximised as it first shows) and from the simple style.

    logout-under-window-manager.py <source folder> <build folder> [--repeat N] [--only NAME]
"""

import sys

from wm_harness import *  # noqa: F401,F403 (the shared harness)

LOGOUT_ID = 1100  # a system-menu entry of the test's own: the laid-out catalogue offers no logout there
STRIP_MENU_BUTTON = (9, 11)  # within the narrow full style's menu button, at the strip's left edge
LOGO_IMAGE = (30, 34)  # within the simple style's logo image, which pops up the system menu

# name: the settings, whether a module opens the full style, whether it is restored before the logout
STYLES = {
    "narrow": ({"MAINFORMASDESKTOP": "1", "CATEGORYPAGELEFTTAB": "1"}, True, True),
    "maximised": ({"MAINFORMASDESKTOP": "1", "CATEGORYPAGELEFTTAB": "1"}, True, False),
    "simple": ({}, False, False),
}


def restore(session, start, main):
    """A double click on the caption of a maximised window restores it."""
    session.xdotool("mousemove", "--sync", *map(str, main.caption))
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    return main_window(start.program.settle("the main window restored", lambda ws: main_window(ws) and
                                            not main_window(ws).maximised))


def log_out(session, start, main, button):
    """The system menu popped up by a click on `button` (inner coordinates), its last entry chosen."""
    session.xdotool("mousemove", "--sync", str(main.inner[0] + button[0]), str(main.inner[1] + button[1]))
    session.xdotool("click", "1")
    pid = str(start.program.proc.pid)
    wait_until("the system menu", lambda: session.xdotool(
        "search", "--onlyvisible", "--pid", pid, "--class", "Halvex").count("\n") > 1)
    session.xdotool("key", "Up", "Return")


def logout_run(session, root, logdir, label, style):
    settings, full, restored = STYLES[style]
    start = Start(session, root, logdir, label, "manual", args=("module=" + MODULE,) if full else ())
    with start:
        main = main_window(start.windows)
        if full:
            check(main.maximised, "the full style did not show maximised", start.windows)
            if restored:
                main = restore(session, start, main)
        log_out(session, start, main, STRIP_MENU_BUTTON if full else LOGO_IMAGE)
        windows = start.program.settle("the login", lambda ws: main_window(ws) and
                                       main_window(ws).title.startswith(LOGIN_TITLE))
        login = main_window(windows)
        check(not login.maximised and not login.minimised and (login.w, login.h) == start.login_size,
              "the login did not come back normal at its first size %dx%d" % start.login_size, windows)
        check_on_screen(session, login, windows)
        wait_until("the login to take the keyboard", lambda: session.active_window() == int(login.wid, 16),
                   bound=20)
        # Typed into the box that has the keyboard, the name's; two tabs on, the password's.
        session.xdotool("type", "x11user")
        session.xdotool("key", "Tab", "Tab")
        session.xdotool("type", "secret")
        session.xdotool("key", "Return")
        start.program.settle("Enter to log in again", start.logged_in)


def logout_scenario(session, root, logdir, repeat, failures):
    """From each style, each start repeated: the login back normal at its size, Enter logs in."""
    if (session.width, session.height) != SIZES[0]:
        return
    root.sql("insert into Module (ID, Category, ModuleName, DisplayName, Description, \"Index\", ModuleType, "
             "ActionType, ActionName) values (%d, 'TOP', 'X11_LOGOUT', '注销', '', 9, 1, 0, 'actLogout')"
             % LOGOUT_ID)
    root.set("LOGIN", "LOGINTYPE", "99")  # the local road, for the first login by hand
    try:
        for style, (settings, _, _) in STYLES.items():
            for name, value in settings.items():
                root.set("UI", name, value)
            try:
                for run in range(repeat):
                    label = "%dx%d-logout-%s-%d" % (session.width, session.height, style, run)
                    with recorded(failures, label):
                        logout_run(session, root, logdir, label, style)
            finally:
                for name in settings:
                    root.set("UI", name, "0")
    finally:
        root.sql("delete from Module where ID = %d" % LOGOUT_ID)
        root.set("LOGIN", "LOGINTYPE", "")


SCENARIOS = {"logout": logout_scenario}

if __name__ == "__main__":
    sys.exit(run(__doc__.splitlines()[0], SCENARIOS))
