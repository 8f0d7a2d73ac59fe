#include "update/unitHalvexPackageDownloader.h"

#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitMD5Digest.h"
#include "framework/core/unit/system/unitSystem.h"
#include "update/unitHalvexPackageDownloaderParts.h"
#include "update/unitHalvexUpdatePorts.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <memory>

using namespace halvex::download;

namespace {

const char kPartialSuffix[] = ".tmphalvex";

// A ranged download's partial file.
class THashedPartialFile : public QFile, public THashedContent
{
public:
    using QFile::QFile;
};

// Bytes From..From+Length of the file moved to its start (the new content), hashed on the way.
void moveToStart(QFile &File, qint64 From, qint64 Length, TMD5Digest &Digest)
{
    char block[1 << 16];
    for (qint64 moved = 0; moved < Length;) {
        File.seek(From + moved);
        const qint64 got = File.read(block, std::min<qint64>(sizeof block, Length - moved));
        if (got <= 0)
            throw EHalvexError(QStringLiteral("无法读取文件：") + File.fileName());
        File.seek(moved);
        if (File.write(block, got) != got)
            throw EHalvexError(QStringLiteral("无法写入文件：") + File.fileName());
        Digest.Update(block, size_t(got));
        moved += got;
    }
}

// Bytes From..From+Length of the file added to the digest.
void hashFilePart(QFile &File, qint64 From, qint64 Length, TMD5Digest &Digest)
{
    char block[1 << 16];
    File.seek(From);
    for (qint64 done = 0; done < Length;) {
        const qint64 got = File.read(block, std::min<qint64>(sizeof block, Length - done));
        if (got <= 0)
            throw EHalvexError(QStringLiteral("无法读取文件：") + File.fileName());
        Digest.Update(block, size_t(got));
        done += got;
    }
}

// The partial file of a ranged download, opened; Done is what an earlier run fetched. More than the
// whole is no resume but a stale file, which starts over.
std::unique_ptr<THashedPartialFile> openPartial(const QString &Path, qint64 Total, qint64 &Done)
{
    auto partial = std::make_unique<THashedPartialFile>(Path);
    if (!partial->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw EHalvexError(QStringLiteral("无法创建文件：") + Path);
    Done = partial->size();
    if (Done > Total) {
        partial->resize(0);
        Done = 0;
    }
    return partial;
}

// "bytes a-b/total" of a 206 answer: only the slice that starts where the file ends, of a file of the
// size asked about, is kept.
bool rangeStartsAt(const HttpResponse &Response, qint64 Done, qint64 Total)
{
    const QByteArray range = Response.Header("Content-Range").trimmed();
    const qsizetype dash = range.indexOf('-');
    bool ok = range.startsWith("bytes ") && dash > 6;
    const qint64 first = ok ? range.mid(6, dash - 6).trimmed().toLongLong(&ok) : -1;
    const QByteArray size = range.mid(range.indexOf('/') + 1).trimmed();
    return ok && first == Done && (range.indexOf('/') < 0 || size == "*" || size.toLongLong() == Total);
}

// The whole file, Written bytes after the Kept ones, becomes the file's content, hashed anew.
void takeWhole(QFile &Partial, qint64 Kept, qint64 Written, TMD5Digest &Digest)
{
    Digest = TMD5Digest();
    if (Kept > 0)
        moveToStart(Partial, Kept, Written, Digest);
    else
        hashFilePart(Partial, 0, Written, Digest);
    if (!Partial.resize(Written))
        throw EHalvexError(QStringLiteral("无法写入文件：") + Partial.fileName());
}

EHalvexError partialWriteFailed(const QString &Path)
{
    return EHalvexError(QStringLiteral("无法写入文件：") + Path);
}

// One range request and what came of it.
struct TRangeReply
{
    HttpResponse Response;
    TDownloadFailure Failure;
    std::exception_ptr Stop; // an error no retry mends: raised once the file is settled
    qint64 Written = 0;      // bytes written into the file after Done
    bool Complete() const { return Failure.Cause == TDownloadCause::None; }
};

// Chunk bytes from Done on asked for. Each answer goes straight into the file after what is kept; one
// that is not taken is cut off again and never reaches the digest.
TRangeReply requestRange(const QString &Url, HttpClient &Client, THashedPartialFile &Partial,
                         TQueuedDigest &Digest, qint64 Done, qint64 Chunk)
{
    TRangeReply reply;
    bool writeError = false;
    Partial.seek(Done);
    HttpRequest request = HttpRequest::Get(Url);
    request.RangeFrom = Done;
    request.RangeTo = Done + Chunk - 1;
    request.BodySink = [&](const char *data, size_t size) {
        if (Partial.write(data, qint64(size)) != qint64(size)) {
            writeError = true;
            return false;
        }
        Digest.Add(data, size);
        reply.Written += qint64(size);
        return true;
    };
    try {
        Client.Perform(request, reply.Response);
    } catch (const EHttpError &e) {
        if (writeError) {
            Partial.resize(Done);
            throw partialWriteFailed(Partial.fileName());
        }
        reply.Failure = failureOf(e);
        if (e.Kind() == THttpErrorKind::Cancelled || e.Kind() == THttpErrorKind::BadUrl ||
            e.Kind() == THttpErrorKind::TooLarge)
            reply.Stop = std::current_exception();
    }
    return reply;
}

enum class TRangeTaken
{
    Slice,  // appended at Done
    Whole,  // the whole file, in place of what was there
    Nothing // cut off again
};

// What of a reply the file keeps; Done moves past it.
TRangeTaken keepReply(THashedPartialFile &Partial, TQueuedDigest &Digest, const TRangeReply &Reply,
                      qint64 Total, qint64 &Done)
{
    const bool complete = Reply.Complete();
    // A slice cut off midway is kept as well: its bytes are the file's from Done on, so the next
    // request (of this run, a retry or the next start) asks from where it stopped.
    if (Reply.Response.StatusCode == 206 && Reply.Written > 0 && rangeStartsAt(Reply.Response, Done, Total) &&
        (complete || Reply.Failure.Cause != TDownloadCause::Other)) {
        if (Digest.RangeTooLong()) {
            Digest.Drop();
            hashFilePart(Partial, Done, Reply.Written, Digest.Settled());
        } else {
            Digest.Take();
        }
        Done += Reply.Written;
        return TRangeTaken::Slice;
    }
    if (complete && Reply.Response.StatusCode == 200 && Reply.Written > 0) {
        // The server ignored the range and sent the whole file: it replaces what was there.
        Digest.Drop();
        takeWhole(Partial, Done, Reply.Written, Digest.Settled());
        Done = Reply.Written;
        return TRangeTaken::Whole;
    }
    Digest.Drop();
    if (!Partial.resize(Done))
        throw partialWriteFailed(Partial.fileName());
    return TRangeTaken::Nothing;
}

// Why a try that did not bring its whole range failed.
TDownloadFailure failureOfTry(const TRangeReply &Reply)
{
    if (!Reply.Complete())
        return Reply.Failure;
    return Reply.Response.IsSuccess()
               ? TDownloadFailure{TDownloadCause::Other, 0,
                                  QStringLiteral("服务器给出的分段与请求的不符（HTTP %1）")
                                      .arg(Reply.Response.StatusCode)}
               : statusFailure(Reply.Response.StatusCode);
}

} // namespace

QString THalvexPackageDownloader::GetPartialFilePath(const PackageVersion &Version) const
{
    if (!IsSafeFileName(Version.packageName))
        return QString();
    return UpdateFolder() + QString::number(Version.versionId) + '_' + Version.packageName +
           QLatin1String(kPartialSuffix);
}

std::unique_ptr<QIODevice> THalvexPackageDownloader::GetPackageContentByRanges(const PackageVersion &Version,
                                                                               HttpClient &Client,
                                                                               qint64 Chunk, qint64 Total,
                                                                               qint64 &Done)
{
    const QString partialPath = GetPartialFilePath(Version);
    if (partialPath.isEmpty())
        throw EHalvexError(QStringLiteral("升级包名称不合法：") + Version.packageName);
    std::unique_ptr<THashedPartialFile> partial = openPartial(partialPath, Total, Done);
    // The kept part is read once; everything fetched now is hashed as it arrives.
    TQueuedDigest digest{size_t(Chunk)};
    if (Done > 0)
        hashFilePart(*partial, 0, Done, digest.Settled());
    int failures = 0;
    while (Done < Total) {
        const TRangeReply reply = requestRange(Version.fileUrl, Client, *partial, digest, Done, Chunk);
        const TRangeTaken taken = keepReply(*partial, digest, reply, Total, Done);
        if (taken == TRangeTaken::Whole)
            break;
        if (reply.Stop)
            std::rethrow_exception(reply.Stop);
        const bool kept = taken == TRangeTaken::Slice;
        if (reply.Complete() && kept) {
            failures = 0;
            continue;
        }
        failures =
            failedRangeTry(Version, Client, failureOfTry(reply), kept ? reply.Written : 0, Done, failures);
    }
    partial->MD5 = digest.Settled().Hex();
    partial->seek(0);
    return partial;
}

int THalvexPackageDownloader::failedRangeTry(const PackageVersion &Version, HttpClient &Client,
                                             const TDownloadFailure &Failure, qint64 Kept, qint64 Done,
                                             int Failures)
{
    LogError(
        QStringLiteral("分段下载失败（%1）：%2").arg(Failure.Text, Version.fileUrl) +
        (Kept > 0 ? QStringLiteral("；收到的%1字节已保留，从第%2字节继续").arg(Kept).arg(Done) : QString()));
    // Only tries that bring nothing count towards giving up: a line that keeps breaking but keeps
    // bringing bytes ends with the whole file.
    const int failures = Kept > 0 ? 1 : Failures + 1;
    notify([failures](IHalvexUpdateObserver &o) { o.DownloadRetry(failures); });
    retryPause(failures, Client, Failure);
    return failures;
}
