// The loader's ranged download through the update engine: the ranges asked for, resuming from the
// partial file, and servers that ignore ranges, drop a connection or answer the wrong slice.
#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/system/unitSystem.h"
#include "loader/unitHalvexLoaderEngineVariant.h"
#include "support/FakePlatformServer.h"
#include "support/LoopbackServers.h"
#include "support/TestDatabase.h"
#include "update/unitHalvexUpdateType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>

namespace fs = std::filesystem;
using namespace halvex::test;

namespace {

std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class RangedDownload : public ::testing::Test
{
protected:
    void SetUp() override { previous = HalvexUpdateEngine->SetVariant(&variant); }
    void TearDown() override
    {
        HalvexUpdateEngine->SetVariant(previous);
        // A case may shorten the idle limit; the services' own one comes back.
        SetServiceReadTimeoutMs(readTimeout);
    }

    PackageVersion versionOf(const std::string &url) const
    {
        PackageVersion v;
        v.versionId = 7;
        v.packageName = QStringLiteral("core");
        v.fileName = QStringLiteral("core.zip");
        v.downloadMode = 1;
        v.fileUrl = QString::fromStdString(url);
        v.fileMD5 = EncryptWithMD5(QByteArray::fromStdString(bytes));
        return v;
    }
    void serveFile(FakePlatformServer &server) const
    {
        FakeHttpReply file;
        file.body = bytes;
        server.serve("/files/core.zip", file);
    }
    fs::path saved(const PackageVersion &v) const
    {
        return HalvexUpdateEngine->GetPackageFileLocalPath(v).toStdString();
    }
    fs::path partial(const PackageVersion &v) const
    {
        return HalvexUpdateEngine->GetPartialFilePath(v).toStdString();
    }

    TestDatabase db;
    THalvexLoaderEngineVariant variant;
    THalvexUpdateEngineVariant *previous = nullptr;
    const std::string bytes = patternBytes(500000);
    const int readTimeout = ServiceReadTimeoutMs();
};

std::vector<std::string> rangesAsked(const FakePlatformServer &server)
{
    std::vector<std::string> ranges;
    for (const FakeRequest &r : server.requests())
        if (r.method == "GET")
            ranges.push_back(r.header("range"));
    return ranges;
}

TEST_F(RangedDownload, FetchesThePartsRangesAndResumesFromThePartialFile)
{
    FakePlatformServer server;
    serveFile(server);
    const PackageVersion v = versionOf(server.baseUrl() + "/files/core.zip");

    ASSERT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_EQ(readFile(saved(v)), bytes);
    EXPECT_FALSE(fs::exists(partial(v)));
    EXPECT_EQ(rangesAsked(server),
              (std::vector<std::string>{"bytes=0-204800", "bytes=204801-409601", "bytes=409602-614402"}));

    // A verified file is not fetched again.
    const size_t before = server.requests().size();
    ASSERT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_EQ(server.requests().size(), before);

    // An earlier run left 300,000 bytes: the next one starts there.
    fs::remove(saved(v));
    writeFile(partial(v), bytes.substr(0, 300000));
    const size_t gets = rangesAsked(server).size();
    ASSERT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_EQ(readFile(saved(v)), bytes);
    const std::vector<std::string> resumed = rangesAsked(server);
    EXPECT_EQ(std::vector<std::string>(resumed.begin() + long(gets), resumed.end()),
              (std::vector<std::string>{"bytes=300000-504800"}));
    EXPECT_FALSE(fs::exists(partial(v)));
}

TEST_F(RangedDownload, AWrongPartialFileIsDroppedAfterTheDigestCheck)
{
    FakePlatformServer server;
    serveFile(server);
    const PackageVersion v = versionOf(server.baseUrl() + "/files/core.zip");
    writeFile(partial(v), std::string(300000, 'x'));
    EXPECT_FALSE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_FALSE(fs::exists(saved(v)));
    EXPECT_FALSE(fs::exists(partial(v)));
    ASSERT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_EQ(readFile(saved(v)), bytes);
}

TEST_F(RangedDownload, AMovedFileIsFollowed)
{
    FakePlatformServer server;
    serveFile(server);
    FakeHttpReply moved;
    moved.status = 302;
    moved.headers = {{"Location", server.baseUrl() + "/files/core.zip"}};
    server.serve("/old/core.zip", moved);
    const PackageVersion v = versionOf(server.baseUrl() + "/old/core.zip");
    ASSERT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_EQ(readFile(saved(v)), bytes);
}

// A raw HTTP server of one file with a fault on the second GET.
class FaultyFileServer
{
public:
    enum Fault
    {
        IgnoresRange,   // always 200 with the whole file
        DropsMidRange,  // the second GET sends half its slice and closes
        WrongStart,     // the second GET answers 206 from offset 0
        StallsMidRange, // the second GET sends half its slice and then nothing, without closing
        LongerSlice     // the second GET answers 206 with the rest of the file, more than it asked
    };
    FaultyFileServer(std::string bytes, Fault fault) : m_bytes(std::move(bytes)), m_fault(fault) {}
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/core.zip"; }
    int gets() const { return m_gets.load(); }
    // The stalled connection was closed by the client, not by the server's own bound.
    bool clientGaveUp() const { return m_clientGaveUp.load(); }

private:
    void handle(int fd)
    {
        const std::string head = readHead(fd);
        if (head.empty())
            return;
        const std::string size = std::to_string(m_bytes.size());
        if (head.rfind("HEAD ", 0) == 0) {
            reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\nConnection: close\r\n\r\n");
            return;
        }
        const int n = ++m_gets;
        const size_t at = head.find("Range: bytes=");
        if (at == std::string::npos || m_fault == IgnoresRange) {
            reply(fd,
                  "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\nConnection: close\r\n\r\n" + m_bytes);
            return;
        }
        size_t from = std::stoul(head.substr(at + 13));
        size_t to = std::stoul(head.substr(head.find('-', at + 13) + 1));
        to = std::min(to, m_bytes.size() - 1);
        if (m_fault == LongerSlice && n == 2)
            to = m_bytes.size() - 1;
        if (m_fault == WrongStart && n == 2) {
            to -= from;
            from = 0;
        }
        const std::string slice = m_bytes.substr(from, to - from + 1);
        const std::string status = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                   std::to_string(from) + "-" + std::to_string(to) + "/" + size +
                                   "\r\nContent-Length: " + std::to_string(slice.size()) +
                                   "\r\nConnection: close\r\n\r\n";
        if (m_fault == DropsMidRange && n == 2) {
            sendAll(fd, status + slice.substr(0, slice.size() / 2));
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        if (m_fault == StallsMidRange && n == 2) {
            sendAll(fd, status + slice.substr(0, slice.size() / 2));
            // Bounded, so that a client that never gives up fails the test instead of hanging it.
            pollfd peer{fd, POLLIN, 0};
            char c;
            m_clientGaveUp = ::poll(&peer, 1, 60000) == 1 && ::recv(fd, &c, 1, 0) <= 0;
            return;
        }
        reply(fd, status + slice);
    }
    static void reply(int fd, const std::string &text)
    {
        sendAll(fd, text);
        ::shutdown(fd, SHUT_WR);
    }

    std::string m_bytes;
    Fault m_fault;
    std::atomic<int> m_gets{0};
    std::atomic<bool> m_clientGaveUp{false};
    RawSocketServer m_server{[this](int fd) { handle(fd); }};
};

TEST_F(RangedDownload, FaultyServersLeaveNothingCorrupt)
{
    struct Case
    {
        const char *name;
        FaultyFileServer::Fault fault;
        int gets;    // requests the download takes
        size_t kept; // bytes an earlier run left in the partial file
    };
    const Case cases[] = {
        {"ignores Range", FaultyFileServer::IgnoresRange, 1, 0},
        {"ignores Range on a resume", FaultyFileServer::IgnoresRange, 1, 100000},
        {"drops a range midway", FaultyFileServer::DropsMidRange, 3, 0},
        {"drops a range midway on a resume", FaultyFileServer::DropsMidRange, 3, 150000},
        {"answers the wrong slice", FaultyFileServer::WrongStart, 4, 0},
        {"stalls midway", FaultyFileServer::StallsMidRange, 3, 0},
        {"answers more than the range", FaultyFileServer::LongerSlice, 2, 0},
    };
    // A stalled range is cut by the idle limit (short here) and fetched again.
    SetServiceReadTimeoutMs(2000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileServer server(bytes, c.fault);
        const PackageVersion v = versionOf(server.url());
        fs::remove(saved(v));
        if (c.kept > 0)
            writeFile(partial(v), bytes.substr(0, c.kept));
        // The digest taken while writing decides: a kept part, the kept half of a cut-off range
        // (asked for again from where it stopped, so one request fewer) or a misplaced answer that
        // was hashed twice or out of place would fail the check.
        ASSERT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
        EXPECT_EQ(readFile(saved(v)), bytes);
        EXPECT_EQ(server.gets(), c.gets);
        EXPECT_FALSE(fs::exists(partial(v)));
        EXPECT_EQ(server.clientGaveUp(), c.fault == FaultyFileServer::StallsMidRange);
    }
}

// What the engine reports of a download.
class RecordingObserver : public IHalvexUpdateObserver
{
public:
    void DownloadProgress(const THalvexUpProInfo &Info) override { records.push_back(Info); }
    void DownloadRetry(int Failures) override { retries.push_back(Failures); }
    std::vector<THalvexUpProInfo> records;
    std::vector<int> retries;
};

TEST_F(RangedDownload, ReportsProgressRecordsFromTheResumePointAndEachRetry)
{
    FaultyFileServer server(bytes, FaultyFileServer::DropsMidRange);
    const PackageVersion v = versionOf(server.url());
    writeFile(partial(v), bytes.substr(0, 100000));
    RecordingObserver observer;
    IHalvexUpdateObserver *previous = HalvexUpdateEngine->SetObserver(&observer);
    ASSERT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    HalvexUpdateEngine->SetObserver(previous);

    ASSERT_GE(observer.records.size(), 3u);
    const THalvexUpProInfo &first = observer.records.front(), &last = observer.records.back();
    EXPECT_EQ(first.Kind, 0);
    EXPECT_EQ(first.Total, qint64(bytes.size()));
    EXPECT_GE(first.Received, 100000); // counted from what the earlier run left
    for (size_t i = 1; i + 1 < observer.records.size(); ++i) {
        EXPECT_EQ(observer.records[i].Kind, 1);
        EXPECT_LE(observer.records[i].Received, observer.records[i].Total);
    }
    EXPECT_EQ(last.Kind, 2);
    EXPECT_EQ(last.Received, qint64(bytes.size()));
    // The dropped range was the first failure in a row; the retry succeeded.
    EXPECT_EQ(observer.retries, std::vector<int>{1});
}

} // namespace
