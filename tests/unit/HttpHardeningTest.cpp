#include "framework/core/unit/net/unitHttpClient.h"
#include "support/LoopbackServers.h"
#include "unit/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace halvex::test;

namespace {

QString urlOf(const RawSocketServer &server)
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
}

} // namespace

TEST(HttpHardening, MethodMustBeAToken)
{
    HttpGlobalInitialize();
    std::atomic<int> requests{0};
    RawSocketServer server([&](int fd) {
        readHead(fd);
        ++requests;
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    HttpClient client;
    for (const char *bad : {"GET\r\nX-Injected: 1", "GET /x HTTP/1.1\r\n", "PUT X", "", "G\tET", "DEL\x01"}) {
        HttpRequest r = HttpRequest::Get(urlOf(server));
        r.Method = bad;
        EXPECT_EQ(kindOfFailure(client, r), THttpErrorKind::BadUrl) << bad;
    }
    EXPECT_EQ(requests.load(), 0) << "nothing reached the server";
    for (const char *good : {"get", "PROPFIND", "M-SEARCH", "X_CUSTOM.1"}) {
        HttpRequest r = HttpRequest::Get(urlOf(server));
        r.Method = good;
        EXPECT_EQ(client.Perform(r).StatusCode, 200) << good;
    }
}

TEST(HttpHardening, OneOverlongHeaderLineIsTooLarge)
{
    HttpGlobalInitialize();
    for (size_t length : {size_t(70 * 1024), size_t(400 * 1024)}) {
        RawSocketServer server([length](int fd) {
            readHead(fd);
            if (sendAll(fd, "HTTP/1.1 200 OK\r\nX-Long: "))
                sendAll(fd, std::string(length, 'a') + "\r\nContent-Length: 0\r\n\r\n");
        });
        HttpClient client;
        EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(urlOf(server))), THttpErrorKind::TooLarge) << length;
    }
}

// A body that arrives, but at 4 bytes a second, is below the floor too (only the floor's window is
// shortened here).
TEST(HttpHardening, NoTotalTimeoutCutsABodyThatTrickles)
{
    HttpGlobalInitialize();
    const std::unique_ptr<RawSocketServer> trickle = makeTrickleServer();
    HttpClient client;
    client.Options().TimeoutMs = 0;
    client.Options().LowSpeedSeconds = 1;
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(urlOf(*trickle))), THttpErrorKind::Timeout);
}

// The idle limit is a read time-out: a reply that keeps coming (a byte every 150 ms, longer than the limit
// in all) outlives it; a silence longer than the limit ends the transfer, before the head or inside the body.
TEST(HttpHardening, IdleLimitEndsASilenceNotASlowReply)
{
    HttpGlobalInitialize();
    const std::unique_ptr<RawSocketServer> paced = makePacedServer(9, 150);
    const std::unique_ptr<RawSocketServer> stalled = makePacedServer(9, 150, 2);
    const std::unique_ptr<RawSocketServer> silent = makeSilentServer();
    HttpClient client;
    client.Options().TimeoutMs = 0;
    client.Options().IdleTimeoutMs = 1000;
    EXPECT_EQ(client.Get(urlOf(*paced)).Body, "xxxxxxxxx");
    for (const RawSocketServer *server : {stalled.get(), silent.get()})
        EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(urlOf(*server))), THttpErrorKind::Timeout);
}

TEST(HttpHardening, NoTotalTimeoutStillEndsAStalledTransfer)
{
    HttpGlobalInitialize();
    auto silent = makeSilentServer();
    HttpClient client;
    client.Options().TimeoutMs = 0;
    client.Options().LowSpeedBytes = 0; // only the time of the bound is given
    client.Options().LowSpeedSeconds = 1;
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(urlOf(*silent))), THttpErrorKind::Timeout);
}
