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
#include <QScopeGuard>

#include <algorithm>

THalvexUpdateEngine *HalvexUpdateEngine = nullptr;

namespace {

const THalvexUpdateEngineVariant g_defaultVariant;

// Without a support service address there is nothing to ask: one line says so, no request fails.
bool supportAddressSet()
{
    if (HalvexSystemConfig && !HalvexSystemConfig->HalvexServiceURLSupport().trimmed().isEmpty())
        return true;
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        halvex::platform::logMessage(halvex::platform::LogLevel::Info,
                                     "update check: no support service address is configured");
    return false;
}

} // namespace

THalvexUpdateEngine::THalvexUpdateEngine()
    : FDownloader(FNotifier, [this]() -> const THalvexUpdateEngineVariant & { return Variant(); }),
      FInstaller([this]() -> const THalvexUpdateEngineVariant & { return Variant(); }),
      FReport(FDownloader, FInstaller)
{
}

THalvexUpdateEngine::~THalvexUpdateEngine() = default;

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

THalvexUpdateEngineVariant &THalvexUpdateEngine::Variant() const
{
    std::scoped_lock lock(FLock);
    return FVariant ? *FVariant : const_cast<THalvexUpdateEngineVariant &>(g_defaultVariant);
}

IHalvexUpdateObserver *THalvexUpdateEngine::SetObserver(IHalvexUpdateObserver *Observer)
{
    return FNotifier.SetObserver(Observer);
}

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

int THalvexUpdateEngine::CheckUpdateAndRecord()
{
    if (!supportAddressSet())
        return -1;
    const std::unique_ptr<UpdateEntity> entity = CheckUpdate();
    if (!entity || entity->errCode != QLatin1String("0"))
        return -1;
    return HandlerUpdateInfo(entity.get());
}

int THalvexUpdateEngine::CheckUpdateAndGetAllPackages()
{
    if (!beginPass())
        return 0;
    return runPass().Count;
}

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

bool THalvexUpdateEngine::beginPass()
{
    std::scoped_lock lock(FPassLock);
    return !FBusy.exchange(true);
}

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
            for (const std::unique_ptr<PackageVersion> &v : entity->packageVersions) {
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
                    work.push_back({v.get(), true});
            }
        }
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

int THalvexUpdateEngine::fetchPackages(const std::vector<TPassPackage> &Work, QStringList *Failures,
                                       bool *AllRecordedSaved)
{
    const int n = int(Work.size());
    int saved = 0;
    for (int i = 0; i < n; ++i) {
        FNotifier.Notify([i, n](IHalvexUpdateObserver &o) { o.UpdateChange(i, n); });
        const PackageVersion &version = *Work[size_t(i)].Version;
        QString failure;
        if (!GetAndSavePackageFile(version, &failure)) {
            if (Failures)
                Failures->append(PackageVersionLabel(version) + QStringLiteral("：") + failure);
            if (AllRecordedSaved && Work[size_t(i)].Record)
                *AllRecordedSaved = false;
            continue;
        }
        if (Work[size_t(i)].Record) {
            if (HalvexPackageVersionHelper->GetPackageVersionByName(version.packageName))
                HalvexPackageVersionHelper->UpdatePackageVersion(version);
            else
                HalvexPackageVersionHelper->AddPackageVersion(version);
        }
        HalvexPackageVersionHelper->SetPackageVersionDownloaded(version.packageName, true);
        ++saved;
    }
    // Only packages saved and verified count: the completion (and with it the restart offer)
    // names them; a pass that saved none offers nothing and says so.
    if (saved > 0)
        FNotifier.Notify([saved](IHalvexUpdateObserver &o) { o.UpdateChange(saved, saved); });
    else if (n > 0)
        FNotifier.Notify(
            [](IHalvexUpdateObserver &o) { o.DownloadError(QStringLiteral("下载升级包文件出错")); });
    return saved;
}

bool THalvexUpdateEngine::GetAndSavePackageFile(const PackageVersion &Version, QString *Failure)
{
    const auto fail = [Failure](const QString &Reason) {
        if (Failure)
            *Failure = Reason;
        return false;
    };
    const QString file = GetPackageFileLocalPath(Version);
    if (file.isEmpty()) {
        LogError(QStringLiteral("升级包名称不合法：") + Version.packageName);
        return fail(QStringLiteral("升级包名称不合法，没有下载"));
    }
    if (QFileInfo::exists(file) && CheckPackageFile(Version.fileMD5, file))
        return true;
    FDownloader.BeginPackage(Version);
    // Every failure below is one log line naming the package (the downloader logs its own).
    std::unique_ptr<QIODevice> content = GetPackageContent(Version);
    if (!content) // a partial ranged download stays for the next attempt
        return fail(QStringLiteral("下载升级包文件出错，没有保存"));
    const QString partial = GetPartialFilePath(Version);
    if (content->size() == 0) {
        LogError(QStringLiteral("升级包内容为空：") + Version.packageName);
        content.reset();
        QFile::remove(partial);
        return fail(QStringLiteral("升级服务器给出的升级包内容为空，没有保存"));
    }
    if (!FDownloader.CheckPackageStream(Version.fileMD5, *content)) {
        content->seek(0);
        LogDigestMismatch(Version, EncryptStreamWithMD5(*content));
        content.reset();
        QFile::remove(partial); // its bytes are wrong: the next attempt starts over
        return fail(QStringLiteral("升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存"));
    }
    QDir().mkpath(UpdateFolder());
    const bool saved = FDownloader.SavePackageFile(std::move(content), file) && QFileInfo::exists(file);
    QFile::remove(partial);
    if (!saved) {
        LogError(QStringLiteral("升级包无法保存：") + Version.packageName + QStringLiteral("：") + file);
        return fail(QStringLiteral("升级包无法保存到本机"));
    }
    return true;
}

int THalvexUpdateEngine::CountLocalPackages()
{
    ArrayOfPackageVersion versions;
    HalvexPackageVersionHelper->GetUnInstalledPackageVersions(versions);
    return int(versions.size());
}

void THalvexUpdateEngine::forEachDownloaded(
    const std::function<void(const PackageVersion &, const QString &)> &Install)
{
    RecoverInterruptedInstall();
    ArrayOfPackageVersion versions;
    HalvexPackageVersionHelper->GetUnInstalledPackageVersions(versions);
    for (const std::unique_ptr<PackageVersion> &v : versions) {
        const QString file = GetPackageFileLocalPath(*v);
        if (!file.isEmpty() && QFileInfo::exists(file))
            Install(*v, file);
    }
}

void THalvexUpdateEngine::UpdateAllPackagesFromLocal(QStringList *NotRun)
{
    forEachDownloaded([this, NotRun](const PackageVersion &v, const QString &file) {
        if (DoPatchFile(v, file, NotRun))
            HalvexPackageVersionHelper->SetPackageVersionInstalled(v.packageName, true);
    });
}

bool THalvexUpdateEngine::UpdatePackage(const PackageVersion &Version, QStringList *NotRun)
{
    try {
        const QString temp = FDownloader.SaveToTempFile(Version, GetPackageContent(Version));
        if (temp.isEmpty())
            return false;
        const bool installed = DoPatchFile(Version, temp, NotRun);
        QFile::remove(temp);
        if (!installed)
            return false;
        HalvexPackageVersionHelper->SetPackageVersionDownloaded(Version.packageName, true);
        HalvexPackageVersionHelper->SetPackageVersionInstalled(Version.packageName, true);
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("升级包安装出错：") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool THalvexUpdateEngine::DoPatchFile(const PackageVersion &Version, const QString &FileName,
                                      QStringList *NotRun)
{
    return InstallPackageFile(Version, FileName, NotRun) != TPackageInstallResult::Failed;
}

TPackageInstallResult THalvexUpdateEngine::InstallPackageFile(const PackageVersion &Version,
                                                              const QString &FileName, QStringList *NotRun)
{
    return FInstaller.Install(Version, FileName, TInstallKind::Full, GetRealPath(Version.localPath), NotRun);
}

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
