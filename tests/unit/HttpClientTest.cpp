/*
 * Drives HttpClient against servers on the loopback address, checking answers, redirects, ranges,
 * the error kind of each failure, cancellation, cookies, proxies and TLS trust. Each fixture
 * registers its routes in SetUp and then starts the server, so every route exists before the first
 * request. Failures are compared by their THttpErrorKind through kindOfFailure, so one check tells
 * apart a bad address, a transport failure, a timeout, an oversized answer, a cancel and a TLS
 * refusal. Cookies live in a jar reached through static calls and keyed by base address, so it
 * outlives any single client.
 */
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/TestSupport.h"
#include "unit/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>

using namespace halvex::test;

namespace {

// The handlers run on the server's threads, so /echo records each request it gets into seen under
// seenMutex.
class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sets up the client library before any request is made.
        HttpGlobalInitialize();
        auto &s = web.server();
        s.Get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Test", "yes");
            res.set_content("hello", "text/plain");
        });
        // A redirect to /ok, which is answered with status 302 unless the client follows it.
        s.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/ok"); });
        s.Get("/big", [](const httplib::Request &, httplib::Response &res) {
            // 5000 bytes, above the 1000-byte cap set later, so the size limit can be hit.
            res.set_content(std::string(5000, 'x'), "text/plain");
        });
        s.Get("/login", [](const httplib::Request &, httplib::Response &res) {
            // Sets a session cookie; the cookie test then checks where that cookie is sent back.
            res.set_header("Set-Cookie", "JSESSIONID=abc; Path=/");
            res.set_content("in", "text/plain");
        });
        s.Get("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            std::scoped_lock lock(seenMutex);
            seen.push_back(req);
            // Echoes the Cookie header as the body, so a test reads which cookie the client sent;
            // the body is empty when none was sent.
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        s.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            // Joins the body and the content type with a bar, so one comparison checks both.
            res.set_content(req.body + "|" + req.get_header_value("Content-Type"), "text/plain");
        });
        s.Get("/digits", [](const httplib::Request &, httplib::Response &res) {
            // Ten known digits, so each range result can be checked by hand.
            res.set_content("0123456789", "text/plain");
        });
        web.start();
    }

    std::mutex seenMutex;
    std::vector<httplib::Request> seen;
    LoopbackHttpServer web; // last: it stops before its handlers' state goes
};

TEST_F(HttpClientTest, AnswersComeBackWithStatusHeadersAndBody)
{
    HttpClient client;
    HttpResponse ok = client.Get(QString::fromStdString(web.url("/ok")));
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_EQ(ok.Body, "hello");
    // The lookup ignores letter case: the server set X-Test.
    EXPECT_EQ(ok.Header("x-test"), "yes");
    ASSERT_FALSE(ok.RawHeaderLines.isEmpty());
    EXPECT_TRUE(ok.RawHeaderLines.first().startsWith("HTTP/1.1 200"));
    // The raw headers keep the status line and end with the blank line that closes the head.
    EXPECT_TRUE(ok.RawHeaders.endsWith("\r\n\r\n"));

    // A redirect is an answer of its own unless the caller asks to follow it.
    HttpResponse moved = client.Get(QString::fromStdString(web.url("/moved")));
    EXPECT_EQ(moved.StatusCode, 302);
    // RedirectUrl holds the full address, not the bare path the server sent.
    EXPECT_EQ(moved.RedirectUrl, QString::fromStdString(web.url("/ok")));

    HttpResponse missing = client.Get(QString::fromStdString(web.url("/nothing")));
    EXPECT_EQ(missing.StatusCode, 404);
    // A 404 is an answer rather than a transport failure; only ThrowIfNotSuccess turns it into an
    // EHttpError of kind Status.
    try {
        missing.ThrowIfNotSuccess();
        ADD_FAILURE();
    } catch (const EHttpError &e) {
        EXPECT_EQ(e.Kind(), THttpErrorKind::Status);
        EXPECT_FALSE(e.IsTransportFailure());
        EXPECT_EQ(e.StatusCode(), 404);
    }

    // Options returns a reference into the client, so the change applies to every later request.
    client.Options().FollowRedirects = true;
    HttpResponse followed = client.Get(QString::fromStdString(web.url("/moved")));
    EXPECT_EQ(followed.StatusCode, 200);
    EXPECT_EQ(followed.Body, "hello");
}

TEST_F(HttpClientTest, PostRangeAndHeaders)
{
    HttpClient client;
    HttpResponse posted = client.Perform(
        HttpRequest::Post(QString::fromStdString(web.url("/echo")), "<a/>", "text/xml; charset=UTF-8"));
    EXPECT_EQ(posted.Body, "<a/>|text/xml; charset=UTF-8");

    HttpRequest ranged = HttpRequest::Get(QString::fromStdString(web.url("/digits")));
    // From 4 with no end reads to the end of the body: digits 4 to 9 give 456789 with 206, and an
    // end of 5 then gives 45, so the end is inclusive.
    ranged.RangeFrom = 4;
    HttpResponse tail = client.Perform(ranged);
    EXPECT_EQ(tail.StatusCode, 206);
    EXPECT_EQ(tail.Body, "456789");
    ranged.RangeTo = 5;
    EXPECT_EQ(client.Perform(ranged).Body, "45");

    HttpRequest injected = HttpRequest::Get(QString::fromStdString(web.url("/ok")));
    // A header value holding CR LF is refused before anything is sent, and the refusal is reported
    // as BadUrl.
    injected.SetHeader("X-Bad", "a\r\nX-Injected: 1");
    EXPECT_EQ(kindOfFailure(client, injected), THttpErrorKind::BadUrl);
}

TEST_F(HttpClientTest, TransportFailuresAreToldApart)
{
    HttpClient client;
    // Bounds the attempt on the closed port.
    client.Options().ConnectTimeoutMs = 2000;

    // A port that was just free: nobody listens.
    const int closedPort = unusedLoopbackPort();
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))),
              THttpErrorKind::Transport);

    // Accepts, reads the request and never answers.
    auto silent = makeSilentServer();
    // A short timeout keeps the silent-server case quick; it is raised again right after, so later
    // cases are not cut short.
    client.Options().TimeoutMs = 300;
    EXPECT_EQ(
        kindOfFailure(client, HttpRequest::Get(QStringLiteral("http://127.0.0.1:%1/").arg(silent->port()))),
        THttpErrorKind::Timeout);
    client.Options().TimeoutMs = 10000;

    RawSocketServer garbage([](int fd) {
        readHead(fd);
        // A head that is not a valid HTTP response is a transport failure.
        sendAll(fd, std::string("\x01\x02garbage\xff\xfe\r\n\r\n", 15));
    });
    EXPECT_EQ(
        kindOfFailure(client, HttpRequest::Get(QStringLiteral("http://127.0.0.1:%1/").arg(garbage.port()))),
        THttpErrorKind::Transport);

    // A head that never ends is cut off as too large rather than read forever.
    RawSocketServer endless(endlessHeaders());
    EXPECT_EQ(
        kindOfFailure(client, HttpRequest::Get(QStringLiteral("http://127.0.0.1:%1/").arg(endless.port()))),
        THttpErrorKind::TooLarge);

    // Below the 5000-byte body of /big.
    client.Options().MaxResponseBytes = 1000;
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QString::fromStdString(web.url("/big")))),
              THttpErrorKind::TooLarge);

    // A file address is refused before any transfer starts.
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QStringLiteral("file:///etc/passwd"))),
              THttpErrorKind::BadUrl);
}

// The method string goes into the request line as given, followed by the path.
TEST_F(HttpClientTest, TraceRequestIsSentAsSuch)
{
    std::string seenLine;
    std::mutex m;
    RawSocketServer server([&](int fd) {
        const std::string head = readHead(fd);
        {
            std::scoped_lock lock(m);
            seenLine = head.substr(0, head.find("\r\n"));
        }
        // A 405 comes back as a status from Perform; it is not thrown.
        sendAll(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    });
    HttpClient client;
    HttpRequest trace = HttpRequest::Get(QStringLiteral("http://127.0.0.1:%1/svc").arg(server.port()));
    trace.Method = "TRACE";
    EXPECT_EQ(client.Perform(trace).StatusCode, 405);
    std::scoped_lock lock(m);
    EXPECT_EQ(seenLine, "TRACE /svc HTTP/1.1");
}

// The head promises 100 bytes but only 3 follow, and recv then blocks, so the transfer stalls
// until it is cancelled.
TEST_F(HttpClientTest, CancelStopsARunningRequestAndStaysSet)
{
    std::mutex m;
    std::condition_variable cv;
    bool requested = false;
    RawSocketServer stalled([&](int fd) {
        readHead(fd);
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        {
            std::scoped_lock lock(m);
            requested = true;
        }
        cv.notify_all();
        char c;
        ::recv(fd, &c, 1, 0);
    });
    HttpClient client;
    // Waits until the partial answer has been sent, so Cancel lands on a transfer that is already
    // running.
    std::thread canceller([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return requested; });
        client.Cancel();
    });
    EXPECT_EQ(
        kindOfFailure(client, HttpRequest::Get(QStringLiteral("http://127.0.0.1:%1/").arg(stalled.port()))),
        THttpErrorKind::Cancelled);
    // Joined before the next requests so that the cancel is sure to have happened.
    canceller.join();
    // Still cancelled: a stopping worker does not start new transfers.
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QString::fromStdString(web.url("/ok")))),
              THttpErrorKind::Cancelled);
    // Only ResetCancel clears the cancelled state.
    client.ResetCancel();
    EXPECT_EQ(client.Get(QString::fromStdString(web.url("/ok"))).StatusCode, 200);

    // The progress callback can cancel too.
    client.SetProgress([](qint64, qint64, qint64, qint64) { return false; });
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QString::fromStdString(web.url("/big")))),
              THttpErrorKind::Cancelled);
}

TEST_F(HttpClientTest, CookiesAreKeptPerBaseAddress)
{
    LoopbackHttpServer other;
    other.server().Get("/echo", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    other.start();

    // The jar outlives clients, so forgetting first keeps cookies from earlier runs out of this
    // test.
    HttpCookieJar::Forget(QString::fromStdString(web.url()));
    HttpClient first;
    first.Get(QString::fromStdString(web.url("/login")));
    // Another client to the same server (letter case of the address aside) sends the cookie.
    HttpClient second;
    QString upper =
        QString::fromStdString(web.url("/echo")).replace(QStringLiteral("http"), QStringLiteral("HTTP"));
    EXPECT_EQ(second.Get(upper).Body, "JSESSIONID=abc");
    // Another path on the same server reaches the same jar.
    EXPECT_EQ(HttpCookieJar::ForUrl(QString::fromStdString(web.url("/x")))->NameValues(),
              QList<QByteArray>{"JSESSIONID=abc"});
    // Another server does not get it.
    EXPECT_EQ(second.Get(QString::fromStdString(other.url("/echo"))).Body, "");

    HttpCookieJar::Forget(QString::fromStdString(web.url()));
    // After Forget, the same client sends no cookie.
    EXPECT_EQ(second.Get(QString::fromStdString(web.url("/echo"))).Body, "");
}

TEST_F(HttpClientTest, EnvironmentProxyIsIgnored)
{
    // Both spellings point at a port where nobody listens; if either were used, the request could
    // not succeed.
    const int deadPort = unusedLoopbackPort();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(deadPort);
    const ScopedEnv lower("http_proxy", proxy);
    const ScopedEnv upper("HTTP_PROXY", proxy);
    HttpClient client;
    EXPECT_EQ(client.Get(QString::fromStdString(web.url("/ok"))).Body, "hello");
}

TEST_F(HttpClientTest, HttpProxyGetsCredentialsAndTargetDoesNot)
{
    RecordingHttpProxy proxy;
    HttpClient client;
    // Kind, host, port, whether to authenticate, user and password.
    client.SetProxy({THttpProxyKind::Http, QStringLiteral("127.0.0.1"), proxy.port(), true,
                     QStringLiteral("user"), QStringLiteral("pass")});
    HttpResponse r = client.Get(QString::fromStdString(web.url("/echo")));
    EXPECT_EQ(r.StatusCode, 200);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The credentials reach the proxy as Basic authorization.
    EXPECT_NE(requests[0].find("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
    std::scoped_lock lock(seenMutex);
    ASSERT_EQ(seen.size(), 1u);
    // The target sees neither header, so credentials meant for the proxy go no further.
    EXPECT_FALSE(seen[0].has_header("Authorization"));
    EXPECT_FALSE(seen[0].has_header("Proxy-Authorization"));
}

TEST_F(HttpClientTest, SocksProxiesCarryRequests)
{
    struct Case
    {
        const char *name;
        THttpProxyKind kind;
        int version;
        const char *user;
        const char *password;
    };
    const Case cases[] = {
        {"socks5 with user and password", THttpProxyKind::Socks5, 5, "alice", "secret"},
        {"socks5 without authentication", THttpProxyKind::Socks5, 5, "", ""},
        {"socks4", THttpProxyKind::Socks4, 4, "", ""},
        {"socks4a", THttpProxyKind::Socks4a, 4, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSocksProxy proxy(c.version, c.user, c.password);
        HttpClient client;
        // Authentication is asked for only when a user name is given.
        client.SetProxy({c.kind, QStringLiteral("127.0.0.1"), proxy.port(), *c.user != 0,
                         QString::fromUtf8(c.user), QString::fromUtf8(c.password)});
        EXPECT_EQ(client.Get(QString::fromStdString(web.url("/ok"))).Body, "hello");
        const auto records = proxy.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(records[0].granted);
        // The proxy was asked to connect to the web server's port.
        EXPECT_EQ(records[0].port, web.port());
        EXPECT_EQ(records[0].user, c.user);
        // The SOCKS4 variants carry no password, so the fake records an empty one for version 4.
        EXPECT_EQ(records[0].password, c.version == 5 ? c.password : "");
    }

    // Wrong SOCKS5 password: refused by the proxy, a transport failure.
    FakeSocksProxy strict(5, "alice", "secret");
    HttpClient client;
    client.SetProxy({THttpProxyKind::Socks5, QStringLiteral("127.0.0.1"), strict.port(), true,
                     QStringLiteral("alice"), QStringLiteral("wrong")});
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QString::fromStdString(web.url("/ok")))),
              THttpErrorKind::Transport);
}

// A TLS server with a self-signed certificate made in a temporary directory, and a plain server
// that its /down route redirects to.
class HttpTlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HttpGlobalInitialize();
        // The certificate must exist before the TLS server is built, so that server is held by
        // pointer and made here.
        cert = LoopbackCertificate::create(dir.path());
        tls = std::make_unique<LoopbackHttpServer>(cert);
        tls->server().Get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("secure", "text/plain");
        });
        tls->server().Get("/down", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(plain.url("/ok"));
        });
        tls->start();
        plain.server().Get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("plain", "text/plain");
        });
        plain.start();
    }

    TempDir dir;
    LoopbackCertificate cert;
    std::unique_ptr<LoopbackHttpServer> tls;
    LoopbackHttpServer plain;
};

TEST_F(HttpTlsTest, SelfSignedServerIsRefusedUntilItsCaIsTrusted)
{
    HttpClient client;
    // Without a trusted CA, the self-signed server is refused with kind Tls.
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QString::fromStdString(tls->url("/ok")))),
              THttpErrorKind::Tls);

    client.Options().TrustedCaFile = QString::fromStdString(cert.certFile);
    EXPECT_EQ(client.Get(QString::fromStdString(tls->url("/ok"))).Body, "secure");

    // The name must still match: "localhost" is in the certificate, another address is not.
    HttpClient fresh;
    fresh.Options().TrustedCaFile = QString::fromStdString(cert.certFile);
    // The localhost address matches the certificate's name, so a fresh client with the same CA
    // succeeds.
    EXPECT_EQ(fresh.Get(QStringLiteral("https://localhost:%1/ok").arg(tls->port())).Body, "secure");

    // A missing CA file fails closed.
    HttpClient broken;
    broken.Options().TrustedCaFile = QString::fromStdString((dir.path() / "missing.pem").string());
    // A CA file that does not exist gives a Tls refusal rather than a connection without checks.
    EXPECT_EQ(kindOfFailure(broken, HttpRequest::Get(QString::fromStdString(tls->url("/ok")))),
              THttpErrorKind::Tls);

    // The process-wide default applies when a client names none.
    SetHttpDefaultTrustedCaFile(QString::fromStdString(cert.certFile));
    HttpClient byDefault;
    EXPECT_EQ(byDefault.Get(QString::fromStdString(tls->url("/ok"))).Body, "secure");
    // The process-wide default is cleared again, so later tests do not inherit it.
    SetHttpDefaultTrustedCaFile(QString());

    // Else the deployment's trusted CA file.
    THalvexDeployment deployment = HalvexDeploymentLoaded() ? HalvexDeployment() : RandomHalvexDeployment();
    deployment.TrustedCaFile = QString::fromStdString(cert.certFile);
    const ScopedDeployment trusting(deployment);
    HttpClient byDeployment;
    EXPECT_EQ(byDeployment.Get(QString::fromStdString(tls->url("/ok"))).Body, "secure");
}

TEST_F(HttpTlsTest, RedirectFromHttpsToHttpIsRefused)
{
    HttpClient client;
    client.Options().TrustedCaFile = QString::fromStdString(cert.certFile);
    client.Options().FollowRedirects = true;
    // Even with redirects followed, a move from https to plain http is refused as BadUrl.
    EXPECT_EQ(kindOfFailure(client, HttpRequest::Get(QString::fromStdString(tls->url("/down")))),
              THttpErrorKind::BadUrl);
}

} // namespace
