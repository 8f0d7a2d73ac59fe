#include "framework/core/unit/app/unitHalvexApplication.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Guarded: the main window may go before the frames that post to it.
QPointer<QObject> g_mainForm;

// Without a display and without a chosen platform Qt ends the start with its own abort text and a core
// dump: the program says what is missing instead, as scripts/run does, and ends with 1.
int &checkedForDisplay(int &argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argc;
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return argc;
    const char *path = argc > 0 && argv[0] ? argv[0] : "halvex";
    const char *slash = std::strrchr(path, '/');
    std::fprintf(
        stderr,
        "%s: no display (neither DISPLAY nor WAYLAND_DISPLAY is set). Start it in a desktop session, "
        "on a virtual display (xvfb-run -a) or with QT_QPA_PLATFORM=offscreen.\n",
        slash ? slash + 1 : path);
    std::exit(1);
}
} // namespace

THalvexApplication::THalvexApplication(int &argc, char **argv)
    : QApplication(checkedForDisplay(argc, argv), argv)
{
    // Every program dates its logs and texts in the system's form; the original changed the user's
    // locale once, here each process sets its own formats.
    SetSystemDateFormat();
}

bool THalvexApplication::notify(QObject *receiver, QEvent *event)
{
    bool result = false;
    HalvexGuard(receiver, [&] { result = QApplication::notify(receiver, event); });
    return result;
}

QObject *ApplicationMainForm()
{
    return g_mainForm.data();
}

QWidget *ApplicationMainWidget()
{
    return qobject_cast<QWidget *>(g_mainForm.data());
}

QObject *SetApplicationMainForm(QObject *form)
{
    QObject *previous = g_mainForm.data();
    g_mainForm = form;
    return previous;
}
