#include "update/unitHalvexUpdateEngine.h"

#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/data/unitDatabaseEngine.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexStagedInstall.h"
#include "update/unitHalvexUpdateHandler.h"
#include "update/unitHalvexUpdateService.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>

#include <cmath>

THalvexUpdateEngine *HalvexUpdateEngine = nullptr;

namespace {

namespace paths = halvex::platform::paths;

const QString kDownloadError = QStringLiteral("下载升级包文件出错");
const qint64 kMaxPackageBytes = 2LL * 1024 * 1024 * 1024;
// A verified package from the update service may unpack to more than the archive routines' default cap.
const qint64 kMaxExtractedBytes = 4LL * 1024 * 1024 * 1024;
// Failed requests in a row before a ranged download gives up (the partial file stays).
const int kRangeAttempts = 6;
const char kPartialSuffix[] = ".tmphalvex";

QString pathText(std::string_view part)
{
    return QString::fromUtf8(part.data(), qsizetype(part.size()));
}

QString rootPath()
{
    return HalvexGlobals ? AddDirSuffix(HalvexGlobals->RootPath) : QString();
}

bool onMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

THalvexUpdateEngineVariant g_defaultVariant;

} // namespace

// ---- variant and observer ----

THalvexUpdateEngineVariant::~THalvexUpdateEngineVariant() = default;

std::unique_ptr<Principal> THalvexUpdateEngineVariant::CheckPrincipal() const
{
    std::shared_ptr<THalvexUserProfile> profile;
    if (HalvexGlobals && HalvexGlobals->CurrentUser > 0)
        profile = HalvexUserHelper->GetCurrentUserProfile();
    else
        profile = HalvexUserHelper->GetDefaultUserProfile();
    if (!profile || !profile->RegInServ)
        return nullptr;
    auto principal = std::make_unique<Principal>();
    principal->loginName = profile->userName;
    principal->password = profile->password;
    return principal;
}

std::vector<TPackageScriptStep> THalvexUpdateEngineVariant::ScriptOrder() const
{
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
void IHalvexUpdateObserver::UpdateChange(int, int) {}
void IHalvexUpdateObserver::DownloadBegin(qint64, bool) {}
void IHalvexUpdateObserver::DownloadWork(const QString &, int, const QString &) {}
void IHalvexUpdateObserver::DownloadEnd() {}

void IHalvexUpdateObserver::DownloadProgress(const THalvexUpProInfo &) {}

void IHalvexUpdateObserver::DownloadRetry(int) {}
void IHalvexUpdateObserver::DownloadError(const QString &) {}

// ---- engine ----

THalvexUpdateEngine::THalvexUpdateEngine() = default;
THalvexUpdateEngine::~THalvexUpdateEngine() = default;

THalvexUpdateEngineVariant *THalvexUpdateEngine::SetVariant(THalvexUpdateEngineVariant *Variant)
{
    std::scoped_lock lock(FLock);
    return std::exchange(FVariant, Variant);
}

THalvexUpdateEngineVariant &THalvexUpdateEngine::Variant() const
{
    std::scoped_lock lock(FLock);
    return FVariant ? *FVariant : g_defaultVariant;
}

IHalvexUpdateObserver *THalvexUpdateEngine::SetObserver(IHalvexUpdateObserver *Observer)
{
    std::scoped_lock lock(FLock);
    return std::exchange(FObserver, Observer);
}

void THalvexUpdateEngine::notify(std::function<void(IHalvexUpdateObserver &)> Call)
{
    // The observer is looked up when the call runs, so one removed meanwhile is not called.
    auto deliver = [this, Call] {
        IHalvexUpdateObserver *observer;
        {
            std::scoped_lock lock(FLock);
            observer = FObserver;
        }
        if (observer)
            Call(*observer);
    };
    if (onMainThread())
        deliver();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), deliver, Qt::QueuedConnection);
}

QString THalvexUpdateEngine::updateDir() const
{
    return rootPath() + pathText(paths::kUpdateDir);
}

// ---- check and record ----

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

int THalvexUpdateEngine::CheckUpdateAndGetAllPackages()
{
    if (FBusy.exchange(true))
        return 0;
    int count = 0;
    try {
        std::unique_ptr<UpdateEntity> entity = CheckUpdate();
        count = HandlerUpdateInfo(entity.get());
        GetAllPackages();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("检查升级出错：") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
    FBusy.store(false);
    return count;
}

// ---- download ----

void THalvexUpdateEngine::GetAllPackages()
{
    ArrayOfPackageVersion versions;
    HalvexPackageVersionHelper->GetUnDownloadedPackageVersions(versions);
    getPackages(versions);
}

void THalvexUpdateEngine::GetAllPackagesReport(const ArrayOfPackageVersion &Versions)
{
    getPackages(Versions);
}

void THalvexUpdateEngine::getPackages(const ArrayOfPackageVersion &versions)
{
    const int n = int(versions.size());
    for (int i = 0; i < n; ++i) {
        notify([i, n](IHalvexUpdateObserver &o) { o.UpdateChange(i, n); });
        if (GetAndSavePackageFile(*versions[size_t(i)]))
            HalvexPackageVersionHelper->SetPackageVersionDownloaded(versions[size_t(i)]->packageName, true);
    }
    if (n > 0)
        notify([n](IHalvexUpdateObserver &o) { o.UpdateChange(n, n); });
}

QString THalvexUpdateEngine::GetPackageFileLocalPath(const PackageVersion &Version) const
{
    if (!IsSafeFileName(Version.packageName) || !IsSafeFileName(Version.fileName))
        return QString();
    return updateDir() + QString::number(Version.versionId) + '_' + Version.packageName + '_' +
           Version.fileName;
}

bool THalvexUpdateEngine::GetAndSavePackageFile(const PackageVersion &Version)
{
    const QString file = GetPackageFileLocalPath(Version);
    if (file.isEmpty()) {
        LogError(QStringLiteral("升级包名称不合法：") + Version.packageName);
        return false;
    }
    if (QFileInfo::exists(file) && CheckPackageFile(Version.fileMD5, file))
        return true;
    {
        std::scoped_lock lock(FLock);
        FSummary = Version.summary;
        FUncancellable = Version.fileSize == 1;
    }
    std::unique_ptr<QIODevice> content = GetPackageContent(Version);
    if (!content)
        return false; // a partial ranged download stays for the next attempt
    const QString partial = GetPartialFilePath(Version);
    if (!CheckPackageStream(Version.fileMD5, *content)) {
        content.reset();
        QFile::remove(partial); // its bytes are wrong: the next attempt starts over
        return false;
    }
    QDir().mkpath(updateDir());
    const bool saved = SavePackageFile(std::move(content), file) && QFileInfo::exists(file);
    QFile::remove(partial);
    return saved;
}

bool THalvexUpdateEngine::CheckPackageFile(const QString &MD5, const QString &FileName) const
{
    if (MD5.isEmpty())
        return false;
    try {
        return EncryptFileWithMD5(FileName) == MD5;
    } catch (const std::exception &) {
        return false;
    }
}

bool THalvexUpdateEngine::CheckPackageStream(const QString &MD5, QIODevice &Stream) const
{
    if (MD5.isEmpty() || !Stream.seek(0))
        return false;
    const bool match = EncryptStreamWithMD5(Stream) == MD5;
    Stream.seek(0);
    return match;
}

bool THalvexUpdateEngine::SavePackageFile(std::unique_ptr<QIODevice> Stream, const QString &FileName) const
{
    if (!Stream)
        return false;
    // A download already on disk beside the target is renamed, not copied.
    if (auto *onDisk = qobject_cast<QFile *>(Stream.get());
        onDisk && QFileInfo(onDisk->fileName()).absolutePath() == QFileInfo(FileName).absolutePath()) {
        onDisk->flush();
        QFile::remove(FileName);
        if (onDisk->rename(FileName)) {
            if (auto *temp = qobject_cast<QTemporaryFile *>(onDisk))
                temp->setAutoRemove(false);
            return true;
        }
    }
    QSaveFile out(FileName);
    if (!out.open(QIODevice::WriteOnly) || !Stream->seek(0))
        return false;
    char buffer[1 << 16];
    for (qint64 got; (got = Stream->read(buffer, sizeof buffer)) > 0;)
        if (out.write(buffer, got) != got)
            return false;
    return out.commit();
}

std::unique_ptr<QIODevice> THalvexUpdateEngine::GetPackageContent(const PackageVersion &Version)
{
    try {
        switch (Version.downloadMode) {
        case 0:
            return GetPackageContentViaWS(Version);
        case 1:
            return GetPackageContentViaHTTP(Version);
        default:
            return nullptr;
        }
    } catch (const EHttpError &e) {
        // A download the user cancelled is no error to show.
        if (e.Kind() == THttpErrorKind::Cancelled)
            LogError(kDownloadError + QStringLiteral("：") + e.Message());
        else
            reportDownloadError(e.Message());
        return nullptr;
    } catch (const std::exception &e) {
        const auto *halvex = dynamic_cast<const EHalvexError *>(&e);
        reportDownloadError(halvex ? halvex->Message() : QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
}

void THalvexUpdateEngine::reportDownloadError(const QString &Message)
{
    LogError(kDownloadError + QStringLiteral("：") + Message);
    notify([](IHalvexUpdateObserver &o) { o.DownloadError(kDownloadError); });
    if (onMainThread()) {
        ShowError(kDownloadError);
        return;
    }
    // The main thread may be waiting for the database lock: never hold it while waiting here.
    halvex::db::HalvexDBLock().AssertNotHeld("THalvexUpdateEngine::reportDownloadError");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { ShowError(kDownloadError); }, Qt::BlockingQueuedConnection);
}

std::unique_ptr<QIODevice> THalvexUpdateEngine::GetPackageContentViaWS(const PackageVersion &Version)
{
    std::unique_ptr<PackageContentEntity> content =
        HalvexUpdateCoreServiceProxy->getPackageContent(Version.versionId);
    if (!content)
        return nullptr;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(content->packageContent);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

std::unique_ptr<QIODevice> THalvexUpdateEngine::GetPackageContentViaHTTP(const PackageVersion &Version)
{
    HttpClient client;
    // A slow large download is never cut short; only a stalled one is.
    client.Options().TimeoutMs = 0;
    client.Options().MaxResponseBytes = kMaxPackageBytes;
    if (HalvexProxy)
        HalvexProxy->SetHTTPClientProxy(client);
    {
        std::scoped_lock lock(FLock);
        client.Options().LowSpeedBytes = FLowSpeedBytes;
        client.Options().LowSpeedSeconds = FLowSpeedSeconds;
        FClient = &client;
        FDownloadSize = Version.fileSize;
        FWorkCount = 0;
    }
    struct Detach
    {
        THalvexUpdateEngine *e;
        ~Detach()
        {
            std::scoped_lock lock(e->FLock);
            e->FClient = nullptr;
        }
    } detach{this};
    std::unique_ptr<QIODevice> result = httpGet(Version, client);
    qint64 size;
    {
        std::scoped_lock lock(FLock);
        size = FDownloadSize;
    }
    notify([size](IHalvexUpdateObserver &o) {
        o.DownloadEnd();
        o.DownloadProgress({0, size, size, QString(), 2});
    });
    return result;
}

QString THalvexUpdateEngine::DownloadedText(qint64 Received, qint64 Total)
{
    return QStringLiteral("已下载：") + ByteToStr(Received) + '/' + ByteToStr(Total);
}

void THalvexUpdateEngine::SetDownloadLowSpeed(int Bytes, int Seconds)
{
    std::scoped_lock lock(FLock);
    FLowSpeedBytes = Bytes;
    FLowSpeedSeconds = Seconds;
}

std::unique_ptr<QIODevice> THalvexUpdateEngine::httpGet(const PackageVersion &Version, HttpClient &Client)
{
    QDir().mkpath(updateDir());
    qint64 chunk = Variant().DownloadChunkBytes();
    qint64 base = 0;
    int lastPercent = -1;
    bool begun = false;
    // A ranged download begins after its HEAD request, once the size and the resume point are known.
    bool fetching = chunk <= 0;
    Client.SetProgress([&](qint64 received, qint64 expected, qint64, qint64) {
        if (!fetching)
            return true;
        if (!begun && (expected > 0 || chunk > 0)) {
            begun = true;
            qint64 size;
            bool uncancellable;
            {
                std::scoped_lock lock(FLock);
                if (chunk <= 0)
                    FDownloadSize = expected;
                size = FDownloadSize;
                uncancellable = FUncancellable;
            }
            const qint64 from = base + received;
            notify([size, uncancellable, from](IHalvexUpdateObserver &o) {
                o.DownloadBegin(size, uncancellable);
                o.DownloadProgress({0, size, from, QString(), 0});
            });
        }
        qint64 size, count = base + received;
        QString summary;
        {
            std::scoped_lock lock(FLock);
            size = FDownloadSize;
            summary = FSummary;
            FWorkCount = count;
            FWorkTime = QDateTime::currentDateTime();
        }
        const int percent = size > 0 ? int(std::min<qint64>(100, count * 100 / size)) : 0;
        if (percent != lastPercent) {
            lastPercent = percent;
            const QString text = DownloadedText(count, size);
            notify([summary, percent, text, size, count](IHalvexUpdateObserver &o) {
                o.DownloadWork(summary, percent, text);
                o.DownloadProgress({0, size, count, QString(), 1});
            });
        }
        return true;
    });
    if (chunk > 0) {
        // A moved file is followed (the client never goes from https down to http).
        Client.Options().FollowRedirects = true;
        const qint64 total = headSize(Version.fileUrl, Client);
        if (total > 0) {
            {
                std::scoped_lock lock(FLock);
                FDownloadSize = total;
            }
            fetching = true;
            return rangedGet(Version, Client, chunk, total, base);
        }
        chunk = 0; // no size: one plain GET
        fetching = true;
    }
    auto file = std::make_unique<QTemporaryFile>(updateDir() + QStringLiteral("download-XXXXXX.part"));
    if (!file->open())
        throw EHalvexError(QStringLiteral("无法创建文件：") + file->fileTemplate());
    HttpRequest request = HttpRequest::Get(Version.fileUrl);
    request.BodySink = [&file](const char *data, size_t size) {
        return file->write(data, qint64(size)) == qint64(size);
    };
    if (Client.Perform(request).StatusCode != 200)
        return nullptr;
    file->flush();
    file->seek(0);
    return file;
}

qint64 THalvexUpdateEngine::headSize(const QString &Url, HttpClient &Client)
{
    for (int attempt = 1;; ++attempt) {
        try {
            HttpRequest head = HttpRequest::Get(Url);
            head.Method = "HEAD";
            const HttpResponse response = Client.Perform(head);
            if (response.IsSuccess()) {
                bool ok = false;
                const qint64 size = response.Header("Content-Length").trimmed().toLongLong(&ok);
                return ok && size > 0 ? size : -1;
            }
            if (response.StatusCode >= 400 && response.StatusCode < 500)
                return -1; // no HEAD here: the plain GET tells
        } catch (const EHttpError &e) {
            if (e.Kind() == THttpErrorKind::Cancelled || e.Kind() == THttpErrorKind::BadUrl)
                throw;
        }
        retryPause(attempt, Client);
    }
}

void THalvexUpdateEngine::retryPause(int Attempt, HttpClient &Client)
{
    if (Attempt >= kRangeAttempts)
        throw EHalvexError(QStringLiteral("下载多次失败，已放弃"));
    // 0.5 s, 1 s, 2 s, ... in short steps, so a cancel is seen at once.
    const int pauseMs = int(std::min<qint64>(8000, 500LL << (Attempt - 1)));
    for (int waited = 0; waited < pauseMs && !Client.IsCancelled(); waited += 50)
        QThread::msleep(50);
    if (Client.IsCancelled())
        throw EHttpError(THttpErrorKind::Cancelled, QStringLiteral("下载已取消"));
}

QString THalvexUpdateEngine::GetPartialFilePath(const PackageVersion &Version) const
{
    if (!IsSafeFileName(Version.packageName))
        return QString();
    return updateDir() + QString::number(Version.versionId) + '_' + Version.packageName +
           QLatin1String(kPartialSuffix);
}

std::unique_ptr<QIODevice> THalvexUpdateEngine::rangedGet(const PackageVersion &Version, HttpClient &Client,
                                                          qint64 Chunk, qint64 Total, qint64 &Done)
{
    const QString partialPath = GetPartialFilePath(Version);
    if (partialPath.isEmpty())
        throw EHalvexError(QStringLiteral("升级包名称不合法：") + Version.packageName);
    auto partial = std::make_unique<QFile>(partialPath);
    if (!partial->open(QIODevice::ReadWrite))
        throw EHalvexError(QStringLiteral("无法创建文件：") + partialPath);
    // What an earlier run fetched is kept; more than the whole is no resume but a stale file.
    Done = partial->size();
    if (Done > Total) {
        partial->resize(0);
        Done = 0;
    }
    QTemporaryFile slice(updateDir() + QStringLiteral("range-XXXXXX.part"));
    if (!slice.open())
        throw EHalvexError(QStringLiteral("无法创建文件：") + slice.fileTemplate());
    int failures = 0;
    while (Done < Total) {
        slice.resize(0);
        slice.seek(0);
        HttpRequest request = HttpRequest::Get(Version.fileUrl);
        request.RangeFrom = Done;
        request.RangeTo = Done + Chunk - 1;
        request.BodySink = [&slice](const char *data, size_t size) {
            return slice.write(data, qint64(size)) == qint64(size);
        };
        HttpResponse response;
        try {
            response = Client.Perform(request);
        } catch (const EHttpError &e) {
            if (e.Kind() == THttpErrorKind::Cancelled || e.Kind() == THttpErrorKind::BadUrl)
                throw;
            response.StatusCode = 0;
        }
        bool appended = false;
        if (response.StatusCode == 206 && response.BodyBytes > 0) {
            // "bytes a-b/total": only the slice that starts where the file ends is appended.
            const QByteArray range = response.Header("Content-Range").trimmed();
            const qsizetype dash = range.indexOf('-');
            bool ok = range.startsWith("bytes ") && dash > 6;
            const qint64 first = ok ? range.mid(6, dash - 6).trimmed().toLongLong(&ok) : -1;
            if (ok && first == Done) {
                slice.flush();
                slice.seek(0);
                partial->seek(Done);
                while (!slice.atEnd()) {
                    const QByteArray bytes = slice.read(1 << 16);
                    if (partial->write(bytes) != bytes.size())
                        throw EHalvexError(QStringLiteral("无法写入文件：") + partialPath);
                }
                partial->flush();
                Done = partial->size();
                appended = true;
            }
        } else if (response.StatusCode == 200 && response.BodyBytes > 0) {
            // The server ignored the range and sent the whole file: it replaces what was there.
            slice.flush();
            slice.seek(0);
            partial->resize(0);
            partial->seek(0);
            while (!slice.atEnd())
                if (partial->write(slice.read(1 << 16)) < 0)
                    throw EHalvexError(QStringLiteral("无法写入文件：") + partialPath);
            partial->flush();
            Done = partial->size();
            break;
        }
        if (appended) {
            failures = 0;
            continue;
        }
        LogError(QStringLiteral("分段下载失败（%1）：%2").arg(response.StatusCode).arg(Version.fileUrl));
        ++failures;
        notify([failures](IHalvexUpdateObserver &o) { o.DownloadRetry(failures); });
        retryPause(failures, Client);
    }
    partial->seek(0);
    return partial;
}

void THalvexUpdateEngine::CancelDownload()
{
    std::scoped_lock lock(FLock);
    if (FClient && !FUncancellable)
        FClient->Cancel();
}

// ---- install ----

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

void THalvexUpdateEngine::UpdateAllPackagesFromLocal()
{
    forEachDownloaded([this](const PackageVersion &v, const QString &file) {
        if (PatchUpdatePackage(file, v))
            HalvexPackageVersionHelper->SetPackageVersionInstalled(v.packageName, true);
    });
}

QString THalvexUpdateEngine::fetchToTempFile(const PackageVersion &Version)
{
    std::unique_ptr<QIODevice> content = GetPackageContent(Version);
    if (!content)
        return QString();
    const QString temp = OSGetTempFileName(QStringLiteral("~HALVEX"));
    const bool saved = !temp.isEmpty() && SavePackageFile(std::move(content), temp);
    QFile::remove(GetPartialFilePath(Version)); // fetched whole: never resumed again
    if (!saved) {
        QFile::remove(temp);
        return QString();
    }
    return temp;
}

bool THalvexUpdateEngine::UpdatePackage(const PackageVersion &Version)
{
    try {
        const QString temp = fetchToTempFile(Version);
        if (temp.isEmpty())
            return false;
        const bool installed = DoPatchFile(Version, temp);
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

bool THalvexUpdateEngine::DoPatchFile(const PackageVersion &Version, const QString &FileName)
{
    return InstallPackageFile(Version, FileName) != TPackageInstallResult::Failed;
}

TPackageInstallResult THalvexUpdateEngine::InstallPackageFile(const PackageVersion &Version,
                                                              const QString &FileName)
{
    return install(Version, FileName, TInstallKind::Full, GetRealPath(Version.localPath));
}

void THalvexUpdateEngine::UpdateHalvexLoaderFromLocal()
{
    forEachDownloaded(
        [this](const PackageVersion &v, const QString &file) { DownLoadHalvexLoader(v, file); });
}

bool THalvexUpdateEngine::DownLoadHalvexLoader(const PackageVersion &Version, const QString &FileName)
{
    return install(Version, FileName, TInstallKind::FilesOnly, GetRealPath(Version.localPath)) !=
           TPackageInstallResult::Failed;
}

bool THalvexUpdateEngine::RecoverInterruptedInstall()
{
    if (rootPath().isEmpty())
        return false;
    std::scoped_lock lock(FInstallLock);
    return THalvexStagedInstall(updateDir()).Recover();
}

void THalvexUpdateEngine::extract(const QString &Source, const QString &Staging,
                                  const PackageVersion &Version) const
{
    // Exact comparisons: "zip" is a plain file.
    if (Version.compressMode == QLatin1String("ZIP"))
        UnZipfile(Source, Staging, QByteArray(), kMaxExtractedBytes);
    else if (Version.compressMode == QLatin1String("RAR"))
        UnCompressByRAR(Source, Staging, kMaxExtractedBytes);
    else if (!QFile::copy(Source, Staging + Version.fileName))
        throw EHalvexError(QStringLiteral("无法复制文件：") + Source);
}

TPackageInstallResult THalvexUpdateEngine::install(const PackageVersion &Version, const QString &FileName,
                                                   TInstallKind Kind, const QString &dest)
{
    if (rootPath().isEmpty() || dest.isEmpty() || !IsSafeFileName(Version.packageName) ||
        !IsSafeFileName(Version.fileName)) {
        LogError(QStringLiteral("升级包的名称或目录不合法：") + Version.packageName);
        return TPackageInstallResult::Failed;
    }
    if (!CheckPackageFile(Version.fileMD5, FileName))
        return TPackageInstallResult::Failed;
    const QString script = updateDir() + Version.packageName + QStringLiteral("_dbupdate.sql");
    {
        std::scoped_lock lock(FInstallLock);
        THalvexStagedInstall staged(updateDir());
        staged.Recover();
        staged.OnStep = OnInstallStep;
        QString staging;
        try {
            staging = staged.NewStagingFolder();
            extract(FileName, staging, Version);
            // The package's database script is run, not placed; the loader's pass leaves it for the
            // full install, which extracts it again.
            const QString packaged = staging + pathText(paths::kRootDbUpdateScript);
            if (QFileInfo::exists(packaged)) {
                QFile::remove(script);
                if (Kind == TInstallKind::FilesOnly ? !QFile::remove(packaged)
                                                    : !QFile::rename(packaged, script))
                    throw EHalvexError(QStringLiteral("无法移动文件：") + packaged);
            }
            staged.Place(staging, dest);
        } catch (const std::exception &e) {
            if (!staging.isEmpty())
                QDir(staging).removeRecursively();
            QFile::remove(script);
            const auto *halvex = dynamic_cast<const EHalvexError *>(&e);
            LogError(QStringLiteral("升级包安装失败：") + Version.packageName + QStringLiteral("：") +
                     (halvex ? halvex->Message() : QString::fromLocal8Bit(e.what())));
            return TPackageInstallResult::Failed;
        }
    }
    if (Kind == TInstallKind::FilesOnly)
        return TPackageInstallResult::Installed;
    QFile::remove(FileName);

    bool scriptsOk = true;
    for (TPackageScriptStep step : Variant().ScriptOrder()) {
        switch (step) {
        case TPackageScriptStep::DBUpdateScript:
            scriptsOk &= ExecuteDBUpdateScript(script);
            break;
        case TPackageScriptStep::SqlCommand:
            if (!Version.sqlCommand.isEmpty()) {
                const QString sql = updateDir() + Version.packageName + QStringLiteral("_sqlCommand.sql");
                QSaveFile out(sql);
                const QByteArray text = Version.sqlCommand.toUtf8();
                scriptsOk &= out.open(QIODevice::WriteOnly) && out.write(text) == text.size() &&
                             out.commit() && ExecuteDBUpdateScript(sql);
            }
            break;
        case TPackageScriptStep::ShellCommand:
            scriptsOk &= ExecuteShellCommands(Version.shellCommand);
            break;
        }
    }
    return scriptsOk ? TPackageInstallResult::Installed : TPackageInstallResult::InstalledScriptFailed;
}

QString THalvexUpdateEngine::GetRealPath(const QString &Path) const
{
    const QString root = rootPath();
    if (Path.isEmpty())
        return root;
    const std::optional<std::string> path = paths::normaliseForeignPath(
        QFile::encodeName(Path).toStdString(), QFile::encodeName(root).toStdString());
    if (!path)
        return QString();
    return AddDirSuffix(QFile::decodeName(QByteArray::fromStdString(*path)));
}

int THalvexUpdateEngine::ExecuteDBScript(const QStringList &Lines)
{
    return HalvexMiscHelper->ExecuteDBScript(Lines);
}

bool THalvexUpdateEngine::ExecuteDBUpdateScript(const QString &Path)
{
    const QString script = Path.isEmpty() ? rootPath() + pathText(paths::kDbUpdateScript) : Path;
    return HalvexMiscHelper->ExecuteDBScriptFile(script) != TDBScriptUpdateResult::Failed;
}

bool THalvexUpdateEngine::ExecuteShellCommands(const QString &Commands)
{
    if (Commands.isEmpty())
        return true;
    const std::string bin = QFile::encodeName(rootPath()).toStdString() + std::string(paths::kBinDir);
    bool all = true;
    for (const QString &command : SplitString(Commands, QStringLiteral(","))) {
        const std::vector<std::string> argv = ResolveProgramInFolder(command, bin);
        if (argv.empty()) {
            LogError(QStringLiteral("升级包命令不在程序目录中，未执行：") + command);
            all = false;
            continue;
        }
        const QString program = QFile::decodeName(QByteArray::fromStdString(argv[0]));
        all &= LaunchProgram({program}, QFileInfo(program).absolutePath());
    }
    return all;
}

// ---- report templates ----

QString THalvexUpdateEngine::GetRealPathReport(const QString &Path)
{
    QString name;
    {
        std::scoped_lock lock(FLock);
        if (FReportVersionName.isEmpty())
            FReportVersionName = QStringLiteral("qvntaxReport");
        if (!HalvexSystemConfig->MainVersionName().isEmpty())
            FReportVersionName = HalvexSystemConfig->MainVersionName() + QStringLiteral("kfd");
        name = FReportVersionName;
    }
    const QString base =
        name.contains(QLatin1String("kfd")) ? rootPath() : rootPath() + pathText(paths::kReportDir);
    if (rootPath().isEmpty())
        return QString();
    QString folder = base;
    if (!Path.isEmpty()) {
        const std::optional<std::string> path = paths::normaliseForeignPath(
            QFile::encodeName(Path).toStdString(), QFile::encodeName(base).toStdString());
        if (!path)
            return QString();
        folder = AddDirSuffix(QFile::decodeName(QByteArray::fromStdString(*path)));
    }
    QDir().mkdir(folder);
    return folder;
}

namespace {

const char *const kReportIni = "qvReport.ini";

} // namespace

std::unique_ptr<UpdateEntity> THalvexUpdateEngine::CheckUpdateReport()
{
    try {
        halvex::platform::IniFile ini;
        ini.load(QFile::encodeName(GetRealPathReport(QString()) + QLatin1String(kReportIni)).toStdString());
        const qint64 has = ini.readInteger("Update", "HasVersionNumber", 0);
        QString name;
        {
            std::scoped_lock lock(FLock);
            name = FReportVersionName;
        }
        return HalvexUpdateCoreServiceProxy->getRecentUpdateReport(nullptr, name, has);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("检查报表升级出错：") + QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
}

int THalvexUpdateEngine::HandlerUpdateInfoReport(const UpdateEntity *Entity)
{
    if (!Entity || Entity->errCode != QLatin1String("0") ||
        !(HalvexSystemConfig->CurrentUpadteVersion() < Entity->currentVersion))
        return 0;
    for (const std::unique_ptr<PackageVersion> &v : Entity->packageVersions)
        if (v)
            UpdatePackageReport(*v, QString::number(Entity->currentVersion));
    return 0;
}

int THalvexUpdateEngine::CheckUpdateAndGetAllPackagesReport()
{
    try {
        std::unique_ptr<UpdateEntity> entity = CheckUpdateReport();
        return HandlerUpdateInfoReport(entity.get());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("报表升级出错：") + QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

bool THalvexUpdateEngine::UpdatePackageReport(const PackageVersion &Version, const QString &VersionText)
{
    try {
        const QString temp = fetchToTempFile(Version);
        if (temp.isEmpty())
            return false;
        const bool placed = install(Version, temp, TInstallKind::FilesOnly,
                                    GetRealPathReport(Version.localPath)) != TPackageInstallResult::Failed;
        QFile::remove(temp);
        // Recorded only once the template is in place, so a failed one is fetched again.
        if (placed) {
            halvex::platform::IniFile ini;
            const std::string file =
                QFile::encodeName(GetRealPathReport(QString()) + QLatin1String(kReportIni)).toStdString();
            ini.load(file);
            ini.writeString("Update", "HasVersionNumber", VersionText.toStdString());
            if (!ini.saveAs(file))
                LogError(QStringLiteral("无法写入文件：") +
                         QFile::decodeName(QByteArray::fromStdString(file)));
        }
        return placed;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("报表模板安装出错：") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// ---- display ----

QString THalvexUpdateEngine::ByteToStr(qint64 Bytes)
{
    const qint64 k = Bytes / 1024, m = k / 1024;
    if (m <= 0)
        return QString::number(k) + QStringLiteral("KB");
    // (k mod 1024) / 1024 in hundredths is 25x/256 exactly; nearbyint rounds half to even.
    const qint64 cents = m * 100 + qint64(std::nearbyint(double(k % 1024) * 25.0 / 256.0));
    QString text = QString::number(cents / 100);
    if (const qint64 frac = cents % 100) {
        text += '.' + QString::number(frac).rightJustified(2, '0');
        while (text.endsWith('0'))
            text.chop(1);
    }
    return text + QStringLiteral("MB");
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
