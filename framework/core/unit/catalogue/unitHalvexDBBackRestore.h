#pragma once

// Backup and restore of the local database for the settings and maintenance windows of product
// packages (nothing in the core calls it), with the automatic-backup settings and the record of
// the last backup. Both forms work on the one encrypted file: a consistent keyed snapshot taken
// through the engine's online backup, with the tables not wanted dropped from it. The zip form
// stores that snapshot as the archive's one member "HalvexDB.db"; the engine form is the
// snapshot file itself.
//
// A restore never writes over the live file: the snapshot (from the archive, extracted into a
// private temporary folder, or the engine-form file) is attached with the database key, must pass
// its integrity check, and then, in one transaction, each chosen table is emptied and refilled
// over the columns both sides have. Any failure leaves the database as it was. The SQL of both
// directions is the backup data module's (dmBackup.h).
//
// Nothing here writes where the running system lives: a backup target or an extracted member
// that lands on the open database, its journal or WAL, the deployment file, or inside the data
// folder or the root's bin/ is refused, judged by where it lands (the same file or folder by
// device and inode, so a link, a hard link or a second path counts too). A backup restores only
// where its deployment key is: one of another installation is refused naming it.

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexList.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

enum THalvexDBBakupType
{
    nativeDBISAM,
    simpleZip
};

// Progress of an archive call: percent done (0 when it starts, 100 when it is done).
using TBackupMeterLink = std::function<void(int PercentDone)>;
// Progress of an engine-form call: what is being done and the percent done.
using TBackupProgressEvent = std::function<void(const QString &Text, int PercentDone)>;

class HALVEX_CORE_EXPORT ThalvexDBBackRestore
{
public:
    // The archive member and the file name of the snapshot.
    static constexpr char kSnapshotName[] = "HalvexDB.db";

    // "SYSTEM.HALVEXDBBAKTYPE": "zip" is simpleZip, anything else nativeDBISAM.
    THalvexDBBakupType GetHalvexDBBakupType() const;
    // "SYSTEM.AUTOBACKDATA": only the exact text "true" is on.
    bool GetAutoBack() const;
    void SetAutoBack(bool Value);
    // "SYSTEM.AUTOBACKDATADIR": empty when its trimmed value is "nil".
    QString GetAutoBackDir() const;
    void SetAutoBackDir(const QString &Dir);

    // The code-table list of Name (codes with their descriptions as values); for an empty
    // "HALVEX.BAKSYSTABLE" the default list (table, "1" when restoring it needs a restart).
    std::unique_ptr<THalvexList> GetBackupTables(const QString &Name) const;
    static bool RestoreTablesNeedRestart(const THalvexList *Tables);
    // "最近备份" and the record of the last backup; empty when the record is "nil".
    QString GetLastBackupMessage() const;

    // The zip form. DataDir must be the open database's folder. Skip (may be null) names the
    // tables left out; leaving out every table is refused. 1 on success; errors pass to the caller.
    // Flag is not read. Meter is shown for the call and hidden again, also on failure.
    int BackUpDB(const QString &DataDir, const QString &ZipFile, const THalvexList *Skip, bool Flag,
                 const TBackupMeterLink &MeterLink = {}, QWidget *Meter = nullptr);
    // Refused inside a transaction, for an archive whose members are not exactly the snapshot, and
    // for a snapshot that is empty or holds none of the tables to restore.
    int RestoreDB(const QString &DataDir, const QString &ZipFile, const THalvexList *Skip, bool Flag,
                  const TBackupMeterLink &MeterLink = {}, QWidget *Meter = nullptr);
    // Every plain file of Dir (no hidden files, folders or links) into the new archive ZipFile
    // under its bare name; true. Errors (a ZipFile refused as above included) raise EHalvexError.
    bool Zip(const QString &Dir, const QString &ZipFile, const TBackupMeterLink &MeterLink = {},
             QWidget *Meter = nullptr);
    // Every entry of ZipFile into DestDir with its stored folders, confined to DestDir; true. An
    // archive with a member that would land where the system lives (see above), or a DestDir there,
    // is refused before anything is extracted.
    bool UnZip(const QString &ZipFile, const QString &DestDir, const TBackupMeterLink &MeterLink = {},
               QWidget *Meter = nullptr);
    // Deletes from Dir the table files (".dat", ".idx", ".blb") of every table in Skip whose name
    // an entry of Dir carries (without its extension); links are neither followed nor deleted.
    void FilterDirectory(const QString &Dir, const THalvexList *Skip);

    // The engine form. Tables names the tables included; an empty list is first filled with every
    // table of the database; null does nothing. False on failure (a refused target included), with a
    // log line.
    bool BackUpByDBISAM(const QString &BackupFile, THalvexList *Tables,
                        const TBackupProgressEvent &OnProgress = {});
    // Also false inside a transaction, and for an empty file or one without the listed tables.
    bool RestoreDbByDBISAM(const QString &BackupFile, THalvexList *Tables,
                           const TBackupProgressEvent &OnProgress = {});
};
