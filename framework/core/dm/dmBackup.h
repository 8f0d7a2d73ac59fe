#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmCustom.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The SQL of the local database's backup and restore: the stored record of the last backup, the
// tables of a database, trimming a snapshot file to the tables chosen, and refilling tables of the
// open database from a snapshot. Snapshot files are keyed like the open database (the key is the
// caller's: the deployment's database key). Errors raise EHalvexError (EDatabaseError from the engine).
class HALVEX_CORE_EXPORT TBackupDM : public TCustomDM
{
public:
    using TTableFilter = std::function<bool(const QString &Table)>;
    using TTableProgress = std::function<void(const QString &Table, int PercentDone)>;

    // The Value of the first row of the key as stored (no default, no cache); empty when there is
    // no row.
    QString StoredGlobalValue(const THalvexConfigKeyName &Key) const;
    // The tables of the open database, ordered by name.
    QStringList Tables() const;

    // Drops from the snapshot file every table that Keep rejects and, when one was dropped, compacts
    // the file so their rows do not linger in free pages. Returns the tables left; none left is
    // refused (a backup that restores nothing).
    static QStringList KeepTables(const QString &Snapshot, const QByteArray &Key, const TTableFilter &Keep);

    // Refills, in one transaction, each table that the open database and the snapshot both have and
    // Choose accepts, over the columns both sides have. Refused (the database left as it was) inside
    // a transaction, for an empty file, for a file the key does not open (a backup of another
    // installation), for a file that fails its integrity check, and when no table is left to restore.
    // Messages name Source (the file the user chose), not the snapshot's temporary copy. Returns the
    // tables restored.
    QStringList RestoreTables(const QString &Snapshot, const QString &Source, const QByteArray &Key,
                              const TTableFilter &Choose, const TTableProgress &OnProgress = {}) const;
};
