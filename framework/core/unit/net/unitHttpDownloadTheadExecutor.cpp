#include "framework/core/unit/net/unitHttpDownloadTheadExecutor.h"

#include "framework/core/unit/net/unitHalvexDownloadResource.h"
#include "framework/core/unit/net/unitHttpClient.h"

#include <QFileInfo>
#include <limits>

namespace {

int clampToInt(qint64 value)
{
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

THalvexHttpDownloadThreadExecutor::THalvexHttpDownloadThreadExecutor(QObject *parent)
    : THalvexCommonThreadExecutor(parent), FIdHTTPClinet(std::make_unique<HttpClient>())
{
    ShowProgress = false;
    OnExecute = [this](QObject *Sender) { OnDownlaod(Sender); };
}

THalvexHttpDownloadThreadExecutor::~THalvexHttpDownloadThreadExecutor()
{
    // The work uses the client and the fields: it ends before they go.
    FIdHTTPClinet->Cancel();
    StopAndWait();
}

void THalvexHttpDownloadThreadExecutor::Terminated()
{
    RequestStop();
    FIdHTTPClinet->Cancel();
}

void THalvexHttpDownloadThreadExecutor::OnDownlaod(QObject *Sender)
{
    Q_UNUSED(Sender);
    FSucceededDownload = false;
    FProgressBarMax = 0;
    FProgressBarWork = 0;
    bool succeeded = false;
    // A Terminated between the two checks keeps its cancel: it sets the stop flag first.
    if (!StopRequested()) {
        FIdHTTPClinet->ResetCancel();
        if (!StopRequested())
            succeeded = Transfer();
    }
    // The hook has the last word however the transfer ended, a stop before it began included.
    if (OnDownLoadExt)
        succeeded = OnDownLoadExt(SaveFileName, DownloadTimeout, succeeded, *FIdHTTPClinet);
    FSucceededDownload = succeeded;
}

bool THalvexHttpDownloadThreadExecutor::Transfer()
{
    HttpClient &client = *FIdHTTPClinet;
    THalvexDownloadResourceHelper::PrepareClient(client, DownloadTimeout);
    bool begun = false;
    // Progress is posted to this executor in the main thread (dropped if it is gone by then).
    const auto begin = [&](qint64 expected) {
        begun = true;
        FProgressBarMax = expected;
        QMetaObject::invokeMethod(
            this, [this] { SysProgressBarBegin(); }, Qt::QueuedConnection);
    };
    client.SetProgress([&](qint64 received, qint64 expected, qint64, qint64) {
        if (StopRequested())
            return false;
        if (!begun && (expected > 0 || received > 0))
            begin(expected);
        if (begun && received != FProgressBarWork.load()) {
            FProgressBarWork = received;
            QMetaObject::invokeMethod(
                this, [this] { SysProgressBarWork(); }, Qt::QueuedConnection);
        }
        return true;
    });
    const bool succeeded = THalvexDownloadResourceHelper::DownloadToFile(client, DownloadURL, SaveFileName) &&
                           QFileInfo(SaveFileName).isFile();
    client.SetProgress({});
    // An empty file reports no byte, yet its transfer began and ended like any other.
    if (!begun && succeeded)
        begin(0);
    if (begun)
        QMetaObject::invokeMethod(
            this,
            [this, succeeded] {
                EndBusyRange(succeeded);
                SysProgressBarEnd();
            },
            Qt::QueuedConnection);
    return succeeded;
}

void THalvexHttpDownloadThreadExecutor::SysProgressBarBegin()
{
    if (!HttpDowloadProgressBar)
        return;
    HttpDowloadProgressBar->setVisible(true);
    HttpDowloadProgressBar->setMaximum(clampToInt(FProgressBarMax.load()));
    HttpDowloadProgressBar->setValue(0);
}

void THalvexHttpDownloadThreadExecutor::SysProgressBarWork()
{
    if (HttpDowloadProgressBar)
        HttpDowloadProgressBar->setValue(clampToInt(FProgressBarWork.load()));
}

void THalvexHttpDownloadThreadExecutor::EndBusyRange(bool Complete)
{
    // A transfer of no known size leaves the range empty, which the bar draws as busy for ever: it
    // ends full when the file came whole, else empty.
    if (!HttpDowloadProgressBar || HttpDowloadProgressBar->maximum() > HttpDowloadProgressBar->minimum())
        return;
    HttpDowloadProgressBar->setRange(0, 1);
    HttpDowloadProgressBar->setValue(Complete ? 1 : 0);
}

void THalvexHttpDownloadThreadExecutor::SysProgressBarEnd()
{
    if (HttpDowloadProgressBar)
        HttpDowloadProgressBar->setVisible(!HiderogressBarOnComplete);
}
