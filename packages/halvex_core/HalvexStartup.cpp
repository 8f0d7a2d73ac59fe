/*
 * Runs one program's start in layers: the core through halvex_core_initialize, then the added
 * packages, then the program's steps. Each one goes through run, which turns a std::exception into
 * a log line, a shown error and false. The counters m_packagesStarted and m_stepsStarted record
 * how far the start got, so Stop undoes exactly those entries in reverse and can be called again
 * safely. ReportStartFailure and OpenDatabase report failures on standard error, in the log and,
 * when asked, in a box.
 */
#include "packages/halvex_core/HalvexStartup.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "packages/halvex_core/HalvexCorePackage.h"
#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// The program's file name, as its lines on standard error begin.
QString startupProgramName()
{
    const QString file = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // An empty file name falls back to "halvex".
    return file.isEmpty() ? QStringLiteral("halvex") : file;
}

// To the log when the deployment settings (its key) are loaded, else to the platform's own log.
void logStartLine(const QString &Line)
{
    if (HalvexDeploymentLoaded())
        halvex::platform::logMessage(halvex::platform::LogLevel::Error, Line.toStdString());
    else
        halvex::platform::systemLogMessage(halvex::platform::LogLevel::Error, Line.toStdString());
}

// What the user is told of a database that did not open; the detail names the file and the cause.
QString shownDatabaseFailure(const std::exception &E)
{
    // dynamic_cast gives null for any other exception type, so only a damaged EDatabaseError picks
    // the first text; every other failure gets the second.
    const auto *database = dynamic_cast<const EDatabaseError *>(&E);
    if (database && database->Damaged())
        return QStringLiteral("本地数据库已损坏或无法识别，原因已写入日志。");
    return QStringLiteral("本地数据库无法打开，原因已写入日志。");
}

} // namespace

bool StartHasDesktop()
{
    const QString platform = QGuiApplication::platformName();
    // An empty platform name also counts as no desktop.
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

int ReportStartFailure(const QString &Detail, const QString &Shown, bool Present)
{
    const QString program = startupProgramName();
    const QString line = program + QStringLiteral(": ") + Detail;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // Loads the deployment settings so the line can reach the keyed log; this needs HalvexGlobals
    // for the root. If loading fails, that failure is printed and logged too, and goes to the
    // system log since the settings are still not loaded.
    if (!HalvexDeploymentLoaded() && HalvexGlobals) {
        try {
            LoadHalvexDeployment(HalvexDeploymentPath(HalvexGlobals->RootPath));
        } catch (const std::exception &e) {
            const QString unread =
                program + QStringLiteral(": the deployment settings cannot be read: ") + ExceptionMessage(e);
            std::fprintf(stderr, "%s\n", unread.toLocal8Bit().constData());
            logStartLine(unread);
        }
    }
    logStartLine(line);
    if (Present) {
        // A failure to show the box is logged, not raised, so the function always returns 1.
        try {
            PresentMessage(TMessageKind::Error, program, QStringLiteral("程序无法启动：") + Shown, mbsOK,
                           nullptr);
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("Showing a start failure"), e);
        }
    }
    return 1;
}

THalvexStartup::THalvexStartup() = default;

THalvexStartup::~THalvexStartup()
{
    Stop();
}

THalvexStartup &THalvexStartup::AddPackage(const QString &Name, void (*Initialize)(), void (*Finalize)())
{
    // Finalize becomes the entry's Undo; a null pointer makes an empty std::function, which
    // stopEntries skips.
    m_packages.push_back({Name, Initialize, Finalize});
    return *this;
}

THalvexStartup &THalvexStartup::AddStep(const QString &Name, TStep Do, TStep Undo)
{
    m_steps.push_back({Name, std::move(Do), std::move(Undo)});
    return *this;
}

// Only std::exception is caught; anything else propagates out of Start. A failure while showing
// the error is logged, so the step's failure still returns false.
bool THalvexStartup::run(const QString &What, const TStep &Step)
{
    try {
        Step();
        return true;
    } catch (const std::exception &e) {
        LogCaughtException(What, e);
        try {
            ShowError(ExceptionMessage(e));
        } catch (const std::exception &shown) {
            LogCaughtException(QStringLiteral("Showing a start-up failure"), shown);
        }
    }
    return false;
}

bool THalvexStartup::Start()
{
    // Once the core is up, a second Start returns true without running the packages or steps
    // again.
    if (m_coreStarted)
        return true;
    // If the core fails, nothing has started and m_coreStarted stays false.
    if (!run(QStringLiteral("Starting the core"), [] { halvex_core_initialize(); }))
        return false;
    m_coreStarted = true;
    for (const TEntry &package : m_packages) {
        // The failing package is not counted, so Stop finalizes only the packages before it, then
        // the core.
        if (!run(QStringLiteral("Starting package %1").arg(package.Name), package.Do)) {
            Stop();
            return false;
        }
        ++m_packagesStarted;
    }
    for (const TEntry &step : m_steps) {
        if (!run(QStringLiteral("Start-up step %1").arg(step.Name), step.Do)) {
            Stop();
            return false;
        }
        ++m_stepsStarted;
    }
    return true;
}

bool THalvexStartup::OpenDatabase(bool ShowFailure)
{
    if (m_databaseOpen)
        return true;
    // A data module someone else made (a test's database) stays theirs.
    bool made = false;
    try {
        // Without HalvexGlobals the root is empty.
        const QString root = HalvexGlobals ? HalvexGlobals->RootPath : QString();
        LoadHalvexDeployment(HalvexDeploymentPath(root));
        if (!HalvexDM) {
            HalvexDM = new THalvexDM(root);
            made = true;
        }
    } catch (const std::exception &e) {
        ReportStartFailure(QStringLiteral("the local database cannot be opened: ") + ExceptionMessage(e),
                           shownDatabaseFailure(e), ShowFailure);
        return false;
    }
    m_databaseOpen = made;
    return true;
}

// Walks from Count - 1 down to 0 (Count 3 gives 2, 1, 0); the test i-- > 0 avoids unsigned
// wrap-around at zero. An Undo that raises is logged so the earlier entries are still undone.
void THalvexStartup::stopEntries(std::vector<TEntry> &Entries, size_t Count)
{
    for (size_t i = Count; i-- > 0;) {
        const TEntry &entry = Entries[i];
        if (!entry.Undo)
            continue;
        try {
            entry.Undo();
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("Stopping %1").arg(entry.Name), e);
        }
    }
}

void THalvexStartup::EndNow(int Code)
{
    if (m_databaseOpen) {
        delete HalvexDM;
        HalvexDM = nullptr;
        m_databaseOpen = false;
    }
    // std::_Exit neither flushes C streams nor runs destructors or atexit handlers, so every
    // stream is flushed here first.
    std::fflush(nullptr);
    std::_Exit(Code);
}

void THalvexStartup::Stop()
{
    // The counters are reset after each pass, so a second Stop, such as the destructor's, undoes
    // nothing twice.
    stopEntries(m_steps, m_stepsStarted);
    m_stepsStarted = 0;
    // Runtime packages were loaded after everything above and lean on it.
    FinalizeLoadedPackages();
    stopEntries(m_packages, m_packagesStarted);
    m_packagesStarted = 0;
    if (m_databaseOpen) {
        delete HalvexDM;
        HalvexDM = nullptr;
        m_databaseOpen = false;
    }
    if (m_coreStarted) {
        // Cleared before finalizing, so a finalize that raises is not retried by a later Stop.
        m_coreStarted = false;
        try {
            halvex_core_finalize();
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("Stopping the core"), e);
        }
    }
}
