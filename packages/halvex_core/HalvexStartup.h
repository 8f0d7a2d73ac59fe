#pragma once

#include "HalvexCoreExport.h"

#include <QString>

#include <functional>
#include <vector>

// A session where a message box reaches someone: not the offscreen or minimal platform of tests and
// unattended runs, where a modal box would wait for ever.
HALVEX_CORE_EXPORT bool StartHasDesktop();

// The start-up and shut-down of one program (the host, the loader, a test, a benchmark): the core
// package first, then the program's other packages in the order given, then the program's own steps
// (a presenter, an engine variant); the deployment settings and the main data module (HalvexDM,
// owned here) when the program opens the database. Stop undoes it all in reverse: the steps, the
// runtime packages loaded meanwhile, the packages, the database, the core. A step that raises stops
// what was started, is logged and shown through the presenter.
//
//   THalvexStartup startup;
//   startup.AddPackage("halvex_update", halvex_update_initialize, halvex_update_finalize);
//   if (!startup.Start())
//       return 1;
//   if (!startup.OpenDatabase())
//       return 1;
//
// Start, OpenDatabase and Stop belong to the main thread.
//
// OpenDatabase says a failure as every start failure is said (ReportStartFailure): the English detail
// on standard error and in the log, one box in the system's language for the user.
class HALVEX_CORE_EXPORT THalvexStartup
{
public:
    using TStep = std::function<void()>;

    THalvexStartup();
    // Stops what is still started.
    ~THalvexStartup();
    THalvexStartup(const THalvexStartup &) = delete;
    THalvexStartup &operator=(const THalvexStartup &) = delete;

    // A package started after the core (and the packages added before it), stopped before them.
    THalvexStartup &AddPackage(const QString &Name, void (*Initialize)(), void (*Finalize)());
    // A step of the program's own, run after the packages; Undo (may be empty) runs first at Stop.
    THalvexStartup &AddStep(const QString &Name, TStep Do, TStep Undo);

    // Starts the core, the packages and the steps. False when one raised: the failure is logged and
    // shown through the presenter, and what had started is stopped again.
    bool Start();
    // Loads the deployment settings of the session root and opens its database into HalvexDM. False
    // when that failed (said by ReportStartFailure, with a box when ShowFailure; the packages stay
    // started). Needs Start.
    bool OpenDatabase(bool ShowFailure = StartHasDesktop());
    void Stop();
    // Asks the host to end with EndNow instead of Stop once its run returns (the start-up benchmark's
    // run, which ends as soon as its window shows).
    void RequestQuickEnd() { m_quickEnd = true; }
    bool QuickEndRequested() const { return m_quickEnd; }
    // Ends the process with Code without tearing down windows, packages and static objects: only what
    // holds data is closed first (the database, so its file is left clean; standard output and error
    // are flushed). For a run that changed nothing and leaves no thread running.
    [[noreturn]] void EndNow(int Code);

    bool Started() const { return m_coreStarted; }

private:
    struct TEntry
    {
        QString Name;
        TStep Do;
        TStep Undo;
    };
    static bool run(const QString &What, const TStep &Step);
    void stopEntries(std::vector<TEntry> &Entries, size_t Count);

    std::vector<TEntry> m_packages;
    std::vector<TEntry> m_steps;
    size_t m_packagesStarted = 0;
    size_t m_stepsStarted = 0;
    bool m_coreStarted = false;
    bool m_databaseOpen = false;
    bool m_quickEnd = false;
};

// Says a start that cannot go on: "<program>: Detail" on standard error and in the log (whose key the
// deployment settings hold: they are read for it when not yet loaded, and when that fails the line goes
// to the system log, said too), and, when Present, "程序无法启动：" + Shown in an error box through the
// presenter. Returns 1, the exit code of such a start.
HALVEX_CORE_EXPORT int ReportStartFailure(const QString &Detail, const QString &Shown,
                                          bool Present = StartHasDesktop());
