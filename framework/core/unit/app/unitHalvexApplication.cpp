#include "framework/core/unit/app/unitHalvexApplication.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {
// Guarded: the main window may go before the frames that post to it.
QPointer<QObject> g_mainForm;

const char *programName(int argc, char **argv)
{
    const char *path = argc > 0 && argv[0] ? argv[0] : "halvex";
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// While the application object connects to the display, Qt's messages are held back: a display that
// cannot be reached ends in Qt's fatal "no Qt platform plugin could be initialized" and an abort, which
// is said instead as "<program>: cannot open display <name>" with exit code 1. A start that goes on
// gets the held messages as they were.
struct THeldMessage
{
    QtMsgType Type;
    QString Category;
    QString Text;
};
std::vector<THeldMessage> g_held;
QtMessageHandler g_previousHandler = nullptr;
const char *g_program = "halvex";

void holdStartMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        g_held.push_back({type, QString::fromLatin1(context.category ? context.category : ""), text});
        return;
    }
    bool unreachable = false;
    for (const THeldMessage &held : g_held)
        unreachable = unreachable || held.Text.contains(QLatin1String("could not connect to display"));
    if (unreachable) {
        std::fprintf(stderr, "%s: cannot open display %s\n", g_program, qgetenv("DISPLAY").constData());
    } else {
        for (const THeldMessage &held : g_held)
            std::fprintf(stderr, "%s\n", qPrintable(held.Text));
        std::fprintf(stderr, "%s: the display cannot be used: %s\n", g_program, qPrintable(text));
    }
    std::fflush(stderr);
    std::_Exit(1);
}

// Without a display and without a chosen platform Qt ends the start with its own abort text and a core
// dump: the program says what is missing instead, as scripts/run does, and ends with 1.
int &checkedForDisplay(int &argc, char **argv)
{
    g_program = programName(argc, argv);
    g_previousHandler = qInstallMessageHandler(holdStartMessages);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argc;
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return argc;
    std::fprintf(
        stderr,
        "%s: no display (neither DISPLAY nor WAYLAND_DISPLAY is set). Start it in a desktop session, "
        "on a virtual display (xvfb-run -a) or with QT_QPA_PLATFORM=offscreen.\n",
        g_program);
    std::exit(1);
}

// The display is open: Qt's messages go where they went before, those held first.
void releaseStartMessages()
{
    qInstallMessageHandler(g_previousHandler);
    for (const THeldMessage &held : std::exchange(g_held, {})) {
        const QByteArray category = held.Category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr,
                                         category.isEmpty() ? nullptr : category.constData());
        g_previousHandler(held.Type, context, held.Text);
    }
}
} // namespace

THalvexApplication::THalvexApplication(int &argc, char **argv)
    : QApplication(checkedForDisplay(argc, argv), argv)
{
    releaseStartMessages();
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
