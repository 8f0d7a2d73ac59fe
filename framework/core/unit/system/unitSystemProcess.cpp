/*
 * Starts, waits for and stops processes and threads, and finds the module this code is linked
 * into. Command lines are resolved together with the executable's folder before spawning. Detached
 * starts return at once, and waited starts return the exit result. KillProcess turns a program
 * name or path into a full path under the installation root, then stops the matching processes of
 * the current user. ForceTerminateThread asks a QThread to stop, then either deletes it or
 * arranges for it to free itself.
 */
#include "framework/core/unit/system/unitSystem.h"

#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/HalvexPaths.h"
#include "platform/PlatformLog.h"
#include "platform/Process.h"

#include <QThread>

#include <optional>

#include <unistd.h>

namespace platform = halvex::platform;
namespace paths = halvex::platform::paths;

namespace {

// Bound of ForceTerminateThread's wait before it leaves the thread to free itself.
constexpr unsigned long kThreadStopWaitMs = 5000;

std::string programFolder()
{
    const std::string exe = platform::currentExecutablePath();
    // Keeps the path through its last '/', so "/a/b/x" gives "/a/b/"; a path with no '/', or an
    // empty path, gives an empty string.
    return exe.substr(0, exe.rfind('/') + 1);
}

platform::SpawnResult start(const QString &WorkDir, const QString &CommandLine, bool detached)
{
    const std::vector<std::string> argv =
        platform::resolveCommandLine(CommandLine.toStdString(), programFolder());
    // An empty argument list is logged and returns a default result; callers treat only pid > 0 as
    // started.
    if (argv.empty()) {
        platform::logMessage(platform::LogLevel::Warning, "no program for: " + CommandLine.toStdString());
        return {};
    }
    platform::SpawnResult r = platform::spawnProcess(argv, WorkDir.toStdString(), detached);
    if (r.pid < 0)
        platform::logMessage(platform::LogLevel::Warning,
                             "cannot start " + argv[0] + ": " + std::to_string(r.error));
    return r;
}

std::string installationRoot()
{
    // The globals' root wins when they exist; GetAppRoot covers the case without them.
    const QString root = HalvexGlobals ? HalvexGlobals->RootPath : GetAppRoot();
    return root.toStdString();
}

} // namespace

bool OSCreateProcess(const QString &WorkDir, const QString &CommandLine, int)
{
    // The trailing int is ignored; true means only that a detached child was spawned.
    return start(WorkDir, CommandLine, true).pid > 0;
}

int OSExecAndWait(const QString &WorkDir, const QString &CommandLine, int)
{
    const platform::SpawnResult r = start(WorkDir, CommandLine, false);
    // -1 stands for "not started"; otherwise the result is the value waitForExit reports.
    return r.pid > 0 ? platform::waitForExit(r.pid) : -1;
}

bool KillProcess(const QString &ExeName, bool All)
{
    try {
        const std::string root = installationRoot();
        // No root or a blank name means false, and no process is touched.
        if (root.empty() || ExeName.trimmed().isEmpty())
            return false;
        std::string name = ExeName.trimmed().toStdString();
        std::optional<std::string> program;
        // A name with either kind of slash is treated as a path and mapped from its foreign form
        // onto the installation root. A bare name is looked up in the root's bin folder. Both go
        // through nativeProgramName.
        if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
            program = paths::normaliseForeignPath(name, root);
            if (program)
                program = paths::nativeProgramName(*program);
        } else {
            program = root + std::string(paths::kBinDir) + paths::nativeProgramName(name);
        }
        if (!program)
            return false;
        // Windows names match in any letter case; the folder must be the one named, exactly.
        const size_t slash = program->rfind('/');
        bool result = false;
        for (const auto &[pid, exe] : platform::findProcessesByProgramName(
                 program->substr(0, slash + 1), program->substr(slash + 1), ::getuid())) {
            // Without All, the loop stops at the first process that stops, and a failure moves on
            // to the next match. With All, the result is that of the last process tried.
            result = platform::stopProcess(pid, exe);
            if (result && !All)
                break;
        }
        return result;
    } catch (const std::exception &e) {
        platform::logMessage(platform::LogLevel::Warning, std::string("KillProcess: ") + e.what());
        return false;
    }
}

void ForceTerminateThread(QThread *&Thread)
{
    QThread *thread = Thread;
    // The caller's pointer is cleared first, so it never holds a thread that may already be freed.
    Thread = nullptr;
    if (!thread)
        return;
    try {
        // The interruption request serves loops that poll for it, and quit ends an event loop; a
        // thread doing neither runs past the wait.
        thread->requestInterruption();
        thread->quit();
        // A thread cannot wait for itself, so a call from inside skips straight to deferred
        // deletion.
        if (thread != QThread::currentThread() && thread->wait(kThreadStopWaitMs)) {
            delete thread;
            return;
        }
        // Still running (or asked from inside): it frees itself when it ends.
        platform::logMessage(platform::LogLevel::Warning, "thread did not stop in time; freed when it ends");
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // A thread that finished after the wait gave up but before the connect has already emitted
        // finished, which will not fire again, so deletion is queued here.
        if (thread->isFinished())
            thread->deleteLater();
    } catch (const std::exception &e) {
        platform::logMessage(platform::LogLevel::Warning, std::string("ForceTerminateThread: ") + e.what());
    }
}

bool IsMainApplication()
{
    // True when this code sits in the executable itself rather than in a loaded library.
    return GetModuleFullName().toStdString() == platform::currentExecutablePath();
}

QString GetModuleFullName()
{
    // The address of a function in this file identifies the module that contains it.
    return QString::fromStdString(platform::modulePathOf(reinterpret_cast<const void *>(&GetModuleFullName)));
}

QString GetModulePath()
{
    const QString full = GetModuleFullName();
    // Returns the folder with its trailing '/'; a name without '/' gives empty text.
    return full.left(full.lastIndexOf(u'/') + 1);
}
