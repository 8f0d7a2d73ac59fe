/*
 * Checks for updates, downloads and verifies their packages, and installs them. CheckUpdate asks
 * the core service for the latest update. runPass merges the versions it announces (from toRecord)
 * with versions recorded earlier but not yet downloaded, then hands them to fetchPackages.
 * fetchPackages saves each package through GetAndSavePackageFile and verifiedContent, and tells
 * the observer through FNotifier. Only one pass runs at a time: FBusy, FPassLock and FPassEnded
 * let a second caller either skip or wait for the running pass's result. Packages that could not
 * be saved are kept in a file in the update folder for the loader. Installs go through
 * forEachDownloaded or UpdatePackage into FInstaller.
 */
#include "update/unitHalvexUpdateEngine.h"

#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/PlatformLog.h"
#include "update/dmHalxPackageVersion.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateHandler.h"
#include "update/unitHalvexUpdateService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>

THalvexUpdateEngine *HalvexUpdateEngine = nullptr;

namespace {

// Variant() returns this whenever no variant is set, so callers always get a reference.
const THalvexUpdateEngineVariant g_defaultVariant;

// Without a support service address there is nothing to ask: one line says so, no request fails.
bool supportAddressSet()
{
    // A null HalvexSystemConfig or an address that is only whitespace counts as unset.
    if (HalvexSystemConfig && !HalvexSystemConfig->HalvexServiceURLSupport().trimmed().isEmpty())
        return true;
    static std::atomic<bool> said{false};
    // The exchange lets exactly one caller log the line, even when several threads reach here at
    // once.
    if (!said.exchange(true))
        halvex::platform::logMessage(halvex::platform::LogLevel::Info,
                                     "update check: no support service address is configured");
    return false;
}

// The version's row: updated where the package is known, added otherwise.
void recordVersion(const PackageVersion &Version)
{
    if (HalvexPackageVersionHelper->GetPackageVersionByName(Version.packageName))
        HalvexPackageVersionHelper->UpdatePackageVersion(Version);
    else
        HalvexPackageVersionHelper->AddPackageVersion(Version);
}

// "update/unsaved-packages.txt": the packages the passes could not save, one line each of its name,
// the key of the cause and its label, separated by tabs; the loader tells them after its install.
QString unsavedListPath()
{
    return UpdateFolder() + QStringLiteral("unsaved-packages.txt");
}

THalvexPackageFailures readUnsaved()
{
    THalvexPackageFailures unsaved;
    QFile file(unsavedListPath());
    if (!file.open(QIODevice::ReadOnly))
        return unsaved;
    for (const QString &line :
         QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        TPackageFailure cause;
        // The line "A\tK\tL" gives name A and label L, but only when K is a known key whose cause
        // counts as not saved. A name holding a tab would make four fields and be dropped, which
        // is why the writer replaces tabs.
        if (fields.size() == 3 && PackageFailureFromKey(fields[1], cause) && PackageNotSaved(cause))
            unsaved.append({fields[0], fields[2], cause, QString()});
    }
    return unsaved;
}

// The list less the packages named in Saved or Failed, with those in Failed added; removed when empty.
void rememberUnsaved(const QStringList &Saved, const THalvexPackageFailures &Failed)
{
    // Without an update root there is no place for the list, so nothing is read or written.
    if (UpdateRootPath().isEmpty())
        return;
    THalvexPackageFailures unsaved = readUnsaved();
    const qsizetype before = unsaved.size();
    // Drops entries for saved packages and for those failing again, so a package that fails again
    // appears once, with its latest cause.
    unsaved.removeIf([&](const THalvexPackageFailure &f) {
        return Saved.contains(f.Name) ||
               std::any_of(Failed.begin(), Failed.end(), [&f](const auto &n) { return n.Name == f.Name; });
    });
    // Nothing was removed and nothing new failed, so the file is left as it is and is not
    // rewritten on every pass.
    if (unsaved.size() == before && Failed.isEmpty())
        return;
    unsaved.append(Failed);
    // Here an empty list means every earlier entry has now been saved, so the file is deleted
    // rather than written empty.
    if (unsaved.isEmpty()) {
        QFile::remove(unsavedListPath());
        return;
    }
    // Tabs and line breaks become spaces, so each record stays one line of three fields that
    // readUnsaved accepts.
    const auto field = [](QString Text) {
        return Text.replace(QLatin1Char('\t'), u' ').replace(QLatin1Char('\n'), u' ');
    };
    QByteArray text;
    for (const THalvexPackageFailure &f : unsaved)
        text +=
            (field(f.Name) + u'\t' + PackageFailureKey(f.Cause) + u'\t' + field(f.Label) + u'\n').toUtf8();
    QDir().mkpath(UpdateFolder());
    // QSaveFile writes to a temporary file and replaces the list only on commit. A failed write is
    // logged and leaves the earlier list in place.
    QSaveFile out(unsavedListPath());
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        LogError(QStringLiteral("无法写入文件：") + unsavedListPath());
}

} // namespace

// The downloader and installer get a lambda that calls Variant() on each use, so they see a
// variant set later. FReport is built from FDownloader and FInstaller, which must therefore come
// before it in the member declarations.
THalvexUpdateEngine::THalvexUpdateEngine()
    : FDownloader(FNotifier, [this]() -> const THalvexUpdateEngineVariant & { return Variant(); }),
      FInstaller([this]() -> const THalvexUpdateEngineVariant & { return Variant(); }),
      FReport(FDownloader, FInstaller)
{
}

THalvexUpdateEngine::~THalvexUpdateEngine() = default;

// The pointer is swapped under FLock, and the previous one is returned so the caller can restore
// it. The package-version flag is set from the new variant, and a null variant gives false.
THalvexUpdateEngineVariant *THalvexUpdateEngine::SetVariant(THalvexUpdateEngineVariant *Variant)
{
    THalvexUpdateEngineVariant *previous;
    {
        std::scoped_lock lock(FLock);
        previous = std::exchange(FVariant, Variant);
    }
    THalxPackageVersionDM::SetKeepsForceUpdate(Variant && Variant->KeepsForceUpdate());
    return previous;
}

// The lock covers only the read of the pointer. The returned reference outlives it, so a variant
// passed to SetVariant must stay alive for as long as it may be used.
THalvexUpdateEngineVariant &THalvexUpdateEngine::Variant() const
{
    std::scoped_lock lock(FLock);
    return FVariant ? *FVariant : const_cast<THalvexUpdateEngineVariant &>(g_defaultVariant);
}

IHalvexUpdateObserver *THalvexUpdateEngine::SetObserver(IHalvexUpdateObserver *Observer)
{
    return FNotifier.SetObserver(Observer);
}

// Any std::exception from fetching the principal or from the service is logged and gives nullptr.
// Other exception types pass through.
std::unique_ptr<UpdateEntity> THalvexUpdateEngine::CheckUpdate()
{
    try {
        std::unique_ptr<Principal> principal = Variant().CheckPrincipal();
        return HalvexUpdateCoreServiceProxy->getRecentUpdate(principal.get(),
                                                             HalvexSystemConfig->MainVersionName(),
                                                             HalvexSystemConfig->CurrentUpadteVersion());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("检查升级出错：") + QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
}

// Returns 0 when there is no entity, its errCode is not "0", or its version is not newer.
// Otherwise the stored update version is advanced even when no package was saved.
int THalvexUpdateEngine::HandlerUpdateInfo(const UpdateEntity *Entity)
{
    if (!Entity || Entity->errCode != QLatin1String("0"))
        return 0;
    if (!(HalvexSystemConfig->CurrentUpadteVersion() < Entity->currentVersion))
        return 0;
    HalvexUpdateHandlerManager->DoUpdtae(*Entity);
    const int count = Entity->packageVersions.empty() ? 0 : SavePackageVersions(Entity->packageVersions);
    HalvexSystemConfig->SetCurrentUpadteVersion(Entity->currentVersion);
    return count;
}

// Null entries are skipped. Deleted ones are removed without being counted. Known packages are
// updated and unknown ones added unless they are updateOnly. For {deleted, known, unknown
// updateOnly} the count is 1.
int THalvexUpdateEngine::SavePackageVersions(const ArrayOfPackageVersion &Versions)
{
    int count = 0;
    for (const std::unique_ptr<PackageVersion> &v : Versions) {
        if (!v)
            continue;
        if (v->deleted) {
            HalvexPackageVersionHelper->DeletePackageVersion(v->packageName);
        } else if (HalvexPackageVersionHelper->GetPackageVersionByName(v->packageName)) {
            HalvexPackageVersionHelper->UpdatePackageVersion(*v);
            ++count;
        } else if (!v->updateOnly) {
            HalvexPackageVersionHelper->AddPackageVersion(*v);
            ++count;
        }
    }
    return count;
}

// The announced list is cleared first, so a failed or stale check leaves nothing for
// recordAnnounced to match. Returns -1 when there is no address or the check failed, and 0 when
// the update is not newer.
int THalvexUpdateEngine::CheckUpdateAndRecord()
{
    {
        std::scoped_lock lock(FAnnouncedLock);
        FAnnounced.clear();
    }
    if (!supportAddressSet())
        return -1;
    const std::unique_ptr<UpdateEntity> entity = CheckUpdate();
    if (!entity || entity->errCode != QLatin1String("0"))
        return -1;
    if (!(HalvexSystemConfig->CurrentUpadteVersion() < entity->currentVersion))
        return 0;
    HalvexUpdateHandlerManager->DoUpdtae(*entity);
    ArrayOfPackageVersion announced;
    // toRecord returns pointers into entity, which is destroyed on return, so copies are kept.
    for (const PackageVersion *v : toRecord(*entity))
        announced.push_back(std::make_unique<PackageVersion>(*v));
    const int count = int(announced.size());
    // With nothing to record, the update version can be advanced at once. Otherwise
    // recordAnnounced advances it once every announced package is saved.
    if (count == 0) {
        HalvexSystemConfig->SetCurrentUpadteVersion(entity->currentVersion);
        return 0;
    }
    std::scoped_lock lock(FAnnouncedLock);
    FAnnouncedUpdate = entity->currentVersion;
    FAnnounced = std::move(announced);
    return count;
}

// Stored uninstalled versions, with each announced version replacing a stored one of the same name
// or appended. Stored A1 and B1 with announced A2 and C1 give A2, B1, C1.
ArrayOfPackageVersion THalvexUpdateEngine::PendingPackageVersions()
{
    ArrayOfPackageVersion pending;
    HalvexPackageVersionHelper->GetUnInstalledPackageVersions(pending);
    std::scoped_lock lock(FAnnouncedLock);
    for (const std::unique_ptr<PackageVersion> &v : FAnnounced) {
        const auto stored = std::find_if(pending.begin(), pending.end(),
                                         [&v](const auto &p) { return p->packageName == v->packageName; });
        if (stored != pending.end())
            *stored = std::make_unique<PackageVersion>(*v);
        else
            pending.push_back(std::make_unique<PackageVersion>(*v));
    }
    return pending;
}

// Only a version matching an announced one by both name and versionId is recorded. It is erased so
// it is recorded once, and the database write happens outside the lock.
void THalvexUpdateEngine::recordAnnounced(const PackageVersion &Version)
{
    qint64 update = 0;
    bool allSaved = false;
    {
        std::scoped_lock lock(FAnnouncedLock);
        const auto found = std::find_if(FAnnounced.begin(), FAnnounced.end(), [&Version](const auto &v) {
            return v->packageName == Version.packageName && v->versionId == Version.versionId;
        });
        if (found == FAnnounced.end())
            return;
        FAnnounced.erase(found);
        allSaved = FAnnounced.empty();
        update = FAnnouncedUpdate;
    }
    recordVersion(Version);
    if (allSaved)
        HalvexSystemConfig->SetCurrentUpadteVersion(update);
}

// Also deletes the records of entries marked deleted, as a side effect. Unknown updateOnly
// packages are left out. The pointers returned are valid only while Entity lives.
std::vector<const PackageVersion *> THalvexUpdateEngine::toRecord(const UpdateEntity &Entity)
{
    std::vector<const PackageVersion *> versions;
    for (const std::unique_ptr<PackageVersion> &v : Entity.packageVersions) {
        if (!v)
            continue;
        if (v->deleted) {
            HalvexPackageVersionHelper->DeletePackageVersion(v->packageName);
            continue;
        }
        const std::unique_ptr<PackageVersion> stored =
            HalvexPackageVersionHelper->GetPackageVersionByName(v->packageName);
        // Announced again after another package failed: what was recorded stays as it is
        // (downloaded or installed), so nothing is installed twice.
        if (stored && stored->versionId == v->versionId && stored->fileMD5 == v->fileMD5)
            continue;
        if (stored || !v->updateOnly)
            versions.push_back(v.get());
    }
    return versions;
}

// When a pass is already running this returns 0 at once without waiting, unlike AwaitOrRunPass.
int THalvexUpdateEngine::CheckUpdateAndGetAllPackages()
{
    if (!beginPass())
        return 0;
    return runPass().Count;
}

// The wait compares the count of ended passes rather than FBusy. A pass starting right after the
// awaited one ends therefore cannot hide that end, and spurious wakeups do not return early. The
// waiter gets a copy of the last result.
THalvexUpdatePassResult THalvexUpdateEngine::AwaitOrRunPass()
{
    {
        std::unique_lock lock(FPassLock);
        if (FBusy.load()) {
            // The running pass may be the one finding the new version: its answer is ours.
            const quint64 running = FPassesEnded;
            ++FPassWaiters;
            FPassEnded.wait(lock, [&] { return FPassesEnded != running; });
            --FPassWaiters;
            return FLastPassResult;
        }
        FBusy.store(true);
    }
    return runPass();
}

int THalvexUpdateEngine::PassWaiters() const
{
    std::scoped_lock lock(FPassLock);
    return FPassWaiters;
}

// The test and the set are one exchange, so two callers can never both start a pass.
bool THalvexUpdateEngine::beginPass()
{
    std::scoped_lock lock(FPassLock);
    return !FBusy.exchange(true);
}

// The result and counter change under the lock the waiters test. The notify comes after unlocking
// so woken waiters can take the lock at once.
void THalvexUpdateEngine::endPass(const THalvexUpdatePassResult &Result)
{
    {
        std::scoped_lock lock(FPassLock);
        FLastPassResult = Result;
        ++FPassesEnded;
        FBusy.store(false);
    }
    FPassEnded.notify_all();
}

THalvexUpdatePassResult THalvexUpdateEngine::runPass()
{
    THalvexUpdatePassResult result;
    // The guard runs endPass on every return, so FBusy is cleared and waiters wake. The caller
    // must have set FBusy through beginPass or AwaitOrRunPass.
    const auto finished = qScopeGuard([this, &result] { endPass(result); });
    if (!supportAddressSet())
        return result;
    try {
        const std::unique_ptr<UpdateEntity> entity = CheckUpdate();
        const bool checked = entity && entity->errCode == QLatin1String("0");
        const bool newer = checked && HalvexSystemConfig->CurrentUpadteVersion() < entity->currentVersion;
        // An announced version is recorded only once its package is saved and verified, and the
        // update version only once all of them are: what failed is offered again by the next check.
        std::vector<TPassPackage> work;
        if (newer) {
            HalvexUpdateHandlerManager->DoUpdtae(*entity);
            for (const PackageVersion *v : toRecord(*entity))
                work.push_back({v, true});
        }
        // Matches by package name only, so an earlier record of any version of an announced
        // package is left out.
        const auto isAnnounced = [&work](const PackageVersion &v) {
            return std::any_of(work.begin(), work.end(), [&v](const TPassPackage &p) {
                return p.Version->packageName == v.packageName;
            });
        };
        ArrayOfPackageVersion earlier;
        HalvexPackageVersionHelper->GetUnDownloadedPackageVersions(earlier);
        std::vector<TPassPackage> pending;
        for (const std::unique_ptr<PackageVersion> &v : earlier)
            if (!isAnnounced(*v)) // the announced version replaces the older one
                pending.push_back({v.get(), false});
        work.insert(work.end(), pending.begin(), pending.end());
        bool allAnnouncedSaved = true;
        // Starts true and stays true when nothing is announced. An announced package that fails
        // clears it, which keeps the update version back so the next check offers it again.
        result.Count = fetchPackages(work, &result.Failures, &allAnnouncedSaved);
        if (newer && allAnnouncedSaved)
            HalvexSystemConfig->SetCurrentUpadteVersion(entity->currentVersion);
        if (!checked)
            result.Count = -1; // told as a failed check; what it saved still offers the restart
    } catch (const std::exception &e) {
        result.Count = -1;
        LogError(QStringLiteral("检查升级出错：") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        result.Count = -1;
        LogError(QStringLiteral("检查升级出错：未知异常"));
    }
    return result;
}

void THalvexUpdateEngine::GetAllPackages()
{
    ArrayOfPackageVersion versions;
    HalvexPackageVersionHelper->GetUnDownloadedPackageVersions(versions);
    GetAllPackagesReport(versions);
}

void THalvexUpdateEngine::GetAllPackagesReport(const ArrayOfPackageVersion &Versions)
{
    std::vector<TPassPackage> work;
    for (const std::unique_ptr<PackageVersion> &v : Versions)
        work.push_back({v.get(), false});
    fetchPackages(work, nullptr, nullptr);
}

// Progress is sent before each package. For three packages with two saved, the observer gets
// UpdateChange(0,3), (1,3), (2,3), then (2,2). When none is saved it gets DownloadError instead,
// and an empty Work list sends nothing.
int THalvexUpdateEngine::fetchPackages(const std::vector<TPassPackage> &Work,
                                       THalvexPackageFailures *Failures, bool *AllRecordedSaved)
{
    const int n = int(Work.size());
    int saved = 0;
    THalvexPackageFailures failures;
    QStringList savedNames;
    for (int i = 0; i < n; ++i) {
        FNotifier.Notify([i, n](IHalvexUpdateObserver &o) { o.UpdateChange(i, n); });
        const PackageVersion &version = *Work[size_t(i)].Version;
        TPackageFailure failure = TPackageFailure::Download;
        if (!GetAndSavePackageFile(version, &failure)) {
            failures.append(THalvexPackageFailure::Of(version, failure));
            if (AllRecordedSaved && Work[size_t(i)].Record)
                *AllRecordedSaved = false;
            continue;
        }
        savedNames << version.packageName;
        if (Work[size_t(i)].Record)
            recordVersion(version);
        // Earlier versions are marked downloaded too. Only announced ones are written through
        // recordVersion.
        HalvexPackageVersionHelper->SetPackageVersionDownloaded(version.packageName, true);
        ++saved;
    }
    // Only packages saved and verified count: the completion (and with it the restart offer)
    // names them; a pass that saved none offers nothing and says so. Those not saved are named with
    // their causes, here and, for the loader that installs after the restart, in update/.
    if (Failures) {
        Failures->append(failures);
        // The unsaved-packages file is updated only when the caller collects failures.
        rememberUnsaved(savedNames, failures);
        if (!failures.isEmpty())
            FNotifier.Notify([failures](IHalvexUpdateObserver &o) { o.PackagesNotSaved(failures); });
    }
    if (saved > 0)
        FNotifier.Notify([saved](IHalvexUpdateObserver &o) { o.UpdateChange(saved, saved); });
    else if (n > 0)
        FNotifier.Notify(
            [failures](IHalvexUpdateObserver &o) { o.DownloadError(DownloadFailuresText(failures)); });
    return saved;
}

// An empty local path means the package name is rejected. An existing file whose MD5 matches
// counts as saved without downloading.
bool THalvexUpdateEngine::GetAndSavePackageFile(const PackageVersion &Version, TPackageFailure *Failure)
{
    const auto fail = [Failure](TPackageFailure Cause) {
        if (Failure)
            *Failure = Cause;
        return false;
    };
    const QString file = GetPackageFileLocalPath(Version);
    if (file.isEmpty()) {
        LogError(QStringLiteral("升级包名称不合法：") + Version.packageName);
        return fail(TPackageFailure::BadName);
    }
    if (QFileInfo::exists(file) && CheckPackageFile(Version.fileMD5, file))
        return true;
    FDownloader.BeginPackage(Version);
    TPackageFailure failure = TPackageFailure::Download;
    std::unique_ptr<QIODevice> content = verifiedContent(Version, failure);
    if (!content)
        return fail(failure);
    QDir().mkpath(UpdateFolder());
    const QString partial = GetPartialFilePath(Version);
    // The save counts only if the file then exists. The partial file is removed whether or not the
    // save worked.
    const bool saved = FDownloader.SavePackageFile(std::move(content), file) && QFileInfo::exists(file);
    QFile::remove(partial);
    if (!saved) {
        LogError(QStringLiteral("升级包无法保存：") + Version.packageName + QStringLiteral("：") + file);
        return fail(FolderLowOnSpace(UpdateFolder(), Version.fileSize) ? TPackageFailure::NoSpaceToSave
                                                                       : TPackageFailure::SaveFailed);
    }
    return true;
}

// Failure is set only when nullptr is returned. Low space on the update folder overrides the
// downloader's own cause.
std::unique_ptr<QIODevice> THalvexUpdateEngine::verifiedContent(const PackageVersion &Version,
                                                                TPackageFailure &Failure)
{
    // Every failure below is one log line naming the package (the downloader logs its own).
    TDownloadFailure why;
    std::unique_ptr<QIODevice> content = GetPackageContent(Version, &why);
    if (!content) { // a partial ranged download stays for the next attempt
        Failure = FolderLowOnSpace(UpdateFolder(), Version.fileSize)
                      ? TPackageFailure::NoSpaceToSave
                      : THalvexPackageDownloader::PackageFailureOf(why);
        return nullptr;
    }
    const QString partial = GetPartialFilePath(Version);
    if (content->size() == 0) {
        LogError(QStringLiteral("升级包内容为空：") + Version.packageName);
        content.reset();
        QFile::remove(partial);
        Failure = TPackageFailure::Empty;
        return nullptr;
    }
    if (!FDownloader.CheckPackageStream(Version.fileMD5, *content)) {
        content->seek(0);
        LogDigestMismatch(Version, EncryptStreamWithMD5(*content));
        content.reset();
        QFile::remove(partial); // its bytes are wrong: the next attempt starts over
        Failure = TPackageFailure::Checksum;
        return nullptr;
    }
    // The digest check read the stream, so it is rewound for the caller.
    content->seek(0);
    return content;
}

// Counts uninstalled records, including those whose file is missing, which forEachDownloaded
// skips.
int THalvexUpdateEngine::CountLocalPackages()
{
    ArrayOfPackageVersion versions;
    HalvexPackageVersionHelper->GetUnInstalledPackageVersions(versions);
    return int(versions.size());
}

void THalvexUpdateEngine::forEachDownloaded(
    const std::function<void(const PackageVersion &, const QString &)> &Install)
{
    // An interrupted earlier install is rolled back or finished before any new package is
    // installed.
    RecoverInterruptedInstall();
    ArrayOfPackageVersion versions;
    HalvexPackageVersionHelper->GetUnInstalledPackageVersions(versions);
    for (const std::unique_ptr<PackageVersion> &v : versions) {
        const QString file = GetPackageFileLocalPath(*v);
        if (!file.isEmpty() && QFileInfo::exists(file))
            Install(*v, file);
    }
}

int THalvexUpdateEngine::UpdateAllPackagesFromLocal(THalvexPackageFailures *Failures)
{
    int installed = 0;
    // Any install result other than Failed counts as success, and only then is the package marked
    // installed.
    forEachDownloaded([this, Failures, &installed](const PackageVersion &v, const QString &file) {
        if (!DoPatchFile(v, file, Failures))
            return;
        HalvexPackageVersionHelper->SetPackageVersionInstalled(v.packageName, true);
        ++installed;
    });
    return installed;
}

// Downloads to a temporary file and installs it directly. On success it is marked both downloaded
// and installed. A std::exception adds an InstallFailed entry for the package.
bool THalvexUpdateEngine::UpdatePackage(const PackageVersion &Version, THalvexPackageFailures *Failures)
{
    const auto failed = [&Version, Failures](TPackageFailure Cause) {
        if (Failures)
            Failures->append(THalvexPackageFailure::Of(Version, Cause));
        return false;
    };
    try {
        TPackageFailure failure = TPackageFailure::Download;
        std::unique_ptr<QIODevice> content = verifiedContent(Version, failure);
        if (!content)
            return failed(failure);
        const QString temp = FDownloader.SaveToTempFile(Version, std::move(content));
        if (temp.isEmpty())
            return failed(FolderLowOnSpace(QDir::tempPath(), Version.fileSize)
                              ? TPackageFailure::NoSpaceToSave
                              : TPackageFailure::SaveFailed);
        // Saved and verified: an announced version is recorded now, whatever its install does.
        recordAnnounced(Version);
        // Now saved, the package is taken off the unsaved list even if its install fails.
        rememberUnsaved({Version.packageName}, {});
        const bool installed = DoPatchFile(Version, temp, Failures);
        // The temporary file is removed after the install whatever its result.
        QFile::remove(temp);
        if (!installed)
            return false;
        HalvexPackageVersionHelper->SetPackageVersionDownloaded(Version.packageName, true);
        HalvexPackageVersionHelper->SetPackageVersionInstalled(Version.packageName, true);
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("升级包安装出错：") + QString::fromLocal8Bit(e.what()));
        return failed(TPackageFailure::InstallFailed);
    }
}

bool THalvexUpdateEngine::DoPatchFile(const PackageVersion &Version, const QString &FileName,
                                      THalvexPackageFailures *Failures)
{
    return InstallPackageFile(Version, FileName, Failures) != TPackageInstallResult::Failed;
}

TPackageInstallResult THalvexUpdateEngine::InstallPackageFile(const PackageVersion &Version,
                                                              const QString &FileName,
                                                              THalvexPackageFailures *Failures)
{
    // A full install into the target folder given by the package's localPath.
    return FInstaller.Install(Version, FileName, TInstallKind::Full, GetRealPath(Version.localPath),
                              Failures);
}

// The list is deleted once read, so each set of unsaved packages is reported once.
THalvexPackageFailures THalvexUpdateEngine::TakeUnsavedPackages()
{
    THalvexPackageFailures unsaved = readUnsaved();
    QFile::remove(unsavedListPath());
    return unsaved;
}

// Installs files only for each downloaded package. The results are not collected and nothing is
// marked installed.
void THalvexUpdateEngine::UpdateHalvexLoaderFromLocal()
{
    forEachDownloaded(
        [this](const PackageVersion &v, const QString &file) { DownLoadHalvexLoader(v, file); });
}

bool THalvexUpdateEngine::DownLoadHalvexLoader(const PackageVersion &Version, const QString &FileName)
{
    return FInstaller.Install(Version, FileName, TInstallKind::FilesOnly, GetRealPath(Version.localPath)) !=
           TPackageInstallResult::Failed;
}

// Looks up a display label for the package type in a fixed table. An unknown type gives an empty
// string.
QString THalvexUpdateEngine::GetVPackTypeStr(const PackageVersion &Version)
{
    static const std::pair<const char *, const char *> types[] = {
        {"APPLICATION", "主程序"}, {"TEMPLATE", "表单模板"}, {"COMMON", "通用模块"},
        {"DLL", "链接库模块"},     {"BPL", "程序包模块"},    {"OTHER", "其他"},
    };
    for (const auto &[type, text] : types)
        if (Version.packageType == QLatin1String(type))
            return QString::fromUtf8(text);
    return QString();
}
