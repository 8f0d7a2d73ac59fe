#pragma once

// A small facade that other packages and the host programs call instead of reaching into the data
// modules: the local database's connection, SQL scripts run in one transaction (among them the
// database update script "<root>dbupdate.sql"), code-table look-ups, replacing the loader program with
// a newly delivered copy and loading run-time packages by name.

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexList.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What running the database update script came to.
enum class TDBScriptUpdateResult
{
    NoScript, // there was no script
    Done,     // it ran and was deleted
    Failed,   // it failed; it is kept under its name + ".failed" and the failure is logged
};

// One script line as the engine runs it: outside quoted text, "EMPTY TABLE t" becomes
// "DELETE FROM t" and TRUE/FALSE become 1/0 (forms of the engine the scripts were written for).
HALVEX_CORE_EXPORT QString TranslateDBScriptLine(const QString &Line);

class HALVEX_CORE_EXPORT THalvexMiscHelper
{
public:
    // The main connection of HalvexDM (EDatabaseError when it cannot be opened).
    void OpenDB();
    void CloseDB();

    // Runs every non-blank line of Lines as SQL, in one transaction (a savepoint inside a transaction
    // that is already open). The rows changed in total; nullopt when a line failed, after everything
    // the script did was undone and the failure logged.
    std::optional<int> TryExecuteDBScript(const QStringList &Lines);
    // The same, 0 on failure (so failure and "no rows changed" look alike: use TryExecuteDBScript
    // to tell them apart).
    int ExecuteDBScript(const QStringList &Lines);
    // Runs "<root>dbupdate.sql" when it exists. A script that ran is deleted; one that failed is kept
    // as "<root>dbupdate.sql.failed" (replacing an older one). An error reading the file passes to
    // the caller and the file stays.
    TDBScriptUpdateResult ExecuteDBScriptUpdate();
    // The same for any script file (a package's database script).
    TDBScriptUpdateResult ExecuteDBScriptFile(const QString &FileName);

    // Forwards to the code-table data module.
    QMap<QString, QString> PrepareCodeTable(const QString &Name);
    std::unique_ptr<THalvexList> PrepareCodeTableToList(const QString &Name);
    QString QueryCategoryLabel(const QString &Category);
    QString QueryCodeLabel(const QString &Code);

    // Replaces "<root>bin/HalvexLoader" with "<root>bin/HalvexLoader_new" by one rename (a running
    // loader keeps its old file). True when replaced; false when there is no new copy or the rename
    // failed (logged; both files stay as they were).
    bool UpdateHalvexLoader();

    // Loads the comma-separated packages in order from <root>/bin/ (unitHalvexPackage.h); an empty
    // text loads nothing. Raises EPackageError when a package cannot be loaded; the names after it
    // are not loaded.
    void LoadBplPackages(const QString &Packages);
};

// Created by the core package's start-up, freed by its end.
extern HALVEX_CORE_EXPORT THalvexMiscHelper *HalvexMiscHelper;
