#include "framework/core/unit/net/unitHttpClient.h"
#include "support/LoopbackServers.h"
#include "unit/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>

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

// A failed transfer names what ended it and which side did: this side's idle limit, the server refusing
// the connection or closing it midway. The response keeps what arrived of an answer cut off.
TEST(HttpHardening, AFailureNamesItsCauseAndKeepsWhatArrived)
{
    HttpGlobalInitialize();
    const std::unique_ptr<RawSocketServer> stalled = makePacedServer(9, 10, 4);
    RawSocketServer closing([](int fd) {
        readHead(fd);
        sendAll(
            fd,
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\nabcd");
        ::shutdown(fd, SHUT_RDWR);
    });
    struct Case
    {
        const char *name;
        QString url;
        THttpCause cause;
        THttpErrorKind kind;
        const char *words;
        int status;       // of the answer that arrived, 0: none
        qint64 bodyBytes; // of it
    };
    const Case cases[] = {
        {"silence", urlOf(*stalled), THttpCause::IdleTimeout, THttpErrorKind::Timeout,
         "网络请求超时：1秒内没有收到数据，本机结束了传输", 200, 4},
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(unusedLoopbackPort()), THttpCause::Refused,
         THttpErrorKind::Transport, "网络连接失败：服务器拒绝了连接", 0, 0},
        {"closed midway", urlOf(closing), THttpCause::ServerClosed, THttpErrorKind::Transport,
         "网络连接中断：服务器在应答完成前断开了连接（已收到4字节）", 206, 4},
    };
    HttpClient client;
    client.Options().TimeoutMs = 0;
    client.Options().IdleTimeoutMs = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        try {
            client.Perform(HttpRequest::Get(c.url), response);
            ADD_FAILURE() << "the transfer failed";
        } catch (const EHttpError &e) {
            EXPECT_EQ(e.Cause(), c.cause);
            EXPECT_EQ(e.Kind(), c.kind);
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.words))) << e.Message().toStdString();
        }
        EXPECT_EQ(response.StatusCode, c.status);
        EXPECT_EQ(response.BodyBytes, c.bodyBytes);
    }
}
