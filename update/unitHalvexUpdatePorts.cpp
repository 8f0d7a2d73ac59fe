/*
 * Holds the default engine variant, the empty observer bodies, the helpers for package digests and
 * free disk space, the notifier that runs observer calls in the main thread, and the helpers that
 * build update paths. The default variant asks with the user profile's credentials, runs a
 * package's database script, then its SQL, then its shell command. It downloads in a single GET
 * and keeps no force-update flag. The notifier reads the observer under its lock only when a call
 * is delivered: directly when already on the main thread, otherwise queued to the application
 * object.
 */
#include "update/unitHalvexUpdatePorts.h"

#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"
#include "update/unitHalvexUpdateType.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>

namespace {
// Less room than this counts as a full disk whatever was being written.
constexpr qint64 kSpaceMargin = 1024 * 1024;
} // namespace

THalvexUpdateEngineVariant::~THalvexUpdateEngineVariant() = default;

std::unique_ptr<Principal> THalvexUpdateEngineVariant::CheckPrincipal() const
{
    std::shared_ptr<THalvexUserProfile> profile;
    // Without globals, the default profile is used too.
    if (HalvexGlobals && HalvexGlobals->CurrentUser > 0)
        profile = HalvexUserHelper->GetCurrentUserProfile();
    else
        profile = HalvexUserHelper->GetDefaultUserProfile();
    // A missing profile, or one not registered on the server, yields no principal.
    if (!profile || !profile->RegInServ)
        return nullptr;
    auto principal = std::make_unique<Principal>();
    principal->loginName = profile->userName;
    principal->password = profile->password;
    return principal;
}

std::vector<TPackageScriptStep> THalvexUpdateEngineVariant::ScriptOrder() const
{
    // FolderDBUpdateScript is not in the default order, so the default never runs the package's
    // "update/dbupdate.sql".
    return {TPackageScriptStep::DBUpdateScript, TPackageScriptStep::SqlCommand,
            TPackageScriptStep::ShellCommand};
}

qint64 THalvexUpdateEngineVariant::DownloadChunkBytes() const
{
    return 0;
}

bool THalvexUpdateEngineVariant::KeepsForceUpdate() const
{
    return false;
}

IHalvexUpdateObserver::~IHalvexUpdateObserver() = default;
// Empty bodies let an observer override only the calls it needs.
void IHalvexUpdateObserver::UpdateChange(int, int) {}
void IHalvexUpdateObserver::DownloadBegin(qint64, bool) {}
void IHalvexUpdateObserver::DownloadWork(const QString &, int, const QString &) {}
void IHalvexUpdateObserver::DownloadEnd() {}
void IHalvexUpdateObserver::DownloadProgress(const THalvexUpProInfo &) {}
void IHalvexUpdateObserver::DownloadRetry(int) {}
void IHalvexUpdateObserver::DownloadError(const QString &) {}
void IHalvexUpdateObserver::PackagesNotSaved(const THalvexPackageFailures &) {}

QString PackageFileDigest(const QString &FileName)
{
    // A read failure is logged and becomes an empty digest, which PackageFileMatches never
    // accepts.
    try {
        return EncryptFileWithMD5(FileName);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("digest of ") + FileName, e);
        return QString();
    }
}

bool PackageFileMatches(const QString &MD5, const QString &FileName)
{
    // The empty check comes first, so an empty announced digest cannot equal the empty digest of
    // an unreadable file. QString == is case-sensitive.
    return !MD5.isEmpty() && PackageFileDigest(FileName) == MD5;
}

void LogDigestMismatch(const PackageVersion &Version, const QString &Found)
{
    // "（无）" stands in the log for an empty digest, so the log never shows an empty field.
    LogError(QStringLiteral("升级包校验失败：%1，应为 %2，实为 %3")
                 .arg(Version.packageName,
                      Version.fileMD5.isEmpty() ? QStringLiteral("（无）") : Version.fileMD5,
                      Found.isEmpty() ? QStringLiteral("（无）") : Found));
}

bool FolderLowOnSpace(const QString &Folder, qint64 Needed)
{
    QFileInfo existing(Folder);
    // QStorageInfo needs an existing path, so this climbs to the nearest existing parent and stops
    // at the root. For example, a missing "<root>update/pkg" is measured at "<root>update", or
    // higher if that is missing too.
    while (!existing.exists() && !existing.isRoot() && !existing.absoluteFilePath().isEmpty())
        existing.setFile(existing.absolutePath());
    const QStorageInfo storage(existing.absoluteFilePath());
    // With invalid storage the room is -1, which yields false: room that cannot be known never
    // counts as low.
    const qint64 room = storage.isValid() ? storage.bytesAvailable() : -1;
    // For example, with Needed at 500 KiB the limit is still 1 MiB, so 800 KiB of room counts as
    // low; with Needed at 10 MiB, 5 MiB of room counts as low.
    return room >= 0 && room < std::max<qint64>(Needed, kSpaceMargin);
}

bool OnUpdateMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue to, so the caller is treated
    // as the main thread.
    return !app || QThread::currentThread() == app->thread();
}

IHalvexUpdateObserver *THalvexUpdateNotifier::SetObserver(IHalvexUpdateObserver *Observer)
{
    std::scoped_lock lock(FLock);
    return std::exchange(FObserver, Observer);
}

void THalvexUpdateNotifier::Notify(std::function<void(IHalvexUpdateObserver &)> Call)
{
    // Call is captured by copy, because a queued delivery runs after Notify has returned.
    auto deliver = [this, Call] {
        IHalvexUpdateObserver *observer;
        {
            std::scoped_lock lock(FLock);
            observer = FObserver;
        }
        // Call runs outside the lock, so an observer may call SetObserver from inside it without
        // deadlocking.
        if (observer)
            Call(*observer);
    };
    if (OnUpdateMainThread())
        deliver();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), deliver, Qt::QueuedConnection);
}

QString UpdateRootPath()
{
    return HalvexGlobals ? AddDirSuffix(HalvexGlobals->RootPath) : QString();
}

QString LayoutName(std::string_view Part)
{
    // A string_view need not end in a null character, so its size is passed explicitly.
    return QString::fromUtf8(Part.data(), qsizetype(Part.size()));
}

QString UpdateFolder()
{
    return UpdateRootPath() + LayoutName(halvex::platform::paths::kUpdateDir);
}
