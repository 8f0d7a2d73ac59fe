#pragma once

// The self-update engine: asks the update service what is new, lets the update handlers apply it,
// records the announced package versions, downloads every package file not yet downloaded
// (through the service or over HTTP(S)) and installs downloaded packages.
//
// Nothing is saved, unpacked, run or installed before its MD5 matches the digest the service
// announced (an empty digest fails). Package and file names must be single safe file names and a
// package's folder must lie inside the root. An install extracts into a staging folder and moves
// the files into place with THalvexStagedInstall (backup, journal, roll-back); the package's
// scripts run after its files are in place, and programs start only from "<root>/bin/".
//
// The running system and the loader differ only in an engine variant (the principal of the check,
// the order of a package's scripts, ranged downloads), set with SetVariant.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdateType.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HttpClient;
class Principal;

// What an installed package runs after its files are in place.
enum class TPackageScriptStep
{
    DBUpdateScript, // "dbupdate.sql" of the package
    SqlCommand,     // the version's sqlCommand
    ShellCommand    // the version's shellCommand
};

class HALVEX_UPDATE_EXPORT THalvexUpdateEngineVariant
{
public:
    virtual ~THalvexUpdateEngineVariant();
    // The principal the check sends, or null. Default: the current user's profile (the default
    // profile when nobody is logged in) when it is registered on the server.
    virtual std::unique_ptr<Principal> CheckPrincipal() const;
    // Default: the package's database script, its SQL text, then its commands.
    virtual std::vector<TPackageScriptStep> ScriptOrder() const;
    // Bytes per ranged GET of an HTTP download; 0 (the default) downloads in one GET.
    virtual qint64 DownloadChunkBytes() const;
    // Whether package versions keep their force-update flag in the column FORCE_UPDATE (used only
    // when the table has it). Default: no.
    virtual bool KeepsForceUpdate() const;
};

// A progress record of an HTTP download: Kind 0 begins, 1 in progress, 2 ends; Received counts the
// bytes of the file so far (those of earlier runs of a ranged download included).
struct THalvexUpProInfo
{
    int Spare = 0;
    qint64 Total = 0;
    qint64 Received = 0;
    QString Text;
    int Kind = 0;
};

// What the status window is told. The engine calls it in the main thread (queued from workers).
class HALVEX_UPDATE_EXPORT IHalvexUpdateObserver
{
public:
    virtual ~IHalvexUpdateObserver();
    // Progress of a download pass: Done of Count packages.
    virtual void UpdateChange(int Done, int Count);
    virtual void DownloadBegin(qint64 Size, bool Uncancellable);
    // Text: "已下载：" + received + "/" + size; Percent: 0..100.
    virtual void DownloadWork(const QString &Summary, int Percent, const QString &Text);
    virtual void DownloadEnd();
    virtual void DownloadError(const QString &Text);
    // The same download as progress records (at its begin, each new percent and its end).
    virtual void DownloadProgress(const THalvexUpProInfo &Info);
    // A range request failed; Failures in a row so far (it is retried).
    virtual void DownloadRetry(int Failures);
};

enum class TPackageInstallResult
{
    Failed,               // nothing installed; the previous files are in place
    Installed,            // files placed and every script ran
    InstalledScriptFailed // files placed, but a script failed (logged and kept as ".failed")
};

class HALVEX_UPDATE_EXPORT THalvexUpdateEngine
{
public:
    THalvexUpdateEngine();
    ~THalvexUpdateEngine();
    THalvexUpdateEngine(const THalvexUpdateEngine &) = delete;
    THalvexUpdateEngine &operator=(const THalvexUpdateEngine &) = delete;

    // Not owned; returns the previous one. Null restores the running system's variant.
    THalvexUpdateEngineVariant *SetVariant(THalvexUpdateEngineVariant *Variant);
    THalvexUpdateEngineVariant &Variant() const;
    // Not owned; returns the previous one. Null: nobody is told.
    IHalvexUpdateObserver *SetObserver(IHalvexUpdateObserver *Observer);

    // Check and record.
    std::unique_ptr<UpdateEntity> CheckUpdate();
    int HandlerUpdateInfo(const UpdateEntity *Entity);
    int SavePackageVersions(const ArrayOfPackageVersion &Versions);
    // 0 at once when a pass is running (one atomic test-and-set).
    int CheckUpdateAndGetAllPackages();
    bool Busy() const { return FBusy.load(); }

    // Download.
    void GetAllPackages();
    bool GetAndSavePackageFile(const PackageVersion &Version);
    // The package file, positioned at its start, or null (failures are logged and shown).
    std::unique_ptr<QIODevice> GetPackageContent(const PackageVersion &Version);
    std::unique_ptr<QIODevice> GetPackageContentViaWS(const PackageVersion &Version);
    std::unique_ptr<QIODevice> GetPackageContentViaHTTP(const PackageVersion &Version);
    // An HTTP download (each range of it) that gets fewer than Bytes per second for Seconds
    // fails and is retried; by default 1 byte for 120 s.
    void SetDownloadLowSpeed(int Bytes, int Seconds);
    bool CheckPackageFile(const QString &MD5, const QString &FileName) const;
    bool CheckPackageStream(const QString &MD5, QIODevice &Stream) const;
    // Writes the stream to FileName (replacing it) and frees the stream.
    bool SavePackageFile(std::unique_ptr<QIODevice> Stream, const QString &FileName) const;
    // "<root>update/<versionId>_<packageName>_<fileName>"; empty when a name is no safe file name.
    QString GetPackageFileLocalPath(const PackageVersion &Version) const;
    // "<root>update/<versionId>_<packageName>.tmphalvex": a ranged download in progress, resumed by
    // the next attempt and removed once the file was checked. Empty for an unsafe name.
    QString GetPartialFilePath(const PackageVersion &Version) const;
    // Stops the current download unless the package is marked uncancellable.
    void CancelDownload();

    // Install.
    int CountLocalPackages();
    void UpdateAllPackagesFromLocal();
    bool UpdatePackage(const PackageVersion &Version);
    bool PatchUpdatePackage(const QString &FileName, const PackageVersion &Version)
    {
        return DoPatchFile(Version, FileName);
    }
    bool DoPatchFile(const PackageVersion &Version, const QString &FileName);
    // DoPatchFile telling a failed script apart.
    TPackageInstallResult InstallPackageFile(const PackageVersion &Version, const QString &FileName);
    // The loader's pass: places the downloaded files without scripts, commands or table flags; the
    // downloaded file stays for the full install.
    void UpdateHalvexLoaderFromLocal();
    bool DownLoadHalvexLoader(const PackageVersion &Version, const QString &FileName);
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
    // vector; a program outside it is refused and logged. False when any was not started.
    bool ExecuteShellCommands(const QString &Commands);
    bool CheckLocalUpdate() const { return true; }

    // Report templates (exported; no code path of the system calls them): fetched and placed like
    // packages, under the report folder, without scripts or table rows. The report's version is
    // recorded in "qvReport.ini" [Update] HasVersionNumber once its template is in place.
    std::unique_ptr<UpdateEntity> CheckUpdateReport();
    // Places every announced template; 0, and the configuration is not changed.
    int HandlerUpdateInfoReport(const UpdateEntity *Entity);
    int CheckUpdateAndGetAllPackagesReport();
    bool UpdatePackageReport(const PackageVersion &Version, const QString &VersionText);
    // The report folder of Path (created when missing): under "<root>qvReport/", or under the root
    // when the report version name holds "kfd". Empty when the path leaves that base.
    QString GetRealPathReport(const QString &Path);
    int SavePackageVersionsReport(const ArrayOfPackageVersion &Versions)
    {
        return SavePackageVersions(Versions);
    }
    void GetAllPackagesReport(const ArrayOfPackageVersion &Versions);

    // "1.5MB", "0KB".
    static QString ByteToStr(qint64 Bytes);
    static QString GetVPackTypeStr(const PackageVersion &Version);
    // "已下载：" + received + "/" + size, in the units of ByteToStr.
    static QString DownloadedText(qint64 Received, qint64 Total);

    // Test hook: called before each step of a staged install (see THalvexStagedInstall::OnStep).
    std::function<void(int Step)> OnInstallStep;

private:
    enum class TInstallKind
    {
        Full,
        FilesOnly
    };
    // Every version not yet installed whose downloaded file is there, after a recovery.
    void forEachDownloaded(const std::function<void(const PackageVersion &, const QString &)> &Install);
    void getPackages(const ArrayOfPackageVersion &Versions);
    // The package's content in a new "~HALVEX" temporary file; empty when there is none.
    QString fetchToTempFile(const PackageVersion &Version);
    TPackageInstallResult install(const PackageVersion &Version, const QString &FileName, TInstallKind Kind,
                                  const QString &Dest);
    void extract(const QString &Source, const QString &Staging, const PackageVersion &Version) const;
    bool runScript(const QStringList &Lines, const QString &KeepAs);
    std::unique_ptr<QIODevice> httpGet(const PackageVersion &Version, HttpClient &Client);
    // The size a HEAD request gives, -1 when none (bounded retries).
    qint64 headSize(const QString &Url, HttpClient &Client);
    // GETs of Chunk bytes from Done on, each appended only when its 206 starts at Done; a 200
    // replaces the file. Bounded retries with growing pauses.
    std::unique_ptr<QIODevice> rangedGet(const PackageVersion &Version, HttpClient &Client, qint64 Chunk,
                                         qint64 Total, qint64 &Done);
    static void retryPause(int Attempt, HttpClient &Client);
    void notify(std::function<void(IHalvexUpdateObserver &)> Call);
    void reportDownloadError(const QString &Message);
    QString updateDir() const;

    std::atomic<bool> FBusy{false};
    std::mutex FInstallLock;  // one install at a time per process
    mutable std::mutex FLock; // guards the fields below
    THalvexUpdateEngineVariant *FVariant = nullptr;
    IHalvexUpdateObserver *FObserver = nullptr;
    HttpClient *FClient = nullptr;
    bool FUncancellable = false;
    QString FSummary;
    qint64 FWorkCount = 0;
    QDateTime FWorkTime;
    qint64 FDownloadSize = 0;
    QString FReportVersionName;
    int FLowSpeedBytes = 1;
    int FLowSpeedSeconds = 120;
};

// Created by the update package's start, freed by its end.
extern HALVEX_UPDATE_EXPORT THalvexUpdateEngine *HalvexUpdateEngine;
