/*
 * Tests the network helpers (CheckUrl, CheckUrlByIndy and the downloads into memory) against
 * loopback servers, and the URL routines that need no network. The fixture runs an HTTP server
 * whose /ok handler records the authorisation headers, plus a /moved redirect. Registry and proxy
 * environment variables are swapped through ScopedEnv for the fixture's lifetime, so the machine's
 * own settings do not apply. Closed loopback ports serve as unreachable addresses and as dead
 * proxies.
 */
#include "framework/core/unit/net/unitHalvexDownloadResource.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/net/unitInternetSettings.h"
#include "framework/core/unit/net/unitSystemNet.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Registry.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>

using namespace halvex::test;

namespace {

class SystemNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto &s = web.server();
        // Handlers run on the server's threads, so the recorded headers are guarded by m. Both
        // headers are joined, so an empty entry means neither arrived.
        s.Get("/ok", [this](const httplib::Request &req, httplib::Response &res) {
            std::scoped_lock lock(m);
            authorizations.push_back(req.get_header_value("Authorization") +
                                     req.get_header_value("Proxy-Authorization"));
            res.set_content("hello", "text/plain");
        });
        s.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/ok"); });
        web.start();
    }
    QString url(const char *path) const { return QString::fromStdString(web.url(path)); }
    int closedPort() { return unusedLoopbackPort(); }

    TempDir dir;
    ScopedEnv registry{"HALVEX_REGISTRY_DIR", dir.str() + "/registry"};
    ScopedEnv httpProxy{"http_proxy", nullptr};
    std::mutex m;
    std::vector<std::string> authorizations;
    LoopbackHttpServer web; // last: it stops before its handlers' state goes
};

TEST_F(SystemNetTest, CheckUrlAnswersForOkAndRedirectOnly)
{
    const QString bare = QStringLiteral("127.0.0.1:%1").arg(web.port());
    // An address without a scheme is accepted.
    EXPECT_TRUE(CheckUrl(bare + QStringLiteral("/ok"))); // "http://" put in front
    // The 302 counts as an answer without being followed.
    EXPECT_TRUE(CheckUrl(url("/moved")));                // 302, not followed
    EXPECT_FALSE(CheckUrl(url("/missing")));
    EXPECT_FALSE(CheckUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
}

// The system's bypass list keeps its hosts away from the system's proxy (here one on a closed port), in the
// environment (no_proxy) and in the registry stand-in (ProxyOverride, also as an address pattern, "<local>"
// for a name without a dot and "*" inside a name, decided from the address's host).
TEST_F(SystemNetTest, CheckUrlHonoursTheSystemBypassList)
{
    // A proxy on a closed port can never pass the request on, so reached = true shows the bypass
    // list sent the request directly.
    const std::string proxy = "127.0.0.1:" + std::to_string(closedPort());
    const struct
    {
        const char *what;
        const char *override; // nullptr: the environment stands in
        const char *noProxy;
        const char *host; // of the address asked
        bool reached;
    } cases[] = {
        {"no_proxy names the address", nullptr, "127.0.0.1", "127.0.0.1", true},
        {"no_proxy names others", nullptr, "example.com", "127.0.0.1", false},
        {"ProxyOverride names the address", "<local>;127.0.0.1", nullptr, "127.0.0.1", true},
        {"ProxyOverride as an address pattern", "127.*", nullptr, "127.0.0.1", true},
        {"ProxyOverride names others", "*.example.com", nullptr, "127.0.0.1", false},
        {"<local> passes a name without a dot", "<local>", nullptr, "localhost", true},
        {"<local> keeps an address with dots at the proxy", "<local>", nullptr, "127.0.0.1", false},
        {"a wildcard inside a name", "web.example.com;LOC*st", nullptr, "localhost", true},
        {"a wildcard inside a name that names others", "loc*.example", nullptr, "localhost", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir hives;
        const ScopedEnv registryDir("HALVEX_REGISTRY_DIR", hives.str());
        // With ProxyOverride given, http_proxy is unset so only the registry's proxy applies;
        // otherwise the environment proxy is set.
        const ScopedEnv http("http_proxy", c.override ? nullptr : ("http://" + proxy).c_str());
        const ScopedEnv noProxy("no_proxy", c.noProxy);
        // The upper-case variable is cleared, so only the lower-case no_proxy decides.
        const ScopedEnv upperNoProxy("NO_PROXY", nullptr);
        if (c.override) {
            namespace reg = halvex::platform::registry;
            const char key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
            // These entries turn on the registry proxy, point it at the dead port and give the
            // bypass list.
            reg::writeString(reg::Root::CurrentUser, key, "ProxyEnable", "1");
            reg::writeString(reg::Root::CurrentUser, key, "ProxyServer", proxy);
            reg::writeString(reg::Root::CurrentUser, key, "ProxyOverride", c.override);
        }
        EXPECT_EQ(CheckUrl(QStringLiteral("http://%1:%2/ok").arg(QLatin1String(c.host)).arg(web.port())),
                  c.reached);
    }
}

TEST_F(SystemNetTest, CheckUrlThroughProxySendsCredentialsToTheProxyOnly)
{
    // A proxy given only for SOCKS does not route the http request, which reaches the server
    // directly.
    EXPECT_TRUE(CheckUrl(url("/ok"), QStringLiteral("SOCKS=127.0.0.1:%1").arg(closedPort()), {}, {}));

    RecordingHttpProxy proxy;
    // An HTTP= entry whose value has an upper-case scheme is used.
    EXPECT_TRUE(CheckUrl(url("/ok"), QStringLiteral("HTTP=HTTP://127.0.0.1:%1").arg(proxy.port()),
                         QStringLiteral("user"), QStringLiteral("pass")));
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The proxy must receive a Basic Proxy-Authorization header with this fixed value.
    EXPECT_NE(proxy.requests()[0].find("Proxy-Authorization: Basic dXNlcjpwYXNz"), std::string::npos);
    std::scoped_lock lock(m);
    ASSERT_EQ(authorizations.size(), 1u);
    // The server saw neither header, so the credentials stopped at the proxy.
    EXPECT_EQ(authorizations[0], "");

    // A bare host:port applies to every scheme; since it is a closed port, the check fails.
    EXPECT_FALSE(CheckUrl(url("/ok"), QStringLiteral("127.0.0.1:%1").arg(closedPort()), {}, {}));
}

TEST_F(SystemNetTest, TraceCheckAndDownload)
{
    std::mutex lineMutex;
    std::string line;
    // The raw server records the request line and answers 405. CheckUrlByIndy still returns true,
    // so any HTTP reply counts as reachable.
    RawSocketServer traceServer([&](int fd) {
        const std::string head = readHead(fd);
        {
            std::scoped_lock lock(lineMutex);
            line = head.substr(0, head.find("\r\n"));
        }
        sendAll(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    });
    EXPECT_TRUE(CheckUrlByIndy(QStringLiteral("http://127.0.0.1:%1/svc").arg(traceServer.port()), 5000));
    {
        std::scoped_lock lock(lineMutex);
        // The request line shows the check uses the TRACE method with the address's path.
        EXPECT_EQ(line, "TRACE /svc HTTP/1.1");
    }
    EXPECT_FALSE(CheckUrlByIndy(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), 5000));

    auto silent = makeSilentServer();
    HttpClient client;
    client.Options().TimeoutMs = 1234;
    // The silent server never replies, so the 300 ms limit ends the check.
    EXPECT_FALSE(CheckUrlByIndy(QStringLiteral("http://127.0.0.1:%1/").arg(silent->port()), 300, &client));
    // The limit applies only for the check; the caller's client is left with its own time-out
    // afterwards.
    EXPECT_EQ(client.Options().TimeoutMs, 1234); // the caller's client keeps its setting

    const std::optional<QByteArray> body = DownLoadFileStreamByHttp(url("/ok"), 5000);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "hello");
    EXPECT_FALSE(DownLoadFileStreamByHttp(url("/missing"), 5000).has_value());
    // A redirect is not followed for a download, so no body is returned.
    EXPECT_FALSE(DownLoadFileStreamByHttp(url("/moved"), 5000).has_value());
}

// The time-out of the downloads into memory is a read time-out: a reply that keeps coming (a byte every
// 150 ms, longer than the limit in all) is had; one that falls silent for longer than the limit is not.
TEST_F(SystemNetTest, DownloadTimeOutsLimitTheTimeWithoutData)
{
    // Nine bytes 150 ms apart take about 1350 ms in all, longer than the 1000 ms limit, yet no
    // single gap reaches it.
    const std::unique_ptr<RawSocketServer> paced = makePacedServer(9, 150);
    const std::unique_ptr<RawSocketServer> stalled = makePacedServer(9, 150, 2);
    const auto at = [](const RawSocketServer &server) {
        return QStringLiteral("http://127.0.0.1:%1/f.dat").arg(server.port());
    };
    const struct
    {
        const char *routine;
        std::function<std::optional<QByteArray>(const QString &, int)> download;
    } routines[] = {
        {"utility routine", [](const QString &url, int ms) { return DownLoadFileStreamByHttp(url, ms); }},
        {"download helper", &THalvexDownloadResourceHelper::DownLoadFileStreamByHttp},
    };
    for (const auto &r : routines) {
        SCOPED_TRACE(r.routine);
        // The nine paced bytes arrive whole, as nine x characters.
        EXPECT_EQ(r.download(at(*paced), 1000).value_or(QByteArray()), "xxxxxxxxx");
        EXPECT_FALSE(r.download(at(*stalled), 1000).has_value());
    }
}

// A routine that answers false for an unreachable address says in the log what failed.
TEST_F(SystemNetTest, UnreachableAddressIsLoggedByTheRoutine)
{
    const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
    const struct
    {
        const char *routine;
        std::function<bool()> call;
    } cases[] = {
        {"CheckUrl failed", [&] { return CheckUrl(dead); }},
        {"CheckUrl through a proxy failed", [&] { return CheckUrl(dead, {}, {}, {}); }},
        {"CheckUrlByIndy failed", [&] { return CheckUrlByIndy(dead, 5000); }},
        {"DownLoadFileStreamByHttp failed", [&] { return DownLoadFileStreamByHttp(dead, 5000).has_value(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.routine);
        // The capture is made for each case, so each call's log is checked on its own.
        const ScopedLogCapture log;
        EXPECT_FALSE(c.call());
        // The log must name the failing routine as given in the case.
        EXPECT_NE(log.text().find(c.routine), std::string::npos) << log.text();
    }
}

TEST(UrlRoutines, ParseUrl)
{
    const struct
    {
        const char *url;
        quint32 scheme;
        quint32 port;
        const char *host;
        const char *site;
        const char *schemeName;
    } cases[] = {
        {"http://h:8080/p/q?x=1", 3, 8080, "h", "/p/q?x=1", "http"},
        {"HTTPS://Host.example/a%20b", 4, 443, "Host.example", "/a%20b", "HTTPS"},
        {"ftp://u:p@files/f.zip", 1, 21, "files", "/f.zip", "ftp"},
        {"http://[::1]:81/", 3, 81, "[::1]", "/", "http"},
        {"http://h", 3, 80, "h", "", "http"},
        {"mailto:a@b", 7, 0, "", "a@b", "mailto"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // Default ports come from the scheme (https 443, ftp 21, http 80), and 0 is used where a
        // scheme has none. User and password are dropped from the host, IPv6 brackets are kept,
        // and the site keeps the query.
        const TURL u = ParseUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(u.URLScheme, c.scheme);
        EXPECT_EQ(u.URLPort, c.port);
        EXPECT_EQ(u.URLHost, QString::fromLatin1(c.host));
        EXPECT_EQ(u.URLSite, QString::fromLatin1(c.site));
        EXPECT_EQ(u.URLSchemeName, QString::fromLatin1(c.schemeName));
    }
    auto messageOf = [](const QString &url) {
        try {
            ParseUrl(url);
        } catch (const EHalvexError &e) {
            return e.Message();
        }
        return QString();
    };
    // An empty address gets its own message, different from the one for a malformed address.
    EXPECT_EQ(messageOf(QString()), QStringLiteral("url为空"));
    // The bad forms are: no scheme, an unknown scheme, a port above 65535, an empty host and an
    // empty scheme name.
    for (const char *bad : {"abc", "gopherx://h/", "http://h:99999/", "http:///path", "://h"})
        EXPECT_EQ(messageOf(QString::fromLatin1(bad)), QStringLiteral("不是合法url格式")) << bad;
}

TEST(UrlRoutines, EncodeDecodeAndFileNames)
{
    // The flag chooses whether a space becomes %20 or +; ~ is escaped both ways, while -, . and _
    // stay as they are.
    EXPECT_EQ(URLEncode(QStringLiteral("a b~"), false), QStringLiteral("a%20b%7E"));
    EXPECT_EQ(URLEncode(QStringLiteral("a b~"), true), QStringLiteral("a+b%7E"));
    EXPECT_EQ(URLEncode(QStringLiteral("中-._Z9"), false), QStringLiteral("%D6%D0-._Z9"));
    EXPECT_EQ(URLDecode(QStringLiteral("a+b%41")), QStringLiteral("a bA"));
    EXPECT_EQ(URLDecode(QStringLiteral("%D6%D0")), QStringLiteral("中"));
    // A short, cut-off or non-hex escape throws EConvertError rather than passing through.
    for (const char *bad : {"a%2", "a%", "%zz", "%4"})
        EXPECT_THROW(URLDecode(QString::fromLatin1(bad)), EConvertError) << bad;

    // The name is the last path segment, with query and fragment removed and backslashes treated
    // as separators. Colons and control characters are stripped, and a segment that is dot-only,
    // starts with a dot or contains ".." gives an empty name.
    const struct
    {
        const char *url;
        const char *name;
    } names[] = {
        {"http://h/p/file.zip", "file.zip"},
        {"https://h/a/b/", ""},
        {"no-slash", ""},
        {"http://h/x/..", ""},
        {"http://h/x/a..b", ""},
        {"http://h/x/..\\..\\evil.exe", "evil.exe"},
        {"http://h/x/c:evil.txt", "cevil.txt"},
        {"http://h/x/a\x01\x1f"
         "b.zip",
         "ab.zip"},
        {"http://h/x/.", ""},
        {"http://h/x/a.png?v=1&f=/etc/passwd", "a.png"},
        {"http://h/x/b.bpl#frag", "b.bpl"},
        {"http://h/x/?q=c.png", ""},
        {"http://h/x/.bashrc", ""},
    };
    for (const auto &c : names)
        EXPECT_EQ(ExtractFileNameByUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.name)) << c.url;

    // The byte limit of a file name on Linux, counted in UTF-8.
    EXPECT_TRUE(IsSafeFileName(QString(251, u'n') + ".png"));
    EXPECT_FALSE(IsSafeFileName(QString(252, u'n') + ".png"));
    EXPECT_TRUE(IsSafeFileName(QStringLiteral("图标.png")));
    // Each of the 84 characters is 3 bytes in UTF-8: 252 + 4 = 256 bytes, one too many.
    EXPECT_FALSE(IsSafeFileName(QString(84, QChar(0x56FE)) + ".png"))
        << "252 bytes of text plus the extension";
}

TEST(UrlRoutines, IEVersionFromTheProgramsSidecar)
{
    TempDir dir;
    const ScopedEnv registry("HALVEX_REGISTRY_DIR", dir.str() + "/registry");
    EXPECT_EQ(GetIEVersion(), QStringLiteral("0.0.0.0"));
    const std::string program = (dir.path() / "iexplore").string();
    writeFile(program, "");
    writeFile(program + ".verinfo", "[080403A8]\nFileVersion=11.0.9600.17843\n");
    halvex::platform::registry::writeString(
        halvex::platform::registry::Root::LocalMachine,
        "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", "@", program);
    // The version is read from the .verinfo file beside the program named by the App Paths default
    // value.
    EXPECT_EQ(GetIEVersion(), QStringLiteral("11.0.9600.17843"));
}

} // namespace
