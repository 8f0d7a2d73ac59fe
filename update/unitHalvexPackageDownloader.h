#pragma once

// Fetches package files: through the update service (downloadMode 0) or over HTTP(S)
// (downloadMode 1), in one GET or, for the loader's variant, in ranges appended to a partial file
// that a later attempt resumes. Retries with growing pauses, the services' idle limit and cancel;
// the progress goes to the engine's observer. Digests are checked here, before anything is kept.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdatePorts.h"
#include "update/unitHalvexUpdateType.h"

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class HttpClient;

// Why a package download brought no content. The transport's causes say which side ended the
// transfer; everything else (a refused size, an unwritable file, a bad name or mode) is Other, and
// the text says which.
enum class TDownloadCause
{
    None,
    IdleTimeout,    // no data for the idle limit: this side ended the transfer
    ConnectTimeout, // no connection within the connect limit: this side gave up
    Refused,        // the server refused the connection
    ServerClosed,   // the server closed the connection before the content was complete
    HttpStatus,     // the server answered with an error status (StatusCode)
    NoContent,      // the update service answered without the package's content
    Cancelled,      // the user stopped the download
    Other
};

struct TDownloadFailure
{
    TDownloadCause Cause = TDownloadCause::None;
    int StatusCode = 0;
    QString Text; // the cause as the log line names it
};

class HALVEX_UPDATE_EXPORT THalvexPackageDownloader
{
public:
    THalvexPackageDownloader(THalvexUpdateNotifier &Notifier, TVariantSource Variant);
    THalvexPackageDownloader(const THalvexPackageDownloader &) = delete;
    THalvexPackageDownloader &operator=(const THalvexPackageDownloader &) = delete;

    // The package file, positioned at its start, or null (failures are logged and shown; Failure,
    // when given, receives the cause).
    std::unique_ptr<QIODevice> GetPackageContent(const PackageVersion &Version,
                                                 TDownloadFailure *Failure = nullptr);
    // Raise on a failed transfer; null for an answer without content (logged; Failure says why).
    std::unique_ptr<QIODevice> GetPackageContentViaWS(const PackageVersion &Version,
                                                      TDownloadFailure *Failure = nullptr);
    std::unique_ptr<QIODevice> GetPackageContentViaHTTP(const PackageVersion &Version,
                                                        TDownloadFailure *Failure = nullptr);
    // The package failure the user is told for a transport's cause (a silence or a connect time-out is
    // a network time-out, anything else a download error).
    static TPackageFailure PackageFailureOf(const TDownloadFailure &Failure);
    // Content (freed) saved to a new "~HALVEX" temporary file, which is returned; empty when there
    // is no content or it cannot be saved. Once content was had, the version's partial file goes.
    QString SaveToTempFile(const PackageVersion &Version, std::unique_ptr<QIODevice> Content);
    // The summary shown while the package downloads, and whether it may be cancelled.
    void BeginPackage(const PackageVersion &Version);

    // Stops the current download unless the package is marked uncancellable.
    void CancelDownload();

    bool CheckPackageFile(const QString &MD5, const QString &FileName) const;
    bool CheckPackageStream(const QString &MD5, QIODevice &Stream) const;
    // Writes the stream to FileName (replacing it) and frees the stream.
    bool SavePackageFile(std::unique_ptr<QIODevice> Stream, const QString &FileName) const;
    // "<root>update/<versionId>_<packageName>_<fileName>"; empty when a name is no safe file name.
    QString GetPackageFileLocalPath(const PackageVersion &Version) const;
    // "<root>update/<versionId>_<packageName>.tmphalvex": a ranged download in progress, resumed by
    // the next attempt and removed once the file was checked. Empty for an unsafe name.
    QString GetPartialFilePath(const PackageVersion &Version) const;

    // While one lives, the downloads of this thread tell the observer nothing (no progress, no
    // retries, no error line): report templates are no packages the status window shows.
    class HALVEX_UPDATE_EXPORT TUnshownDownloads
    {
    public:
        TUnshownDownloads();
        ~TUnshownDownloads();
        TUnshownDownloads(const TUnshownDownloads &) = delete;
        TUnshownDownloads &operator=(const TUnshownDownloads &) = delete;

    private:
        bool FPrevious;
    };

    // "已下载：" + received + "/" + size, in the units of ByteToStr.
    static QString DownloadedText(qint64 Received, qint64 Total);
    // "1.5MB", "0KB".
    static QString ByteToStr(qint64 Bytes);

private:
    // Where an HTTP download stands, for its progress calls.
    struct TProgress
    {
        qint64 Chunk = 0; // bytes per ranged GET, 0 for one plain GET
        qint64 Base = 0;  // bytes kept before the transfer under way
        int LastPercent = -1;
        bool Begun = false;
        bool Fetching = false; // not during the HEAD request
    };
    // The HTTP client's work events: a transfer begins (its size known), bytes arrive (the percent
    // reported when it changes), the transfer ends.
    void idhttp_beginwork(TProgress &Progress, qint64 Received, qint64 Expected);
    void idhttp_onwork(TProgress &Progress, qint64 Received);
    void idhttp_endwork();
    void notify(const std::function<void(IHalvexUpdateObserver &)> &Call);
    std::unique_ptr<QIODevice> httpGet(const PackageVersion &Version, HttpClient &Client,
                                       TDownloadFailure &Failure);
    // One GET into a temporary file in the update folder, hashed as it is written.
    std::unique_ptr<QIODevice> plainGet(const PackageVersion &Version, HttpClient &Client,
                                        TDownloadFailure &Failure);
    // The size a HEAD request gives, -1 when none (bounded retries).
    qint64 headSize(const QString &Url, HttpClient &Client);
    // GETs of Chunk bytes from Done on, each appended only when its 206 starts at Done (also the part
    // of one cut off midway); a 200 replaces the file. Retries with growing pauses, bounded when
    // nothing arrives.
    std::unique_ptr<QIODevice> GetPackageContentByRanges(const PackageVersion &Version, HttpClient &Client,
                                                         qint64 Chunk, qint64 Total, qint64 &Done);
    // Waits before the next try; raises with the last cause once the tries in a row are used up.
    static void retryPause(int Attempt, HttpClient &Client, const TDownloadFailure &Last);
    // A range try that did not bring its whole range: logged (with the Kept bytes of a slice cut off
    // midway), counted and paused for. Returns the new count of failed tries in a row, which restarts
    // at 1 after a try that kept bytes.
    int failedRangeTry(const PackageVersion &Version, HttpClient &Client, const TDownloadFailure &Failure,
                       qint64 Kept, qint64 Done, int Failures);
    // One log line naming the package; the error box and the status line as well.
    void logFailure(const PackageVersion &Version, const QString &Cause);
    void reportDownloadError(const PackageVersion &Version, const QString &Message,
                             const TDownloadFailure &Failure);

    THalvexUpdateNotifier &FNotifier;
    TVariantSource FVariant;
    mutable std::mutex FLock; // guards the fields below
    HttpClient *FClient = nullptr;
    bool FUncancellable = false;
    QString FSummary;
    qint64 FDownloadSize = 0;
};
