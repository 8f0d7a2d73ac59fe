#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"

#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class HttpClient;

// The hook after a download (in the worker): (FileName, Timeout, Succeeded, Client) -> the result
// that SucceededDownload takes.
using TOnDownLoadExt =
    std::function<bool(const QString &FileName, int Timeout, bool Succeeded, HttpClient &Client)>;

// One download on a worker thread (the base executor's Execute; OnCompleted in the main thread
// afterwards), with an optional progress bar that only the main thread touches. The file goes to a
// temporary name and replaces SaveFileName only when complete (THalvexDownloadResourceHelper).
// Destroying the executor cancels a running download and waits for it.
class HALVEX_CORE_EXPORT THalvexHttpDownloadThreadExecutor : public THalvexCommonThreadExecutor
{
    Q_OBJECT
public:
    explicit THalvexHttpDownloadThreadExecutor(QObject *parent = nullptr);
    ~THalvexHttpDownloadThreadExecutor() override;

    // Set before Execute; the worker reads them while it runs.
    QPointer<QProgressBar> HttpDowloadProgressBar;
    QString DownloadURL;
    int DownloadTimeout = 30000; // ms the connect and a stalled transfer may take
    bool HiderogressBarOnComplete = false;
    QString SaveFileName;
    TOnDownLoadExt OnDownLoadExt;

    // The result of the last download (read it in OnCompleted).
    bool SucceededDownload() const { return FSucceededDownload.load(); }
    // Ends a running download at its next transfer event (and at once when it waits for bytes).
    void Terminated();

    // The work, in the worker thread.
    void OnDownlaod(QObject *Sender);

private:
    // The download with its progress events; true when the file was saved.
    bool Transfer();
    void SysProgressBarBegin();
    void SysProgressBarWork();
    void SysProgressBarEnd();
    void EndBusyRange(bool Complete);

    std::unique_ptr<HttpClient> FIdHTTPClinet;
    std::atomic<qint64> FProgressBarMax{0};
    std::atomic<qint64> FProgressBarWork{0};
    std::atomic<bool> FSucceededDownload{false};
};
