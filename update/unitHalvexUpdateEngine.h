#pragma once

// The self-update engine: asks the update service what is new, lets the update handlers apply it,
// records the announced package versions, has every package file not yet downloaded fetched and
// installs downloaded packages. It owns its three parts and keeps the orchestration and the
// observer: the package downloader (service and HTTP transport, retries, digests), the package
// installer (staged install, scripts, commands) and the report templates.
//
// Nothing is saved, unpacked, run or installed before its MD5 matches the digest the service
// announced (an empty digest fails). The running system and the loader differ only in an engine
// variant (the principal of the check, the order of a package's scripts, ranged downloads), set
// with SetVariant.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexPackageDownloader.h"
#include "update/unitHalvexPackageInstaller.h"
#include "update/unitHalvexUpdatePorts.h"
#include "update/unitHalvexUpdateReport.h"
#include "update/unitHalvexUpdateType.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HALVEX_UPDATE_EXPORT THalvexUpdateEngine
{
public:
    THalvexUpdateEngine();
    ~THalvexUpdateEngine();
    THalvexUpdateEngine(const THalvexUpdateEngine &) = delete;
    THalvexUpdateEngine &operator=(const THalvexUpdateEngine &) = delete;

    // Not owned; returns the previous one. Null restores the running system's variant. The
    // package-version store is told whether the variant keeps the force-update flag.
    THalvexUpdateEngineVariant *SetVariant(THalvexUpdateEngineVariant *Variant);
    THalvexUpdateEngineVariant &Variant() const;
    // Not owned; returns the previous one. Null: nobody is told.
    IHalvexUpdateObserver *SetObserver(IHalvexUpdateObserver *Observer);

    THalvexPackageDownloader &Downloader() { return FDownloader; }
    THalvexPackageInstaller &Installer() { return FInstaller; }
    THalvexUpdateReport &Report() { return FReport; }

    // Check and record.
    std::unique_ptr<UpdateEntity> CheckUpdate();
    int HandlerUpdateInfo(const UpdateEntity *Entity);
    int SavePackageVersions(const ArrayOfPackageVersion &Versions);
    // The loader's check, under the pass's rule: asks the server and applies its update, but keeps
    // the package versions it announces aside until UpdatePackage saves them (each is recorded then,
    // the update version once all are), so a package that failed is announced again by the next
    // check. The versions announced, -1 when the check failed (no answer, an error reported by the
    // server, or no support service address to ask, which is said once in the log).
    int CheckUpdateAndRecord();
    // The versions waiting to be installed: those recorded and not installed, each replaced by the
    // version the last CheckUpdateAndRecord announced for its name, then the other announced ones.
    ArrayOfPackageVersion PendingPackageVersions();
    int CountPendingPackages() { return int(PendingPackageVersions().size()); }
    // The pass the update threads run: asks the server, applies its update, then fetches every
    // announced package and every one recorded earlier and not yet downloaded (so also after a
    // failed check, though not without a support service address). An announced version is
    // recorded only once its package is saved and verified, the update version only once all of
    // them are, so a package that failed is offered again by the next check. Its result is the
    // count of packages saved (-1 when the check failed or the pass raised),
    // or 0 at once when a pass is running (one atomic test-and-set).
    int CheckUpdateAndGetAllPackages();
    // For a caller that needs an answer (a check the user asked for): runs the pass, or, when one
    // is running, waits for it to end and answers its result, with the packages that failed.
    THalvexUpdatePassResult AwaitOrRunPass();
    bool Busy() const { return FBusy.load(); }
    // Callers of AwaitOrRunPass waiting for the running pass.
    int PassWaiters() const;

    // Download.
    void GetAllPackages();
    // Failure, when given, receives why the package was not saved.
    bool GetAndSavePackageFile(const PackageVersion &Version, TPackageFailure *Failure = nullptr);
    // Failure, when given, receives why no content came (the transport's cause among others).
    std::unique_ptr<QIODevice> GetPackageContent(const PackageVersion &Version,
                                                 TDownloadFailure *Failure = nullptr)
    {
        return FDownloader.GetPackageContent(Version, Failure);
    }
    bool CheckPackageFile(const QString &MD5, const QString &FileName) const
    {
        return FDownloader.CheckPackageFile(MD5, FileName);
    }
    QString GetPackageFileLocalPath(const PackageVersion &Version) const
    {
        return FDownloader.GetPackageFileLocalPath(Version);
    }
    QString GetPartialFilePath(const PackageVersion &Version) const
    {
        return FDownloader.GetPartialFilePath(Version);
    }
    void CancelDownload() { FDownloader.CancelDownload(); }

    // Install.
    int CountLocalPackages();
    // Failures, when given, gets each package not installed, and each installed one whose script
    // failed or whose command did not run (it still counts as installed, so its database scripts
    // never run twice). The packages installed.
    int UpdateAllPackagesFromLocal(THalvexPackageFailures *Failures = nullptr);
    // Fetches, verifies and installs at once; an announced version is recorded once it is saved.
    bool UpdatePackage(const PackageVersion &Version, THalvexPackageFailures *Failures = nullptr);
    bool PatchUpdatePackage(const QString &FileName, const PackageVersion &Version)
    {
        return DoPatchFile(Version, FileName);
    }
    bool DoPatchFile(const PackageVersion &Version, const QString &FileName,
                     THalvexPackageFailures *Failures = nullptr);
    // DoPatchFile telling a failed script apart.
    TPackageInstallResult InstallPackageFile(const PackageVersion &Version, const QString &FileName,
                                             THalvexPackageFailures *Failures = nullptr);
    // The packages the periodic passes could not save since the last call (kept in update/ for the
    // loader, which tells them after its install); a package saved later is no longer among them.
    THalvexPackageFailures TakeUnsavedPackages();
    // The loader's pass: places the downloaded files without scripts, commands or table flags; the
    // downloaded file stays for the full install.
    void UpdateHalvexLoaderFromLocal();
    bool DownLoadHalvexLoader(const PackageVersion &Version, const QString &FileName);
    bool RecoverInterruptedInstall() { return FInstaller.RecoverInterruptedInstall(); }
    QString GetRealPath(const QString &Path) const { return FInstaller.GetRealPath(Path); }
    int ExecuteDBScript(const QStringList &Lines) { return FInstaller.ExecuteDBScript(Lines); }
    bool ExecuteDBUpdateScript(const QString &Path = QString())
    {
        return FInstaller.ExecuteDBUpdateScript(Path);
    }
    bool ExecuteShellCommands(const QString &Commands, QStringList *NotRun = nullptr)
    {
        return FInstaller.ExecuteShellCommands(Commands, NotRun);
    }
    bool CheckLocalUpdate() const { return true; }

    // Report templates: see THalvexUpdateReport.
    int SavePackageVersionsReport(const ArrayOfPackageVersion &Versions)
    {
        return SavePackageVersions(Versions);
    }
    void GetAllPackagesReport(const ArrayOfPackageVersion &Versions);

    static QString ByteToStr(qint64 Bytes) { return THalvexPackageDownloader::ByteToStr(Bytes); }
    static QString GetVPackTypeStr(const PackageVersion &Version);
    static QString DownloadedText(qint64 Received, qint64 Total)
    {
        return THalvexPackageDownloader::DownloadedText(Received, Total);
    }

private:
    // Every version not yet installed whose downloaded file is there, after a recovery.
    void forEachDownloaded(const std::function<void(const PackageVersion &, const QString &)> &Install);
    struct TPassPackage
    {
        const PackageVersion *Version;
        bool Record; // announced by this pass: recorded once saved
    };
    // Fetches each package and marks it downloaded; the count saved. Failures gets each one not
    // saved; AllRecordedSaved turns false when one of those to record was not.
    int fetchPackages(const std::vector<TPassPackage> &Work, THalvexPackageFailures *Failures,
                      bool *AllRecordedSaved);
    // The content, verified against the version's digest, or null with the cause.
    std::unique_ptr<QIODevice> verifiedContent(const PackageVersion &Version, TPackageFailure &Failure);
    // What of an update's announcement is to be recorded once saved: not a withdrawn version (its row
    // is deleted now), nor one recorded with the same id and digest, nor an update-only one without
    // a row.
    std::vector<const PackageVersion *> toRecord(const UpdateEntity &Entity);
    // Records Version when the loader's check announced it; the update version once all are.
    void recordAnnounced(const PackageVersion &Version);

    // Claims the pass under FPassLock (so a waiter cannot miss its end); false when one runs.
    bool beginPass();
    THalvexUpdatePassResult runPass();
    void endPass(const THalvexUpdatePassResult &Result);

    std::atomic<bool> FBusy{false};
    mutable std::mutex FPassLock; // guards the three below; FBusy changes under it
    std::condition_variable FPassEnded;
    quint64 FPassesEnded = 0;
    THalvexUpdatePassResult FLastPassResult;
    int FPassWaiters = 0;
    // The loader's check: the update version and the versions it announced, not yet saved.
    std::mutex FAnnouncedLock;
    qint64 FAnnouncedUpdate = 0;
    ArrayOfPackageVersion FAnnounced;
    mutable std::mutex FLock; // guards the variant
    THalvexUpdateEngineVariant *FVariant = nullptr;
    THalvexUpdateNotifier FNotifier;
    THalvexPackageDownloader FDownloader;
    THalvexPackageInstaller FInstaller;
    THalvexUpdateReport FReport;
};

// Created by the update package's start, freed by its end.
extern HALVEX_UPDATE_EXPORT THalvexUpdateEngine *HalvexUpdateEngine;
