#include "update/unitHalvexPackageDownloader.h"

#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitMD5Digest.h"
#include "framework/core/unit/system/unitSystem.h"
#include "update/unitHalvexPackageDownloaderParts.h"
#include "update/unitHalvexUpdateService.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

using namespace halvex::download;

namespace {

const QString kDownloadError = QStringLiteral("下载升级包文件出错");
const qint64 kMaxPackageBytes = 2LL * 1024 * 1024 * 1024;
// Failed requests in a row before a ranged download gives up (the partial file stays).
const int kRangeAttempts = 6;

// Bytes libcurl hands over at a time during a package download (its default is 16 KiB).
const int kReceiveBufferBytes = 256 * 1024;
// A plain download is hashed in blocks of this size, beside the transfer.
const size_t kStreamBlockBytes = 1024 * 1024;

// A plain download's temporary file, written without Qt's buffer: the bytes go to the system as
// they arrive, so a failed write is seen at once.
class THashedTemporaryFile : public QTemporaryFile, public THashedContent
{
public:
    using QTemporaryFile::QTemporaryFile;
    bool OpenUnbuffered() { return QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

// A download that failed, with its cause: GetPackageContent shows and logs it like any other error.
class EDownloadFailed : public EHalvexError
{
public:
    explicit EDownloadFailed(TDownloadFailure Failure)
        : EHalvexError(Failure.Text), Failure(std::move(Failure))
    {
    }
    TDownloadFailure Failure;
};

TDownloadCause downloadCauseOf(THttpCause Cause)
{
    switch (Cause) {
    case THttpCause::IdleTimeout:
        return TDownloadCause::IdleTimeout;
    case THttpCause::ConnectTimeout:
        return TDownloadCause::ConnectTimeout;
    case THttpCause::Refused:
        return TDownloadCause::Refused;
    case THttpCause::ServerClosed:
        return TDownloadCause::ServerClosed;
    case THttpCause::Status:
        return TDownloadCause::HttpStatus;
    case THttpCause::Cancelled:
        return TDownloadCause::Cancelled;
    default:
        return TDownloadCause::Other;
    }
}

} // namespace

namespace halvex::download {

TDownloadFailure failureOf(const EHttpError &E)
{
    return {downloadCauseOf(E.Cause()), E.StatusCode(), E.Message()};
}

TDownloadFailure statusFailure(int Status)
{
    return {TDownloadCause::HttpStatus, Status, QStringLiteral("服务器返回错误状态：HTTP %1").arg(Status)};
}

} // namespace halvex::download

namespace {

// Set while a TUnshownDownloads of this thread lives.
thread_local bool t_unshown = false;

} // namespace

THalvexPackageDownloader::THalvexPackageDownloader(THalvexUpdateNotifier &Notifier, TVariantSource Variant)
    : FNotifier(Notifier), FVariant(std::move(Variant))
{
}

THalvexPackageDownloader::TUnshownDownloads::TUnshownDownloads() : FPrevious(t_unshown)
{
    t_unshown = true;
}

THalvexPackageDownloader::TUnshownDownloads::~TUnshownDownloads()
{
    t_unshown = FPrevious;
}

void THalvexPackageDownloader::notify(const std::function<void(IHalvexUpdateObserver &)> &Call)
{
    if (!t_unshown)
        FNotifier.Notify(Call);
}

void THalvexPackageDownloader::BeginPackage(const PackageVersion &Version)
{
    std::scoped_lock lock(FLock);
    FSummary = Version.summary;
    FUncancellable = Version.fileSize == 1;
}

QString THalvexPackageDownloader::GetPackageFileLocalPath(const PackageVersion &Version) const
{
    if (!IsSafeFileName(Version.packageName) || !IsSafeFileName(Version.fileName))
        return QString();
    return UpdateFolder() + QString::number(Version.versionId) + '_' + Version.packageName + '_' +
           Version.fileName;
}

bool THalvexPackageDownloader::CheckPackageFile(const QString &MD5, const QString &FileName) const
{
    return PackageFileMatches(MD5, FileName);
}

bool THalvexPackageDownloader::CheckPackageStream(const QString &MD5, QIODevice &Stream) const
{
    if (MD5.isEmpty() || !Stream.seek(0))
        return false;
    if (const auto *hashed = dynamic_cast<const THashedContent *>(&Stream))
        return hashed->MD5 == MD5;
    const bool match = EncryptStreamWithMD5(Stream) == MD5;
    Stream.seek(0);
    return match;
}

bool THalvexPackageDownloader::SavePackageFile(std::unique_ptr<QIODevice> Stream,
                                               const QString &FileName) const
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

std::unique_ptr<QIODevice> THalvexPackageDownloader::GetPackageContent(const PackageVersion &Version,
                                                                       TDownloadFailure *Failure)
{
    TDownloadFailure failure;
    if (Failure)
        *Failure = failure;
    try {
        switch (Version.downloadMode) {
        case 0:
            return GetPackageContentViaWS(Version, Failure);
        case 1:
            return GetPackageContentViaHTTP(Version, Failure);
        default:
            failure = {TDownloadCause::Other, 0,
                       QStringLiteral("下载方式不支持（%1）").arg(Version.downloadMode)};
            logFailure(Version, failure.Text);
        }
    } catch (const EDownloadFailed &e) {
        failure = e.Failure;
        reportDownloadError(Version, failure.Text, failure);
    } catch (const EHttpError &e) {
        failure = failureOf(e);
        // A download the user cancelled is no error to show.
        if (e.Kind() == THttpErrorKind::Cancelled)
            logFailure(Version, e.Message());
        else
            reportDownloadError(Version, e.Message(), failure);
    } catch (const std::exception &e) {
        const auto *halvex = dynamic_cast<const EHalvexError *>(&e);
        failure = {TDownloadCause::Other, 0, halvex ? halvex->Message() : QString::fromLocal8Bit(e.what())};
        reportDownloadError(Version, failure.Text, failure);
    }
    if (Failure)
        *Failure = failure;
    return nullptr;
}

void THalvexPackageDownloader::logFailure(const PackageVersion &Version, const QString &Cause)
{
    LogError(kDownloadError + QStringLiteral("：") + Version.packageName + QStringLiteral("：") + Cause);
}

void THalvexPackageDownloader::reportDownloadError(const PackageVersion &Version, const QString &Message,
                                                   const TDownloadFailure &Failure)
{
    logFailure(Version, Message);
    const QString line =
        DownloadFailuresText({THalvexPackageFailure::Of(Version, PackageFailureOf(Failure))});
    notify([line](IHalvexUpdateObserver &o) { o.DownloadError(line); });
    // The box says what went wrong as well (a refused size names its limit).
    const QString text = kDownloadError + '\n' + Message;
    if (OnUpdateMainThread()) {
        ShowError(text);
        return;
    }
    // The main thread may be waiting for the database lock: never hold it while waiting here.
    halvex::db::HalvexDBLock().AssertNotHeld("THalvexPackageDownloader::reportDownloadError");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { ShowError(text); }, Qt::BlockingQueuedConnection);
}

std::unique_ptr<QIODevice> THalvexPackageDownloader::GetPackageContentViaWS(const PackageVersion &Version,
                                                                            TDownloadFailure *Failure)
{
    QString why;
    std::unique_ptr<PackageContentEntity> content =
        HalvexUpdateCoreServiceProxy->getPackageContent(Version.versionId, &why);
    if (!content) {
        // The service answered, without the content: its own message, when it gave one, says why.
        const TDownloadFailure failure{
            TDownloadCause::NoContent, 0,
            QStringLiteral("更新服务没有给出升级包内容") +
                (why.trimmed().isEmpty() ? QString() : QStringLiteral("：") + why)};
        logFailure(Version, failure.Text);
        if (Failure)
            *Failure = failure;
        return nullptr;
    }
    if (Version.fileSize > 1 && content->packageContent.size() > Version.fileSize)
        throw EHalvexError(QStringLiteral("升级包大于记录的大小（%1字节）：%2字节")
                               .arg(Version.fileSize)
                               .arg(content->packageContent.size()));
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(content->packageContent);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

std::unique_ptr<QIODevice> THalvexPackageDownloader::GetPackageContentViaHTTP(const PackageVersion &Version,
                                                                              TDownloadFailure *Failure)
{
    HttpClient client;
    // A slow large download is never cut short; only a silence as long as the services' limit is.
    client.Options().TimeoutMs = 0;
    client.Options().IdleTimeoutMs = ServiceReadTimeoutMs();
    // No answer may be larger than the package's recorded size, when there is one (1 marks an
    // uncancellable package, not a size).
    const bool capped = Version.fileSize > 1 && Version.fileSize < kMaxPackageBytes;
    client.Options().MaxResponseBytes = capped ? Version.fileSize : kMaxPackageBytes;
    client.Options().ReceiveBufferBytes = kReceiveBufferBytes;
    if (HalvexProxy)
        HalvexProxy->SetHTTPClientProxy(client);
    {
        std::scoped_lock lock(FLock);
        FClient = &client;
        FDownloadSize = Version.fileSize;
    }
    struct Detach
    {
        THalvexPackageDownloader *e;
        ~Detach()
        {
            std::scoped_lock lock(e->FLock);
            e->FClient = nullptr;
        }
    } detach{this};
    std::unique_ptr<QIODevice> result;
    TDownloadFailure failure;
    try {
        result = httpGet(Version, client, failure);
    } catch (const EHttpError &e) {
        if (!capped || e.Kind() != THttpErrorKind::TooLarge)
            throw;
        throw EHttpError(THttpErrorKind::TooLarge,
                         QStringLiteral("升级包大于记录的大小（%1字节）：").arg(Version.fileSize) +
                             e.Message());
    }
    idhttp_endwork();
    if (Failure)
        *Failure = failure;
    return result;
}

void THalvexPackageDownloader::idhttp_endwork()
{
    qint64 size;
    {
        std::scoped_lock lock(FLock);
        size = FDownloadSize;
    }
    notify([size](IHalvexUpdateObserver &o) {
        o.DownloadEnd();
        o.DownloadProgress({0, size, size, QString(), 2});
    });
}

QString THalvexPackageDownloader::DownloadedText(qint64 Received, qint64 Total)
{
    return QStringLiteral("已下载：") + ByteToStr(Received) + '/' + ByteToStr(Total);
}

void THalvexPackageDownloader::idhttp_beginwork(TProgress &Progress, qint64 Received, qint64 Expected)
{
    Progress.Begun = true;
    qint64 size;
    bool uncancellable;
    {
        std::scoped_lock lock(FLock);
        if (Progress.Chunk <= 0)
            FDownloadSize = Expected;
        size = FDownloadSize;
        uncancellable = FUncancellable;
    }
    const qint64 from = Progress.Base + Received;
    notify([size, uncancellable, from](IHalvexUpdateObserver &o) {
        o.DownloadBegin(size, uncancellable);
        o.DownloadProgress({0, size, from, QString(), 0});
    });
}

void THalvexPackageDownloader::idhttp_onwork(TProgress &Progress, qint64 Received)
{
    const qint64 count = Progress.Base + Received;
    qint64 size;
    {
        std::scoped_lock lock(FLock);
        size = FDownloadSize;
    }
    const int percent = size > 0 ? int(std::min<qint64>(100, count * 100 / size)) : 0;
    if (percent == Progress.LastPercent)
        return;
    Progress.LastPercent = percent;
    QString summary;
    {
        std::scoped_lock lock(FLock);
        summary = FSummary;
    }
    const QString text = DownloadedText(count, size);
    notify([summary, percent, text, size, count](IHalvexUpdateObserver &o) {
        o.DownloadWork(summary, percent, text);
        o.DownloadProgress({0, size, count, QString(), 1});
    });
}

std::unique_ptr<QIODevice> THalvexPackageDownloader::httpGet(const PackageVersion &Version,
                                                             HttpClient &Client, TDownloadFailure &Failure)
{
    QDir().mkpath(UpdateFolder());
    TProgress progress;
    progress.Chunk = FVariant().DownloadChunkBytes();
    // A ranged download begins after its HEAD request, once the size and the resume point are known.
    progress.Fetching = progress.Chunk <= 0;
    Client.SetProgress([this, &progress](qint64 received, qint64 expected, qint64, qint64) {
        if (progress.Fetching) {
            if (!progress.Begun && (expected > 0 || progress.Chunk > 0))
                idhttp_beginwork(progress, received, expected);
            idhttp_onwork(progress, received);
        }
        return true; // the transfer goes on
    });
    if (progress.Chunk > 0) {
        // A moved file is followed (the client never goes from https down to http).
        Client.Options().FollowRedirects = true;
        const qint64 cap = Client.Options().MaxResponseBytes;
        const qint64 total = headSize(Version.fileUrl, Client);
        // A size other than the recorded one is no part of this package, and ranges must not add up
        // past the cap: nothing is fetched, and the user is told why, as for any other refused size.
        if (total > 0 && Version.fileSize > 1 && total != Version.fileSize)
            throw EHalvexError(
                QStringLiteral("文件大小 %1 与记录的 %2 不符，未下载").arg(total).arg(Version.fileSize));
        if (total > cap)
            throw EHalvexError(QStringLiteral("升级包超过大小上限（%1字节）：%2字节").arg(cap).arg(total));
        if (total > 0) {
            {
                std::scoped_lock lock(FLock);
                FDownloadSize = total;
            }
            progress.Fetching = true;
            return GetPackageContentByRanges(Version, Client, progress.Chunk, total, progress.Base);
        }
        progress.Chunk = 0; // no size: one plain GET
        progress.Fetching = true;
    }
    return plainGet(Version, Client, Failure);
}

std::unique_ptr<QIODevice> THalvexPackageDownloader::plainGet(const PackageVersion &Version,
                                                              HttpClient &Client, TDownloadFailure &Failure)
{
    auto file =
        std::make_unique<THashedTemporaryFile>(UpdateFolder() + QStringLiteral("download-XXXXXX.part"));
    if (!file->OpenUnbuffered())
        throw EHalvexError(QStringLiteral("无法创建文件：") + file->fileTemplate());
    auto writeFailed = [&file] { return EHalvexError(QStringLiteral("无法写入文件：") + file->fileName()); };
    // The bytes are hashed as they are written, so the check needs no second pass over the file.
    TQueuedDigest digest{kStreamBlockBytes};
    bool writeError = false;
    HttpRequest request = HttpRequest::Get(Version.fileUrl);
    request.BodySink = [&](const char *data, size_t size) {
        if (file->write(data, qint64(size)) != qint64(size)) {
            writeError = true;
            return false;
        }
        digest.Stream(data, size);
        return true;
    };
    int status = 0;
    try {
        status = Client.Perform(request).StatusCode;
    } catch (const EHttpError &) {
        // A file that cannot be written is no cancel: the user is told.
        if (writeError)
            throw writeFailed();
        throw;
    }
    if (status != 200) {
        Failure = statusFailure(status);
        logFailure(Version, Failure.Text);
        return nullptr;
    }
    if (!file->flush())
        throw writeFailed();
    file->MD5 = digest.StreamedHex();
    file->seek(0);
    return file;
}

qint64 THalvexPackageDownloader::headSize(const QString &Url, HttpClient &Client)
{
    // The size is asked, not fetched: a size over the cap is for the caller to refuse by name, not for
    // the client to take as a body too large.
    struct TLiftedCap
    {
        HttpOptions &Options;
        const qint64 Kept = Options.MaxResponseBytes;
        ~TLiftedCap() { Options.MaxResponseBytes = Kept; }
    } lifted{Client.Options()};
    Client.Options().MaxResponseBytes = std::numeric_limits<qint64>::max();
    for (int attempt = 1;; ++attempt) {
        TDownloadFailure failure;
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
            failure = statusFailure(response.StatusCode);
        } catch (const EHttpError &e) {
            if (e.Kind() == THttpErrorKind::Cancelled || e.Kind() == THttpErrorKind::BadUrl)
                throw;
            // Headers over their cap come back the same on every try. Not an EHttpError any more, so
            // it is not taken for a body over the recorded size.
            if (e.Kind() == THttpErrorKind::TooLarge)
                throw EHalvexError(e.Message());
            failure = failureOf(e);
        }
        LogError(QStringLiteral("询问文件大小失败（%1）：%2").arg(failure.Text, Url));
        retryPause(attempt, Client, failure);
    }
}

void THalvexPackageDownloader::retryPause(int Attempt, HttpClient &Client, const TDownloadFailure &Last)
{
    // The last cause is what the user is told: the line ended the same way each time.
    if (Attempt >= kRangeAttempts)
        throw EDownloadFailed(
            {Last.Cause, Last.StatusCode, QStringLiteral("下载多次失败，已放弃：") + Last.Text});
    // 0.5 s, 1 s, 2 s, ... in short steps, so a cancel is seen at once.
    const int pauseMs = int(std::min<qint64>(8000, 500LL << (Attempt - 1)));
    for (int waited = 0; waited < pauseMs && !Client.IsCancelled(); waited += 50)
        QThread::msleep(50);
    if (Client.IsCancelled())
        throw EHttpError(THttpErrorKind::Cancelled, QStringLiteral("下载已取消"));
}

TPackageFailure THalvexPackageDownloader::PackageFailureOf(const TDownloadFailure &Failure)
{
    return Failure.Cause == TDownloadCause::IdleTimeout || Failure.Cause == TDownloadCause::ConnectTimeout
               ? TPackageFailure::TimedOut
               : TPackageFailure::Download;
}

void THalvexPackageDownloader::CancelDownload()
{
    std::scoped_lock lock(FLock);
    if (FClient && !FUncancellable)
        FClient->Cancel();
}

QString THalvexPackageDownloader::SaveToTempFile(const PackageVersion &Version,
                                                 std::unique_ptr<QIODevice> Content)
{
    if (!Content)
        return QString(); // a partial ranged download stays for the next attempt
    const QString temp = OSGetTempFileName(QStringLiteral("~HALVEX"));
    const bool saved = !temp.isEmpty() && SavePackageFile(std::move(Content), temp);
    QFile::remove(GetPartialFilePath(Version)); // fetched whole: never resumed again
    if (!saved) {
        QFile::remove(temp);
        return QString();
    }
    return temp;
}

QString THalvexPackageDownloader::ByteToStr(qint64 Bytes)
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
