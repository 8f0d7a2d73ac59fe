#pragma once

// Installs a verified package file beside the staged install: extracts or copies it into a staging
// folder, moves the files into place with THalvexStagedInstall (backup, journal, roll-back), then
// runs the package's database script, SQL text and commands in the variant's order. Programs start
// only from "<root>/bin/"; a package's folder must lie inside the root.

#include "framework/core/unit/data/unitDatabaseAuthorizer.h"
#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdatePorts.h"
#include "update/unitHalvexUpdateType.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum class TPackageInstallResult
{
    Failed,               // nothing installed; the previous files are in place
    Installed,            // files placed and every script ran
    InstalledScriptFailed // files placed, but a script failed (logged and kept as ".failed")
};

enum class TInstallKind
{
    Full,     // files, scripts and commands
    FilesOnly // files only (the loader's pass and report templates)
};

class HALVEX_UPDATE_EXPORT THalvexPackageInstaller
{
public:
    explicit THalvexPackageInstaller(TVariantSource Variant);
    THalvexPackageInstaller(const THalvexPackageInstaller &) = delete;
    THalvexPackageInstaller &operator=(const THalvexPackageInstaller &) = delete;

    // Checks FileName against the version's digest and installs it into Dest. Failures, when given,
    // gets why the package was not installed, or which of its scripts failed and commands did not run.
    TPackageInstallResult Install(const PackageVersion &Version, const QString &FileName, TInstallKind Kind,
                                  const QString &Dest, THalvexPackageFailures *Failures = nullptr);
    // Rolls back an install that a crash interrupted (see THalvexStagedInstall); every install
    // calls it first. True when there was one.
    bool RecoverInterruptedInstall();

    // The folder of a package: the root for an empty path, else the path (with "/") resolved
    // against the root. Empty when the path leaves the root or has a drive letter.
    QString GetRealPath(const QString &Path) const;
    int ExecuteDBScript(const QStringList &Lines);
    // Runs Path (or "<root>update/dbupdate.sql" when empty) when it exists; a script that ran is
    // deleted, a failed one kept as ".failed". False when it failed.
    bool ExecuteDBUpdateScript(const QString &Path = QString());
    // Comma-separated programs of "<root>bin/", each started in its folder with an argument
    // vector; a program outside it is refused. Each one not started is logged with its cause (outside
    // bin/, missing, not executable, a Windows program, no interpreter, refused by the system), and
    // told in NotRun, when given, in the user's words. False when any was not.
    bool ExecuteShellCommands(const QString &Commands, QStringList *NotRun = nullptr);

    // Test hook: called before each step of a staged install (see THalvexStagedInstall::OnStep).
    std::function<void(int Step)> OnInstallStep;
    // How long one script may run before it is stopped and fails (tests shorten it).
    std::chrono::milliseconds ScriptTimeLimit = halvex::db::kUpdateScriptTimeLimit;

private:
    // Moves a script the package carries out of the staging folder to RunAs (or drops it).
    void takeScript(const QString &Packaged, const QString &RunAs, bool Keep) const;
    // The local database and the deployment file are never replaced by a package.
    void refuseDataFiles(const QString &Staging, const QString &Dest) const;
    // Unpacks (ZIP, RAR) or copies the package file into the staging folder.
    void UnCompress(const QString &Source, const QString &Staging, const PackageVersion &Version) const;
    // The package's scripts, SQL text and commands in the variant's order; false when one failed.
    bool runScripts(const PackageVersion &Version, const std::vector<TPackageScriptStep> &Order,
                    const QString &Script, const QString &FolderScript, THalvexPackageFailures *Failures);

    TVariantSource FVariant;
    std::mutex FInstallLock; // one install at a time per process
};
