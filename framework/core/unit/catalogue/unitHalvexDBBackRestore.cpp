#include "framework/core/unit/catalogue/unitHalvexDBBackRestore.h"

#include "framework/core/dm/dmBackup.h"
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseFiles.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/ArchiveExtract.h"
#include "platform/HalvexPaths.h"
#include "platform/PlatformLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace db = halvex::db;

namespace {

struct TDefaultTable
{
    const char *Name;
    const char *NeedsRestart;
};

const TDefaultTable kDefaultBackupTables[] = {
    {"Account", "1"},     {"AccountProp", "1"}, {"AccountPropDef", "1"}, {"BackupLog", "0"},
    {"Category", "1"},    {"CodeTable", "0"},   {"Form", "1"},           {"FormType", "1"},
    {"IMLogs", "1"},      {"Module", "1"},      {"PackageVersion", "1"}, {"SystemConfig", "1"},
    {"UserAccount", "1"}, {"User", "1"},
};

const char kBackupTableList[] = "HALVEX.BAKSYSTABLE";

THalvexDM &liveDatabase()
{
    if (!HalvexDM)
        throw EHalvexError(QStringLiteral("The local database is not open"));
    return *HalvexDM;
}

QString folderOf(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The zip form names the data folder; the database it backs up is the open one, so another
// folder would silently back up something else.
void checkDataDir(const QString &DataDir)
{
    const QString live = QDir::cleanPath(QFileInfo(liveDatabase().FileName()).absolutePath());
    if (folderOf(DataDir) != live)
        throw EHalvexError(
            QStringLiteral("%1 is not the folder of the open database (%2)").arg(DataDir, live));
}

// The path with its existing part resolved (links, "..") and the rest appended, so two spellings
// of one place compare equal before the place exists.
QString resolvedPath(const QString &Path)
{
    QString existing = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.absolutePath() == existing)
            break;
        rest.prepend(info.fileName());
        existing = info.absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    QStringList parts{canonical.isEmpty() ? existing : canonical};
    parts += rest;
    return QDir::cleanPath(parts.join(QLatin1Char('/')));
}

// A file's identity: every path to one file (a link, a hard link, a second mount of its folder, a
// spelling a case-blind file system accepts) shares it.
struct TFileId
{
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFileId &) const = default;
};

std::optional<TFileId> fileIdOf(const QString &Path)
{
    struct stat st
    {
    };
    // stat(2) itself: device and inode tell one file under two names; no platform routine gives them.
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return std::nullopt;
    return TFileId{st.st_dev, st.st_ino};
}

bool isInside(const QString &Path, const QString &Folder)
{
    return Path == Folder || Path.startsWith(Folder + QLatin1Char('/'));
}

// The files the running system lives on: the open database and the files the engine keeps beside
// it, the deployment file (the key of the database and of every backup), the data folder that
// holds them, the root's programs and libraries in bin/, and its update/ folder, whose journal,
// staged files and pending script the loader acts on at its next start.
struct TLiveFiles
{
    QString Database, Deployment, DataFolder, ProgramFolder, UpdateFolder; // resolved
    std::vector<TFileId> DatabaseIds;                                      // of those that exist
    std::optional<TFileId> DeploymentId, DataFolderId, ProgramFolderId, UpdateFolderId;
};

const char *const kJournalSuffixes[] = {"", "-journal", "-wal", "-shm"};

TLiveFiles liveFiles()
{
    TLiveFiles live;
    live.Database = resolvedPath(liveDatabase().FileName());
    live.DataFolder = QFileInfo(live.Database).absolutePath();
    const QString root = QFileInfo(live.DataFolder).absolutePath();
    live.Deployment = resolvedPath(HalvexDeploymentPath(root));
    const auto rootFolder = [&root](std::string_view folder) {
        return resolvedPath(root + QLatin1Char('/') +
                            QString::fromLatin1(folder.data(), qsizetype(folder.size())));
    };
    live.ProgramFolder = rootFolder(halvex::platform::paths::kBinDir);
    live.UpdateFolder = rootFolder(halvex::platform::paths::kUpdateDir);
    for (const char *suffix : kJournalSuffixes)
        if (const auto id = fileIdOf(live.Database + QLatin1String(suffix)))
            live.DatabaseIds.push_back(*id);
    live.DeploymentId = fileIdOf(live.Deployment);
    live.DataFolderId = fileIdOf(live.DataFolder);
    live.ProgramFolderId = fileIdOf(live.ProgramFolder);
    live.UpdateFolderId = fileIdOf(live.UpdateFolder);
    return live;
}

enum class TLanding
{
    Elsewhere,
    Database,
    Deployment,
    DataFolder,
    ProgramFolder,
    UpdateFolder
};

// Where a file written at Path lands, judged by the place and not by the spelling: by the resolved
// name, and by identity for the file there and for each folder above it.
TLanding landingOf(const QString &Path, const TLiveFiles &Live)
{
    const QString path = resolvedPath(Path);
    const std::optional<TFileId> id = fileIdOf(path);
    for (const char *suffix : kJournalSuffixes)
        if (path == Live.Database + QLatin1String(suffix))
            return TLanding::Database;
    if (id && std::find(Live.DatabaseIds.begin(), Live.DatabaseIds.end(), *id) != Live.DatabaseIds.end())
        return TLanding::Database;
    if (path == Live.Deployment || (id && id == Live.DeploymentId))
        return TLanding::Deployment;
    if (isInside(path, Live.DataFolder))
        return TLanding::DataFolder;
    if (isInside(path, Live.ProgramFolder))
        return TLanding::ProgramFolder;
    if (isInside(path, Live.UpdateFolder))
        return TLanding::UpdateFolder;
    for (QString folder = path;;) {
        if (const auto folderId = fileIdOf(folder)) {
            if (folderId == Live.DataFolderId)
                return TLanding::DataFolder;
            if (folderId == Live.ProgramFolderId)
                return TLanding::ProgramFolder;
            if (folderId == Live.UpdateFolderId)
                return TLanding::UpdateFolder;
        }
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return TLanding::Elsewhere;
        folder = parent;
    }
}

QString landingText(TLanding Landing, const TLiveFiles &Live)
{
    switch (Landing) {
    case TLanding::Database:
        return QStringLiteral("would replace the open database or one of its journal files");
    case TLanding::Deployment:
        return QStringLiteral("would replace the deployment file that holds the database key");
    case TLanding::DataFolder:
        return QStringLiteral("lies inside the data folder %1").arg(Live.DataFolder);
    case TLanding::ProgramFolder:
        return QStringLiteral("lies inside the program folder %1").arg(Live.ProgramFolder);
    case TLanding::UpdateFolder:
        return QStringLiteral("lies inside the update folder %1").arg(Live.UpdateFolder);
    case TLanding::Elsewhere:
        break;
    }
    return QString();
}

// A backup is moved over its target by one rename, so the target must never be a file the running
// system lives on, nor lie where the system keeps its data or loads its programs from.
void checkBackupTarget(const QString &Target)
{
    const TLiveFiles live = liveFiles();
    const TLanding landing = landingOf(Target, live);
    if (landing == TLanding::Elsewhere)
        return;
    const bool folder = landing == TLanding::DataFolder || landing == TLanding::ProgramFolder ||
                        landing == TLanding::UpdateFolder;
    throw EHalvexError(QStringLiteral("Backup refused: %1 %2%3")
                           .arg(Target, landingText(landing, live),
                                folder ? QStringLiteral("; choose a folder outside it") : QString()));
}

// A private folder beside Target (created with its parents), so the finished file moves into
// place by one rename on the same file system.
std::unique_ptr<QTemporaryDir> privateFolderBeside(const QString &Target)
{
    const QString folder = QFileInfo(Target).absolutePath();
    if (!QDir().mkpath(folder))
        throw EHalvexError(QStringLiteral("Cannot create the folder %1").arg(folder));
    auto dir = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/vossekdbbackrestore-XXXXXX"));
    if (!dir->isValid())
        throw EHalvexError(
            QStringLiteral("Cannot create a temporary folder in %1: %2").arg(folder, dir->errorString()));
    return dir;
}

void moveInto(const QString &From, const QString &To)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(From).toStdString(), QFile::encodeName(To).toStdString(),
                            error);
    if (error)
        throw EHalvexError(
            QStringLiteral("Cannot write %1: %2").arg(To, QString::fromLocal8Bit(error.message().c_str())));
}

bool listHas(const THalvexList *List, const QString &Name)
{
    return List && List->IndexOf(Name) >= 0;
}

// Takes the snapshot into a private folder beside Target, keeps the tables Keep accepts, and
// hands the snapshot's path to Finish, which makes Target from it.
void takeSnapshot(const QString &Target, const std::function<bool(const QString &)> &Keep,
                  const std::function<void(const QString &Snapshot, const QString &Folder)> &Finish)
{
    const std::unique_ptr<QTemporaryDir> folder = privateFolderBeside(Target);
    const QString snapshotFolder = folder->filePath(QStringLiteral("snapshot"));
    if (!QDir().mkdir(snapshotFolder))
        throw EHalvexError(QStringLiteral("Cannot create the folder %1").arg(snapshotFolder));
    const QString snapshot =
        snapshotFolder + QLatin1Char('/') + QLatin1String(ThalvexDBBackRestore::kSnapshotName);
    db::BackupDatabase(liveDatabase().Connection(), snapshot, HalvexDeployment().DatabaseKey());
    TBackupDM::KeepTables(snapshot, HalvexDeployment().DatabaseKey(), Keep);
    Finish(snapshot, folder->path());
}

void recordBackup(const QString &File)
{
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.LASTBACKDATARECORD"),
                                       QStringLiteral("文件：") + File + QStringLiteral("； 时间：") +
                                           DateTimeToStr(QDateTime::currentDateTime()));
}

// Refills the chosen tables of the live database from the snapshot; Source is the file the user chose.
void restoreFromSnapshot(const QString &Snapshot, const QString &Source,
                         const std::function<bool(const QString &)> &Choose,
                         const TBackupProgressEvent &OnProgress)
{
    TBackupDM().RestoreTables(Snapshot, Source, HalvexDeployment().DatabaseKey(), Choose, OnProgress);
}

// Shows the meter and reports the start for the life of a call; hides it again, also on failure.
class TMeterScope
{
public:
    TMeterScope(const TBackupMeterLink &Link, QWidget *Meter) : FLink(Link), FMeter(Meter)
    {
        if (!FLink)
            return;
        if (FMeter)
            FMeter->show();
        FLink(0);
    }
    ~TMeterScope()
    {
        if (FLink && FMeter)
            FMeter->hide();
    }
    void Done() const
    {
        if (FLink)
            FLink(100);
    }

private:
    const TBackupMeterLink &FLink;
    QWidget *FMeter;
};

void fillWithAllTables(THalvexList &Tables)
{
    if (Tables.Count() > 0)
        return;
    for (const QString &table : TBackupDM().Tables())
        Tables.Add(table);
}

// The archive's member names, read without extracting anything.
QStringList membersOf(const QString &ZipFile)
{
    namespace archives = halvex::platform::archives;
    try {
        QStringList names;
        for (const std::string &name :
             archives::archiveEntryNames(QFile::encodeName(ZipFile).toStdString(), archives::Format::Zip))
            names.append(QString::fromStdString(name));
        return names;
    } catch (const archives::ArchiveError &e) {
        throw EHalvexError(QString::fromUtf8(e.what()));
    }
}

// Every member is checked where it would land before anything is extracted, so a refused archive
// leaves DestDir as it was. Names the confined extraction refuses anyway are left to it.
void checkExtraction(const QString &ZipFile, const QString &DestDir)
{
    const TLiveFiles live = liveFiles();
    const QString dest = resolvedPath(DestDir);
    if (const TLanding landing = landingOf(dest, live); landing != TLanding::Elsewhere)
        throw EHalvexError(
            QStringLiteral("Extraction refused: %1 %2").arg(DestDir, landingText(landing, live)));
    const std::string base = QFile::encodeName(dest).toStdString() + '/';
    for (const QString &member : membersOf(ZipFile)) {
        const std::optional<std::string> target =
            halvex::platform::paths::normaliseForeignPath(member.toStdString(), base);
        if (!target)
            continue;
        const TLanding landing = landingOf(QFile::decodeName(QByteArray::fromStdString(*target)), live);
        if (landing != TLanding::Elsewhere)
            throw EHalvexError(QStringLiteral("Extraction refused: the member %1 of %2 %3")
                                   .arg(member, ZipFile, landingText(landing, live)));
    }
}

void extractKeepingFolders(const QString &ZipFile, const QString &DestDir)
{
    // The snapshot is as large as the database, which may pass the general extraction limit.
    const qint64 limit = std::max(ArchiveExtractLimit(), 4 * QFileInfo(liveDatabase().FileName()).size());
    UnCompressByZip(ZipFile, DestDir, limit);
}

void logBackupFailure(const char *What, const QString &File, const std::exception &e)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                 std::string(What) + " " + File.toStdString() + ": " + e.what());
}

} // namespace

THalvexDBBakupType ThalvexDBBackRestore::GetHalvexDBBakupType() const
{
    return HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.HALVEXDBBAKTYPE")) == QLatin1String("zip")
               ? simpleZip
               : nativeDBISAM;
}

bool ThalvexDBBackRestore::GetAutoBack() const
{
    return HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.AUTOBACKDATA")) == QLatin1String("true");
}

void ThalvexDBBackRestore::SetAutoBack(bool Value)
{
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.AUTOBACKDATA"),
                                       Value ? QStringLiteral("true") : QStringLiteral("false"));
}

QString ThalvexDBBackRestore::GetAutoBackDir() const
{
    const QString dir = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.AUTOBACKDATADIR"));
    return dir.trimmed() == QLatin1String("nil") ? QString() : dir;
}

void ThalvexDBBackRestore::SetAutoBackDir(const QString &Dir)
{
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.AUTOBACKDATADIR"), Dir);
}

std::unique_ptr<THalvexList> ThalvexDBBackRestore::GetBackupTables(const QString &Name) const
{
    std::unique_ptr<THalvexList> tables = HalvexMiscHelper->PrepareCodeTableToList(Name);
    if (!tables)
        tables = std::make_unique<THalvexList>();
    if (tables->Count() == 0 && Name == QLatin1String(kBackupTableList))
        for (const TDefaultTable &table : kDefaultBackupTables)
            tables->AddString(QString::fromLatin1(table.Name), QString::fromLatin1(table.NeedsRestart));
    return tables;
}

bool ThalvexDBBackRestore::RestoreTablesNeedRestart(const THalvexList *Tables)
{
    if (!Tables)
        return false;
    for (int i = 0; i < Tables->Count(); ++i)
        if (Tables->GetString(Tables->Strings(i)) == QLatin1String("1"))
            return true;
    return false;
}

QString ThalvexDBBackRestore::GetLastBackupMessage() const
{
    const QString value = TBackupDM().StoredGlobalValue(ConfigKeyName("SYSTEM.LASTBACKDATARECORD"));
    return value == QLatin1String("nil") ? QString() : QStringLiteral("最近备份") + value;
}

int ThalvexDBBackRestore::BackUpDB(const QString &DataDir, const QString &ZipFile, const THalvexList *Skip,
                                   bool Flag, const TBackupMeterLink &MeterLink, QWidget *Meter)
{
    (void)Flag;
    TMeterScope meter(MeterLink, Meter);
    checkDataDir(DataDir);
    checkBackupTarget(ZipFile);
    takeSnapshot(
        ZipFile, [Skip](const QString &table) { return !listHas(Skip, table); },
        [this, &ZipFile](const QString &Snapshot, const QString &Folder) {
            const QString archive = Folder + QStringLiteral("/backup.zip");
            Zip(QFileInfo(Snapshot).absolutePath(), archive);
            moveInto(archive, ZipFile);
        });
    recordBackup(ZipFile);
    meter.Done();
    return 1;
}

int ThalvexDBBackRestore::RestoreDB(const QString &DataDir, const QString &ZipFile, const THalvexList *Skip,
                                    bool Flag, const TBackupMeterLink &MeterLink, QWidget *Meter)
{
    (void)Flag;
    TMeterScope meter(MeterLink, Meter);
    checkDataDir(DataDir);
    if (liveDatabase().InTransaction())
        throw EHalvexError(QStringLiteral("The database cannot be restored inside a transaction"));
    const QStringList members = membersOf(ZipFile);
    if (members != QStringList{QLatin1String(kSnapshotName)})
        throw EHalvexError(QStringLiteral("%1 is not a backup of the local database: it holds %2")
                               .arg(ZipFile, members.join(QStringLiteral(", "))));
    const std::unique_ptr<QTemporaryDir> folder = privateFolderBeside(liveDatabase().FileName());
    // Its own private folder, which lies in the data folder and so is no destination for UnZip.
    extractKeepingFolders(ZipFile, folder->path());
    restoreFromSnapshot(folder->filePath(QLatin1String(kSnapshotName)), ZipFile,
                        [Skip](const QString &table) { return !listHas(Skip, table); }, {});
    meter.Done();
    return 1;
}

bool ThalvexDBBackRestore::Zip(const QString &Dir, const QString &ZipFile, const TBackupMeterLink &MeterLink,
                               QWidget *Meter)
{
    TMeterScope meter(MeterLink, Meter);
    checkBackupTarget(ZipFile);
    QStringList files;
    const QDir dir(Dir);
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        files.append(file.absoluteFilePath());
    if (!AddListToZipFile(files, ZipFile, {}, false))
        throw EHalvexError(QStringLiteral("Cannot write the archive %1").arg(ZipFile));
    meter.Done();
    return true;
}

bool ThalvexDBBackRestore::UnZip(const QString &ZipFile, const QString &DestDir,
                                 const TBackupMeterLink &MeterLink, QWidget *Meter)
{
    TMeterScope meter(MeterLink, Meter);
    checkExtraction(ZipFile, DestDir);
    extractKeepingFolders(ZipFile, DestDir);
    meter.Done();
    return true;
}

void ThalvexDBBackRestore::FilterDirectory(const QString &Dir, const THalvexList *Skip)
{
    if (!Skip)
        return;
    const QDir dir(Dir);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QString table = entry.completeBaseName();
        if (!listHas(Skip, table))
            continue;
        for (const char *suffix : {".dat", ".idx", ".blb"}) {
            const QFileInfo file(dir.filePath(table + QLatin1String(suffix)));
            if (file.isFile() && !file.isSymLink())
                QFile::remove(file.filePath());
        }
    }
}

bool ThalvexDBBackRestore::BackUpByDBISAM(const QString &BackupFile, THalvexList *Tables,
                                          const TBackupProgressEvent &OnProgress)
{
    if (!Tables)
        return false;
    try {
        checkBackupTarget(BackupFile);
        fillWithAllTables(*Tables);
        if (OnProgress)
            OnProgress(BackupFile, 0);
        takeSnapshot(
            BackupFile, [Tables](const QString &table) { return listHas(Tables, table); },
            [&BackupFile](const QString &Snapshot, const QString &) { moveInto(Snapshot, BackupFile); });
        recordBackup(BackupFile);
        if (OnProgress)
            OnProgress(BackupFile, 100);
        return true;
    } catch (const std::exception &e) {
        logBackupFailure("Backup", BackupFile, e);
        return false;
    }
}

bool ThalvexDBBackRestore::RestoreDbByDBISAM(const QString &BackupFile, THalvexList *Tables,
                                             const TBackupProgressEvent &OnProgress)
{
    if (!Tables)
        return false;
    try {
        if (liveDatabase().InTransaction())
            return false;
        fillWithAllTables(*Tables);
        restoreFromSnapshot(
            BackupFile, BackupFile, [Tables](const QString &table) { return listHas(Tables, table); },
            OnProgress);
        return true;
    } catch (const std::exception &e) {
        logBackupFailure("Restore", BackupFile, e);
        return false;
    }
}
