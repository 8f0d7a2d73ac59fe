/*
 * Tests HTTP downloads against a local fake server: the helper's two blocking calls, to disk and
 * to memory, and the threaded executor. The executor drives a QProgressBar on the main thread,
 * asks an optional hook for the final verdict and signals completion. The fixture serves a 300 KiB
 * file and a 404 reply. Raw socket servers that stall mid-body are used to test cancelling,
 * destroying the executor mid-transfer and timing out. Throughout, only a complete 200 answer may
 * leave a file under the target name, and no temporary file may remain.
 */
#include "framework/core/unit/net/unitHalvexDownloadResource.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/net/unitHttpDownloadTheadExecutor.h"
#include "support/FakePlatformServer.h"
#include "support/LoopbackServers.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QProgressBar>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

#include <sys/socket.h>

namespace fs = std::filesystem;
using namespace halvex::test;

namespace {

// That is 307200 bytes; the bar's maximum and final value must equal this size.
const std::string kBody(300 * 1024, 'z');

class Download : public ::testing::Test
{
protected:
    // The replies are registered on a server that is a fixture member, so each test starts with
    // these two paths only.
    void SetUp() override
    {
        FakeHttpReply file;
        file.body = kBody;
        server.serve("/file.bin", file);
        FakeHttpReply missing;
        missing.status = 404;
        missing.body = "not here";
        server.serve("/missing.bin", missing);
    }
    QString url(const std::string &path) const { return QString::fromStdString(server.baseUrl() + path); }
    // Targets live in the test's temporary directory, so a leftover or temporary file shows up in
    // a directory listing.
    QString target(const std::string &name = "got.bin") const
    {
        return QString::fromStdString((dir.path() / name).string());
    }
    // Runs the executor and waits for its completion in the main thread.
    void runToEnd(THalvexHttpDownloadThreadExecutor &executor)
    {
        // OnCompleted sets the flag, and processUntil pumps the event loop so a completion
        // delivered to the main thread can arrive; the assertion fails if it never does.
        bool completed = false;
        executor.OnCompleted = [&](QObject *) { completed = true; };
        executor.Execute();
        ASSERT_TRUE(processUntil([&] { return completed; }));
    }
    FakePlatformServer server;
    TempDir dir;
};

// Sends a reply head promising a megabyte, then `sent` bytes, then nothing until the client goes.
std::unique_ptr<RawSocketServer> makeStallingServer(size_t sent)
{
    // Reads the request head and promises 1,000,000 bytes but sends only `sent`. It then blocks
    // reading until the client closes, so the reply never finishes by itself.
    return std::make_unique<RawSocketServer>([sent](int fd) {
        readHead(fd);
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(sent, 'p'));
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {
        }
    });
}

} // namespace

TEST_F(Download, OnlyACompleteOkAnswerReachesTheFile)
{
    struct Case
    {
        const char *name;
        std::string path;
        bool saved;
    };
    const Case cases[] = {
        {"200 saved", "/file.bin", true},
        {"404 writes nothing", "/missing.bin", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file is removed so each case checks only its own outcome; both calls
        // use a 5000 ms time-out.
        fs::remove(dir.path() / "got.bin");
        EXPECT_EQ(THalvexDownloadResourceHelper::DownLoadFileToDiskByHttp(url(c.path), target(), 5000),
                  c.saved);
        EXPECT_EQ(fs::exists(dir.path() / "got.bin"), c.saved);
        const auto bytes = THalvexDownloadResourceHelper::DownLoadFileStreamByHttp(url(c.path), 5000);
        EXPECT_EQ(bytes.has_value(), c.saved);
        if (c.saved) {
            EXPECT_EQ(readFile(dir.path() / "got.bin"), kBody);
            EXPECT_EQ(bytes->toStdString(), kBody);
        }
    }
    // A failed download leaves an earlier file as it was, and no temporary file beside it.
    writeFile(dir.path() / "got.bin", "earlier");
    EXPECT_FALSE(
        THalvexDownloadResourceHelper::DownLoadFileToDiskByHttp(url("/missing.bin"), target(), 5000));
    EXPECT_EQ(readFile(dir.path() / "got.bin"), "earlier");
    // Exactly one entry remains, the earlier file, which proves no temporary copy was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Download, ExecutorShowsProgressOnTheMainThreadAndTheHookDecides)
{
    // The test runs twice. With hide false the bar must end visible, and with hide true it must
    // end hidden, hence the check isVisible() != hide.
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hide on complete" : "bar stays");
        QProgressBar bar;
        bool offMainThread = false;
        // Any value change made from a thread other than the application's main thread sets
        // offMainThread.
        QObject::connect(&bar, &QProgressBar::valueChanged,
                         [&] { offMainThread |= QThread::currentThread() != qApp->thread(); });
        THalvexHttpDownloadThreadExecutor executor;
        executor.HttpDowloadProgressBar = &bar;
        executor.HiderogressBarOnComplete = hide;
        executor.DownloadURL = url("/file.bin");
        executor.SaveFileName = target();
        runToEnd(executor);
        EXPECT_TRUE(executor.SucceededDownload());
        EXPECT_EQ(readFile(dir.path() / "got.bin"), kBody);
        // The end is posted after the last step: both have arrived once completion has.
        ASSERT_TRUE(
            processUntil([&] { return bar.isVisible() != hide && bar.value() == int(kBody.size()); }));
        EXPECT_EQ(bar.maximum(), int(kBody.size()));
        EXPECT_FALSE(offMainThread);
    }

    THalvexHttpDownloadThreadExecutor vetoed; // and without a progress bar
    QString hookFile;
    bool hookSawSuccess = false;
    // Without a hook setting, the hook sees a 30000 ms time-out. Returning false turns a
    // successful transfer into a failed download.
    vetoed.OnDownLoadExt = [&](const QString &file, int timeout, bool succeeded, HttpClient &) {
        hookFile = file;
        hookSawSuccess = succeeded && timeout == 30000;
        return false;
    };
    vetoed.DownloadURL = url("/file.bin");
    vetoed.SaveFileName = target("vetoed.bin");
    runToEnd(vetoed);
    EXPECT_TRUE(hookSawSuccess);
    EXPECT_EQ(hookFile, target("vetoed.bin"));
    EXPECT_FALSE(vetoed.SucceededDownload());
}

TEST_F(Download, AnEmptyFileShowsItsProgressAndAStoppedDownloadStillAsksTheHook)
{
    server.serve("/empty.bin", FakeHttpReply{});
    QProgressBar bar;
    // A maximum of 7 is set beforehand. An empty body must still leave a non-empty range with the
    // value at its maximum.
    bar.setMaximum(7);
    THalvexHttpDownloadThreadExecutor executor;
    executor.HttpDowloadProgressBar = &bar;
    executor.DownloadURL = url("/empty.bin");
    executor.SaveFileName = target("empty.bin");
    runToEnd(executor);
    EXPECT_TRUE(executor.SucceededDownload());
    EXPECT_EQ(fs::file_size(dir.path() / "empty.bin"), 0u);
    ASSERT_TRUE(processUntil([&] { return bar.isVisible(); }))
        << "the transfer's begin and end reach the bar";
    // An empty range would be drawn as busy for ever: the bar ends full.
    EXPECT_GT(bar.maximum(), bar.minimum());
    EXPECT_EQ(bar.value(), bar.maximum());

    // Stopped before the work looked at the address: no transfer, but the hook has its say.
    THalvexHttpDownloadThreadExecutor stopped;
    std::optional<bool> hookSaw;
    stopped.OnDownLoadExt = [&](const QString &, int, bool succeeded, HttpClient &) {
        hookSaw = succeeded;
        return true;
    };
    stopped.DownloadURL = url("/file.bin");
    stopped.SaveFileName = target("stopped.bin");
    // Terminated is called before OnDownlaod runs directly on this thread with no sender. The hook
    // sees false and returns true, SucceededDownload then reports true, and no file is written.
    stopped.Terminated();
    stopped.OnDownlaod(nullptr);
    EXPECT_EQ(hookSaw, std::optional<bool>(false));
    EXPECT_TRUE(stopped.SucceededDownload());
    EXPECT_FALSE(fs::exists(dir.path() / "stopped.bin"));
}

TEST_F(Download, CancelledOrStalledDownloadsLeaveNoFile)
{
    // The server sends 1000 of a promised 1,000,000 bytes. Waiting for the bar to read 1000 shows
    // the transfer is under way before it is stopped.
    auto stalling = makeStallingServer(1000);
    const QString stalled = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(stalling->port());
    {
        QProgressBar bar;
        THalvexHttpDownloadThreadExecutor executor;
        executor.HttpDowloadProgressBar = &bar;
        executor.DownloadURL = stalled;
        executor.SaveFileName = target();
        bool completed = false;
        executor.OnCompleted = [&](QObject *) { completed = true; };
        executor.Execute();
        ASSERT_TRUE(processUntil([&] { return bar.value() == 1000; }));
        executor.Terminated();
        ASSERT_TRUE(processUntil([&] { return completed; }));
        EXPECT_FALSE(executor.SucceededDownload());
        // The bar's maximum comes from the promised Content-Length, not from the bytes received.
        EXPECT_EQ(bar.maximum(), 1000000);
    }
    {
        // Destroyed in the middle: the download is cancelled and waited for.
        QProgressBar bar;
        auto executor = std::make_unique<THalvexHttpDownloadThreadExecutor>();
        executor->HttpDowloadProgressBar = &bar;
        executor->DownloadURL = stalled;
        executor->SaveFileName = target();
        executor->Execute();
        ASSERT_TRUE(processUntil([&] { return bar.value() == 1000; }));
        // Destroying the executor while the transfer is blocked must return; that return is the
        // whole check here.
        executor.reset();
    }
    {
        // Nothing arrives for longer than the time-out: the transfer fails by itself.
        auto silent = makeStallingServer(0);
        THalvexHttpDownloadThreadExecutor executor;
        // With a 1000 ms time-out and a server that sends no body, the transfer fails, but
        // completion is still signalled.
        executor.DownloadTimeout = 1000;
        executor.DownloadURL = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(silent->port());
        executor.SaveFileName = target();
        runToEnd(executor);
        EXPECT_FALSE(executor.SucceededDownload());
    }
    // All three stopped transfers together must leave the directory empty.
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no file under the final name and no temporary file";
}
