#pragma once

#include "HalvexCoreExport.h"

#include <QByteArray>
#include <QString>
#include <optional>

class HttpClient;

// Downloads over HTTP through the configured proxy.
//
// - Only a 200 answer counts; any other status yields nothing and writes nothing.
// - A file download goes to a temporary name beside the target and replaces the target only when
//   it is complete: a failed or cancelled download leaves the previous file as it was.
// - Timeout (ms) bounds the connect and how long a transfer may go without data; there is no limit
//   on the whole transfer, so a slow large download is not cut short (only the HTTP client's floor,
//   1 KB a second over a minute, applies).
class HALVEX_CORE_EXPORT THalvexDownloadResourceHelper
{
public:
    // The bytes of URL, or nothing (for any failure; never raises).
    static std::optional<QByteArray> DownLoadFileStreamByHttp(const QString &URL, int Timeout);
    // URL saved to FileName; true when it was saved.
    static bool DownLoadFileToDiskByHttp(const QString &URL, const QString &FileName, int Timeout);

    // Sets a client up for downloads: the proxy settings, Timeout as above, the size cap of files.
    static void PrepareClient(HttpClient &Client, int Timeout);
    // The file download with a client already set up (its progress function and Cancel apply).
    static bool DownloadToFile(HttpClient &Client, const QString &URL, const QString &FileName);
};
