/*
 * Fetches a URL over HTTP either into memory or into a file, with one shared client setup step.
 * PrepareClient applies the global proxy (when one exists), the time-outs and the file size cap.
 * The in-memory path then puts the cap back to the client's default reply limit, while the file
 * path streams the body through a sink into a QSaveFile. Both paths report failures through one
 * logging helper and return nullopt or false instead of raising.
 */
#include "framework/core/unit/net/unitHalvexDownloadResource.h"

#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "platform/PlatformLog.h"

#include <QSaveFile>

namespace {

// Files may be larger than a service reply, but not without bound.
constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

// Only HttpBaseAddress(URL) goes into the log, not the URL as given.
void logDownloadFailure(const QString &URL, const QString &why)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Warning, "download of " +
                                                                          HttpBaseAddress(URL).toStdString() +
                                                                          " failed: " + why.toStdString());
}

} // namespace

void THalvexDownloadResourceHelper::PrepareClient(HttpClient &Client, int Timeout)
{
    // Without a global proxy object the client keeps its own proxy settings.
    if (HalvexProxy)
        HalvexProxy->SetHTTPClientProxy(Client);
    HttpOptions &options = Client.Options();
    // A Timeout of zero or less falls back to the default connect time-out of a fresh HttpOptions.
    // For example, Timeout 30000 gives a 30 s connect limit and a 30 s limit on silence.
    const int timeout = Timeout > 0 ? Timeout : HttpOptions().ConnectTimeoutMs;
    options.ConnectTimeoutMs = timeout;
    // A read time-out: the longest time without data; a slow download that keeps coming is left to the
    // client's floor.
    options.TimeoutMs = 0;
    options.IdleTimeoutMs = timeout;
    options.MaxResponseBytes = kMaxDownloadBytes;
}

std::optional<QByteArray> THalvexDownloadResourceHelper::DownLoadFileStreamByHttp(const QString &URL,
                                                                                  int Timeout)
{
    try {
        HttpClient client;
        PrepareClient(client, Timeout);
        // In memory: the reply cap of the client's defaults, not the cap of files.
        client.Options().MaxResponseBytes = HttpOptions().MaxResponseBytes;
        HttpResponse response = client.Get(URL);
        // Any status other than 200 counts as failure, including redirects and other 2xx codes;
        // the body is then dropped.
        if (response.StatusCode == 200)
            return std::move(response.Body);
        logDownloadFailure(URL, QStringLiteral("status %1").arg(response.StatusCode));
    } catch (const std::exception &e) {
        logDownloadFailure(URL, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

bool THalvexDownloadResourceHelper::DownLoadFileToDiskByHttp(const QString &URL, const QString &FileName,
                                                             int Timeout)
{
    HttpClient client;
    PrepareClient(client, Timeout);
    return DownloadToFile(client, URL, FileName);
}

bool THalvexDownloadResourceHelper::DownloadToFile(HttpClient &Client, const QString &URL,
                                                   const QString &FileName)
{
    // QSaveFile writes a temporary file beside the target; without commit it is removed.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        logDownloadFailure(URL, QStringLiteral("cannot write %1: %2").arg(FileName, file.errorString()));
        return false;
    }
    HttpRequest request = HttpRequest::Get(URL);
    // Answers false on a short write, so a full disk is reported back to the client rather than
    // ignored.
    request.BodySink = [&file](const char *data, size_t size) {
        return file.write(data, qint64(size)) == qint64(size);
    };
    try {
        const HttpResponse response = Client.Perform(request);
        if (response.StatusCode != 200) {
            logDownloadFailure(URL, QStringLiteral("status %1").arg(response.StatusCode));
            // Discarding here means the later commit is never reached and the target file stays as
            // it was.
            file.cancelWriting();
            return false;
        }
    } catch (const std::exception &e) {
        logDownloadFailure(URL, QString::fromUtf8(e.what()));
        file.cancelWriting();
        return false;
    }
    // Only a successful commit puts the temporary file in place of FileName.
    if (!file.commit()) {
        logDownloadFailure(URL, QStringLiteral("cannot write %1: %2").arg(FileName, file.errorString()));
        return false;
    }
    return true;
}
