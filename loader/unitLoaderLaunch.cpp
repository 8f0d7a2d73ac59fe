/*
 * Turns the loader's arguments into a launch plan, resolves the main program under the root's bin
 * folder, and starts it detached in that folder. LaunchMainProgram checks things in order: first
 * the name, then whether the main program's single-instance channel is usable. On RESET it then
 * stops running copies through KillMainProgram before spawning. Stopping targets the PID named by
 * the channel's lock first, then every process of this user with the same executable.
 */
#include "loader/unitLoaderLaunch.h"

#include "platform/HalvexPaths.h"
#include "platform/PlatformLog.h"
#include "platform/Process.h"
#include "platform/qt/HalvexLocalChannel.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <unistd.h>

namespace halvex::loader {

namespace {

namespace paths = halvex::platform::paths;

// The main program's single-instance channel (its login window's class name).
constexpr char kMainChannelName[] = "THalvexLoginForm";

// Gives the PID the main channel's lock names, or 0 for any non-positive answer, so callers only
// need to test holder > 0.
pid_t lockHolder()
{
    const qint64 pid = halvex::channel::THalvexLocalChannel::HolderPid(QLatin1String(kMainChannelName));
    return pid > 0 ? pid_t(pid) : 0;
}

} // namespace

TLaunchPlan LaunchPlanOf(const QStringList &Arguments)
{
    TLaunchPlan plan;
    // Only a first argument equal to RESET after trimming selects a reset, and the other arguments
    // are then dropped. For example, {" RESET ", "x"} gives Reset true with an empty Arguments
    // list.
    if (!Arguments.isEmpty() && Arguments.first().trimmed() == QLatin1String("RESET")) {
        plan.Reset = true;
        return plan;
    }
    for (const QString &argument : Arguments)
        plan.Arguments << argument.trimmed();
    return plan;
}

QString MainProgramFile(const QString &RootPath, const QString &AppName)
{
    const QString name = AppName.trimmed();
    // Refusing empty and dot names and any slash or backslash keeps the result inside the root's
    // bin folder; for example, "../x" is refused and yields an empty path.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') ||
        name.contains(u'\\'))
        return QString();
    QString root = RootPath;
    // A root without a trailing slash gets one, so "/opt/h" and "/opt/h/" lead to the same path.
    if (!root.endsWith(u'/'))
        root += u'/';
    return root +
           QString::fromStdString(std::string(paths::kBinDir) + paths::nativeProgramName(name.toStdString()));
}

QString MainProgramLockFile()
{
    return halvex::channel::THalvexLocalChannel::LockFilePath(QLatin1String(kMainChannelName));
}

bool KillProcessByName(const QString &ProgramFile)
{
    const std::string program = ProgramFile.toStdString();
    bool stopped = true;
    // stopped starts true, so finding no process counts as success. stopProcess sits before &&
    // stopped, so it is still called for every later PID after one fails.
    for (const pid_t pid : halvex::platform::findProcessesByExecutable(program, ::getuid()))
        stopped = halvex::platform::stopProcess(pid, program) && stopped;
    return stopped;
}

bool KillMainProgram(const QString &ProgramFile)
{
    const std::string program = ProgramFile.toStdString();
    bool stopped = true;
    // stopProcess checks the executable again, so a stale lock naming a reused PID is harmless.
    if (const pid_t holder = lockHolder();
        holder > 0 && halvex::platform::processExecutable(holder) == program)
        stopped = halvex::platform::stopProcess(holder, program);
    // KillProcessByName is evaluated first, so it runs even when the lock holder could not be
    // stopped; the result is false if either step failed.
    return KillProcessByName(ProgramFile) && stopped;
}

bool LaunchMainProgram(const QString &RootPath, const QString &AppName, const QStringList &Arguments,
                       QString *Cause, QString *Detail)
{
    // Fills whichever out-parameters are non-null and returns false, so each refusal fits in a
    // single return.
    const auto failed = [Cause, Detail](const QString &Shown, const QString &English) {
        if (Cause)
            *Cause = Shown;
        if (Detail)
            *Detail = English;
        return false;
    };
    const QString program = MainProgramFile(RootPath, AppName);
    if (program.isEmpty())
        return failed(QStringLiteral("主程序名称不合法：") + AppName,
                      QStringLiteral("the main program name is refused: ") + AppName);
    // The main program would end at once, saying so where no one may look: the loader says it.
    const QString unusable = halvex::channel::THalvexLocalChannel::Unusable(QLatin1String(kMainChannelName));
    if (!unusable.isEmpty())
        return failed(QStringLiteral("主程序无法使用运行文件夹，原因已写入日志。"),
                      QStringLiteral("the main program cannot hold its single-instance channel: ") +
                          unusable);
    const TLaunchPlan plan = LaunchPlanOf(Arguments);
    // A failed stop is only logged; the new instance is started regardless.
    if (plan.Reset && !KillMainProgram(program))
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     "The running main program did not end: " + program.toStdString());
    // argv[0] is the full program path, and each plan argument becomes its own element.
    std::vector<std::string> argv{program.toStdString()};
    for (const QString &argument : plan.Arguments)
        argv.push_back(argument.toStdString());
    // The working folder is the program path up to and including its last slash.
    const QString folder = program.left(program.lastIndexOf(u'/') + 1);
    const halvex::platform::SpawnResult started =
        halvex::platform::spawnProcess(argv, folder.toStdString(), true);
    // A non-positive pid means the spawn failed; strerror turns started.error into the text used
    // in both messages.
    if (started.pid <= 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(started.error));
        return failed(QStringLiteral("无法启动主程序 %1：%2").arg(program, error),
                      QStringLiteral("cannot start %1: %2").arg(program, error));
    }
    return true;
}

} // namespace halvex::loader
