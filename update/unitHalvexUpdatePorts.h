#pragma once

// What the update engine's parts share: the variant that tells the running system from the loader,
// the observer the status window (or the loader's updater) implements, and the notifier that
// delivers observer calls in the main thread.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexPackageFailure.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

class Principal;
class PackageVersion;

// What an installed package runs after its files are in place.
enum class TPackageScriptStep
{
    FolderDBUpdateScript, // "update/dbupdate.sql" of the package (the loader's revision)
    DBUpdateScript,       // "dbupdate.sql" of the package
    SqlCommand,           // the version's sqlCommand
    ShellCommand          // the version's shellCommand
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
    // At the end of a pass, before its completion: the packages it could not save, with their causes.
    virtual void PackagesNotSaved(const THalvexPackageFailures &Failures);
    // The same download as progress records (at its begin, each new percent and its end).
    virtual void DownloadProgress(const THalvexUpProInfo &Info);
    // A range request failed; Failures in a row so far (it is retried).
    virtual void DownloadRetry(int Failures);
};

// Holds the observer and delivers calls to it in the main thread; the observer is looked up when
// the call runs, so one removed meanwhile is not called.
class HALVEX_UPDATE_EXPORT THalvexUpdateNotifier
{
public:
    // Not owned; returns the previous one. Null: nobody is told.
    IHalvexUpdateObserver *SetObserver(IHalvexUpdateObserver *Observer);
    void Notify(std::function<void(IHalvexUpdateObserver &)> Call);

private:
    std::mutex FLock;
    IHalvexUpdateObserver *FObserver = nullptr;
};

// What one check-and-download pass did. Count: the packages it saved and verified, or -1 when the
// check failed. Failures: each package it could not save, with its cause; such a package is not
// recorded, so the next check offers it again.
struct THalvexUpdatePassResult
{
    int Count = -1;
    THalvexPackageFailures Failures;
};

// The variant in force (the engine's, or the default when none is set).
using TVariantSource = std::function<const THalvexUpdateEngineVariant &()>;

// The file's MD5 as upper-case hex, empty when it cannot be read (logged).
HALVEX_UPDATE_EXPORT QString PackageFileDigest(const QString &FileName);
// The file's MD5 (upper-case hex) equals MD5 exactly; an empty MD5 never matches.
HALVEX_UPDATE_EXPORT bool PackageFileMatches(const QString &MD5, const QString &FileName);

// Logs "升级包校验失败" with the package's name, the announced and the found digest.
HALVEX_UPDATE_EXPORT void LogDigestMismatch(const PackageVersion &Version, const QString &Found);

// Whether the file system of Folder (or of its nearest existing parent) has less room left than Needed
// bytes, or than 1 MiB: a write that failed there failed for want of space.
HALVEX_UPDATE_EXPORT bool FolderLowOnSpace(const QString &Folder, qint64 Needed = 0);

// True in the main thread, and where no application object exists.
HALVEX_UPDATE_EXPORT bool OnUpdateMainThread();

// "<root>" with its separator, empty before the globals exist; "<root>update/"; a fixed folder or
// file name of the layout as text.
HALVEX_UPDATE_EXPORT QString UpdateRootPath();
HALVEX_UPDATE_EXPORT QString UpdateFolder();
HALVEX_UPDATE_EXPORT QString LayoutName(std::string_view Part);
