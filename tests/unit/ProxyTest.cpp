/*
 * Tests the proxy layer: reading internet settings from the Internet Settings registry values or
 * from http_proxy, turning bypass lists into libcurl's no_proxy form plus entries decided by host,
 * mapping saved proxy types to URLs and client kinds, and the HTTP CONNECT tunnel handler.
 * NetEnvironment gives each case its own registry hives and config folder and clears http_proxy,
 * so no case sees another's values or the runner's. ProxySettingsTest builds the core package,
 * then a test database, then loads the global config, and tears them down in reverse. Loopback web
 * servers and recording proxies show which requests crossed a proxy and with what head.
 */
#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHalvexProxyTunnel.h"
#include "framework/core/unit/net/unitInternetSettings.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Registry.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/socket.h>

using namespace halvex::test;
namespace reg = halvex::platform::registry;

namespace {

// The key that setIE and the bypass tests write to, in the registry's backslash form.
const char kIEKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Private registry hives and key folder, the environment's proxy cleared.
class NetEnvironment
{
public:
    // Writes both values as strings; the enable flag is "0" or "1" text, not a number.
    void setIE(const char *enable, const char *server)
    {
        reg::writeString(reg::Root::CurrentUser, kIEKey, "ProxyEnable", enable);
        reg::writeString(reg::Root::CurrentUser, kIEKey, "ProxyServer", server);
    }
    // Declared before the ScopedEnv members because their initializers read dir.str(), and members
    // are built in declaration order.
    TempDir dir;
    ScopedEnv registryDir{"HALVEX_REGISTRY_DIR", dir.str() + "/registry"};
    ScopedEnv keyHome{"XDG_CONFIG_HOME", dir.str() + "/config"};
    // Cleared so a proxy in the runner's environment cannot reach the cases that expect none.
    ScopedEnv httpProxy{"http_proxy", nullptr};
};

// Registry values win whenever they exist, even when switched off: the "switched off" case sets
// http_proxy and still expects no proxy.
TEST(InternetSettings, RegistryValuesThenEnvironment)
{
    const struct
    {
        const char *what;
        const char *enable; // nullptr: no registry values
        const char *server;
        const char *env; // http_proxy
        bool on;
        const char *host;
        // Port text as read; "no port" shows that a bare host gets "80".
        const char *port;
    } cases[] = {
        {"per protocol entries", "1", "http=10.0.0.1:8080;https=10.0.0.1:8443", nullptr, true, "10.0.0.1",
         "8080"},
        {"one entry for all", "1", " proxy.local : 3128 ", nullptr, true, "proxy.local", "3128"},
        {"no port", "1", "proxy", nullptr, true, "proxy", "80"},
        {"switched off", "0", "proxy:1", "http://envproxy:9/", false, "", ""},
        {"enabled but empty", "1", "", nullptr, false, "", ""},
        {"http entry last", "1", "ftp=f:21;http=h:81", nullptr, true, "h", "81"},
        {"environment when no registry values", nullptr, nullptr, "http://user:pw@envproxy:3129/", true,
         "envproxy", "3129"},
        {"nothing anywhere", nullptr, nullptr, nullptr, false, "", ""},
    };
    // A fresh NetEnvironment per case, so registry values written by the previous case are gone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetEnvironment env;
        if (c.enable)
            env.setIE(c.enable, c.server);
        // Set after NetEnvironment is built, so its clearing of http_proxy does not undo it.
        if (c.env)
            setenv("http_proxy", c.env, 1);
        const TIEInternetSettings s = GetIEInternetSettings();
        EXPECT_EQ(s.ProxyEnable, c.on);
        EXPECT_EQ(s.Proxyhost, QString::fromLatin1(c.host));
        EXPECT_EQ(s.Proxyport, QString::fromLatin1(c.port));
    }

    NetEnvironment env;
    env.setIE("1", "h:notaport");
    // Port 7 is preset to show that an unparsable port leaves the field as it was while the host
    // is still taken.
    HttpProxySettings info;
    info.Port = 7;
    EXPECT_TRUE(THalvexProxy::SetIEProxy(info));
    EXPECT_EQ(info.Host, QStringLiteral("h"));
    EXPECT_EQ(info.Port, 7); // unchanged when the port is not a number
    env.setIE("0", "h:1");
    // With ProxyEnable "0" the call reports false.
    EXPECT_FALSE(THalvexProxy::SetIEProxy(info));
}

// Windows writes the bypass list as "a;*.b;10.*;<local>", the environment in libcurl's form already. What
// libcurl's form can say goes into it; "<local>" and every entry with "*" are also kept as they are, for the
// decision from the address's host.
TEST(InternetSettings, BypassListInLibcurlsFormAndByHost)
{
    // Each case gives the libcurl list expected and the entries kept for the host decision.
    const struct
    {
        const char *override; // nullptr: the environment stands in
        const char *noProxy;  // no_proxy, else NO_PROXY when upper is set
        bool upper;
        const char *bypass;
        const char *byHost; // ";"-joined
    } cases[] = {
        {"*.corp.example; intranet ;<local>", nullptr, false, ".corp.example,intranet",
         "*.corp.example;<local>"},
        {"10.*;192.168.1.*;172.16.*.*", nullptr, false, "10.0.0.0/8,192.168.1.0/24,172.16.0.0/16",
         "10.*;192.168.1.*;172.16.*.*"},
        {"a*b;10.*.1.1;300.*;1.2.3.4.*", nullptr, false, "", "a*b;10.*.1.1;300.*;1.2.3.4.*"},
        {"<local>;*.corp;10.*;web*.example.com;intranet", nullptr, false, ".corp,10.0.0.0/8,intranet",
         "<local>;*.corp;10.*;web*.example.com"},
        {"x;*;y", nullptr, false, "*", ""},
        {nullptr, " 127.0.0.1,.local ", false, "127.0.0.1,.local", ""},
        {nullptr, "h", true, "h", ""},
    };
    // The environment cases show that no_proxy is only trimmed and yields no host entries.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.override ? c.override : c.noProxy);
        NetEnvironment env;
        // Exactly one of the two variables is set, so the case shows which spelling is read.
        const ScopedEnv lower("no_proxy", c.upper ? nullptr : c.noProxy);
        const ScopedEnv upper("NO_PROXY", c.upper ? c.noProxy : nullptr);
        // Both branches leave a proxy enabled, which is why ProxyEnable is expected true in every
        // case.
        if (c.override) {
            env.setIE("1", "proxy:3128");
            reg::writeString(reg::Root::CurrentUser, kIEKey, "ProxyOverride", c.override);
        } else {
            setenv("http_proxy", "http://envproxy:3129/", 1);
        }
        const TIEInternetSettings s = GetIEInternetSettings();
        EXPECT_TRUE(s.ProxyEnable);
        EXPECT_EQ(s.ProxyBypass, QString::fromLatin1(c.bypass));
        EXPECT_EQ(s.ProxyBypassHosts.join(u';'), QString::fromLatin1(c.byHost));
    }
}

// The system's entries as Windows reads them, against the address's host.
TEST(InternetSettings, BypassEntriesDecidedFromTheHost)
{
    // "<LOCAL>" in upper case shows the marker is matched without case.
    const QStringList entries = {QStringLiteral("<LOCAL>"), QStringLiteral("web*.example.com"),
                                 QStringLiteral("10.*"), QStringLiteral("*.corp")};
    const struct
    {
        const char *host;
        bool bypassed;
    } cases[] = {
        {"intranet", true},
        {"vm", true},
        {"example.com", false},
        {"WEB1.Example.com", true},
        {"web.example.com", true},
        {"webx.example.com.evil", false},
        {"x.web1.example.com", false},
        {"10.1.2.3", true},
        {"110.1.2.3", false},
        {"a.b.corp", true},
        {"corp", true},
        {"corp.example", false},
        {"::1", false},
        {"", false},
    };
    // "corp" is bypassed here through "<LOCAL>", not through "*.corp", as the next check shows.
    for (const auto &c : cases)
        EXPECT_EQ(HttpBypassesProxy(entries, QString::fromLatin1(c.host)), c.bypassed) << c.host;
    EXPECT_FALSE(HttpBypassesProxy({QStringLiteral("*.corp")}, QStringLiteral("corp")))
        << "\"*.corp\" names the names under it";
    // An empty list never bypasses.
    EXPECT_FALSE(HttpBypassesProxy({}, QStringLiteral("vm")));
}

// A real database with the configuration store, and the proxy object over it.
class ProxySettingsTest : public ::testing::Test
{
protected:
    // The core comes first, the database second, and the config is loaded only once both exist;
    // TearDown resets them in the opposite order.
    void SetUp() override
    {
        m_core.emplace();
        m_db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
    }
    void TearDown() override
    {
        m_db.reset();
        m_core.reset();
    }
    // Every save uses the same credentials; the auth flag decides whether they take effect.
    void save(const char *type, const char *host, const char *port, bool auth)
    {
        HalvexProxy->SaveProxySetting(QString::fromLatin1(type), QString::fromLatin1(host),
                                      QString::fromLatin1(port), QStringLiteral("alice"),
                                      QStringLiteral("secret"), auth);
        // Rereads the setting so the queries after a save see what was stored.
        HalvexProxy->GetProxySetting();
    }

    NetEnvironment env;
    std::optional<CorePackage> m_core;
    std::unique_ptr<TestDatabase> m_db;
};

TEST_F(ProxySettingsTest, TypesMapToUrlsAndClientKinds)
{
    // Types "1" to "3" all give the same "SOCKS=" URL and differ only in client kind.
    const struct
    {
        const char *type;
        bool access;
        const char *url;
        THttpProxyKind kind;
    } cases[] = {
        {"0", false, "127.0.0.1:8080", THttpProxyKind::None},
        {"1", true, "SOCKS=127.0.0.1:8080", THttpProxyKind::Socks4},
        {"2", true, "SOCKS=127.0.0.1:8080", THttpProxyKind::Socks4a},
        {"3", true, "SOCKS=127.0.0.1:8080", THttpProxyKind::Socks5},
        {"4", true, "HTTP=HTTP://127.0.0.1:8080", THttpProxyKind::Http},
    };
    save("4", "127.0.0.1", "8080", true); // host and port for type 0, which keeps them
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        save(c.type, "127.0.0.1", "8080", true);
        EXPECT_EQ(HalvexProxy->ProxyType(), QString::fromLatin1(c.type));
        EXPECT_EQ(HalvexProxy->AccessInternetByProxy(), c.access);
        EXPECT_EQ(HalvexProxy->GetProxyURL(), QString::fromLatin1(c.url));
        const HttpProxySettings s = HalvexProxy->Snapshot();
        EXPECT_EQ(s.Kind, c.kind);
        // Port and user name are checked only where a proxy is in use.
        if (c.access) {
            EXPECT_EQ(s.Port, 8080);
            EXPECT_EQ(s.UserName, QStringLiteral("alice"));
        }
    }

    // Type 5 follows the internet settings; off means no client is changed.
    env.setIE("0", "");
    // Host and port passed with type 5 are ignored in favour of the internet settings.
    save("5", "ignored", "1", false);
    EXPECT_FALSE(HalvexProxy->AccessInternetByProxy());
    HttpClient client;
    // A proxy already on the client stays when type 5 finds the system proxy off.
    client.SetProxy({THttpProxyKind::Socks5, QStringLiteral("keep"), 1, false, {}, {}});
    HalvexProxy->SetHTTPClientProxy(client);
    EXPECT_EQ(client.Proxy().Host, QStringLiteral("keep"));
    env.setIE("1", "http=127.0.0.2:3128;https=127.0.0.2:3129");
    // Type 5 is resolved when the setting is read, so the registry change needs this reread to
    // show.
    HalvexProxy->GetProxySetting();
    EXPECT_TRUE(HalvexProxy->AccessInternetByProxy());
    // The http entry's port 3128 is used, not the https one's 3129.
    EXPECT_EQ(HalvexProxy->GetProxyURL(), QStringLiteral("HTTP=HTTP://127.0.0.2:3128"));
    // Saving type 5 leaves the configured host and port alone.
    EXPECT_EQ(HalvexSystemConfig->ProxyHost(), QStringLiteral("127.0.0.1"));

    // An HTTP proxy whose port is no number cannot be applied.
    save("4", "127.0.0.1", "http", false);
    // The failure surfaces only when the setting is applied to a client, not when saved.
    EXPECT_THROW(HalvexProxy->SetHTTPClientProxy(client), EConvertError);
}

// Type 5 hands the system's bypass list to every client it sets up: the address it names goes direct, any
// other through the system's proxy (here on a closed port).
TEST_F(ProxySettingsTest, SystemProxyCarriesItsBypassList)
{
    LoopbackHttpServer web;
    web.server().Get("/ok", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("hello", "text/plain");
    });
    web.start();
    const QString url = QString::fromStdString(web.url("/ok"));
    // The system proxy points at a closed port, so any request that goes through it fails.
    env.setIE("1", ("127.0.0.1:" + std::to_string(unusedLoopbackPort())).c_str());
    reg::writeString(reg::Root::CurrentUser, kIEKey, "ProxyOverride", "localhost;127.0.0.1");
    // Host and port stay empty because type 5 reads them from the registry.
    save("5", "", "", false);
    HttpClient direct;
    HalvexProxy->SetHTTPClientProxy(direct);
    EXPECT_EQ(direct.Get(url).Body, "hello");

    reg::writeString(reg::Root::CurrentUser, kIEKey, "ProxyOverride", "localhost");
    HalvexProxy->GetProxySetting();
    HttpClient proxied;
    HalvexProxy->SetHTTPClientProxy(proxied);
    EXPECT_THROW(proxied.Get(url), EHttpError);
}

TEST_F(ProxySettingsTest, ConfiguredSocksProxyCarriesRequests)
{
    LoopbackHttpServer web;
    web.server().Get("/ok", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("hello", "text/plain");
    });
    web.start();
    FakeSocksProxy socks(5, "alice", "secret");
    // Type "3" is the SOCKS5 kind, matching the fake proxy's version 5 and its credentials.
    save("3", "127.0.0.1", std::to_string(socks.port()).c_str(), true);
    HttpClient client;
    HalvexProxy->SetHTTPClientProxy(client);
    EXPECT_EQ(client.Get(QString::fromStdString(web.url("/ok"))).Body, "hello");
    // One connection through the proxy, carrying the saved password.
    ASSERT_EQ(socks.records().size(), 1u);
    EXPECT_EQ(socks.records()[0].password, "secret");
}

class TunnelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The target answers "leaked" if Proxy-Authorization reaches it, so the tunnel must keep
        // the proxy's credentials on the CONNECT only.
        web.server().Get("/ok", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.has_header("Proxy-Authorization") ? "leaked" : "hello", "text/plain");
        });
        web.start();
    }
    // Credentials are always filled in; auth decides whether the handler sends them.
    HttpProxySettings proxyAt(int port, bool auth = false)
    {
        return {THttpProxyKind::Http,   QStringLiteral("127.0.0.1"), port, auth,
                QStringLiteral("user"), QStringLiteral("pass")};
    }
    // Returns the EHalvexError message, or an empty string when the connect succeeds; other
    // exception types propagate to the test.
    static QString failureOf(THalvexHttpProxyIOHandler &h, const QString &host, int port,
                             int timeoutMs = 5000)
    {
        try {
            h.ConnectClient(host, port, timeoutMs);
        } catch (const EHalvexError &e) {
            return e.Message();
        }
        return QString();
    }

    LoopbackHttpServer web;
};

// "<local>" (a host without a dot) is decided by the client, not by libcurl: each host a redirect reaches
// is decided anew, in both directions, and the answer is the last hop's.
TEST(ProxyBypass, EachHostOfARedirectIsDecidedAgain)
{
    LoopbackHttpServer web;
    web.server().Get("/to-ip", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(web.port()) + "/end");
    });
    web.server().Get("/to-local", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("http://localhost:" + std::to_string(web.port()) + "/end");
    });
    web.server().Get("/end", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("end", "text/plain");
    });
    web.start();
    struct Case
    {
        // Both hops are built from the same server port with "%1" filled by arg.
        const char *start;
        const char *proxied; // the one request the proxy carries
    } cases[] = {
        {"http://localhost:%1/to-ip", "GET http://127.0.0.1:%1/end "},
        {"http://127.0.0.1:%1/to-local", "GET http://127.0.0.1:%1/to-local "},
    };
    // A new proxy and client per case, so the recorded requests belong to that case alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        RecordingHttpProxy proxy;
        HttpClient client;
        client.Options().FollowRedirects = true;
        HttpProxySettings settings;
        settings.Kind = THttpProxyKind::Http;
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = proxy.port();
        settings.BypassHosts = {QStringLiteral("<local>")};
        client.SetProxy(settings);
        const HttpResponse answer = client.Get(QString::fromLatin1(c.start).arg(web.port()));
        EXPECT_EQ(answer.StatusCode, 200);
        EXPECT_EQ(answer.Body, "end");
        const std::vector<std::string> heads = proxy.requests();
        ASSERT_EQ(heads.size(), 1u);
        // rfind with position 0 tests that the recorded head starts with the expected request
        // line.
        EXPECT_EQ(heads[0].rfind(QString::fromLatin1(c.proxied).arg(web.port()).toStdString(), 0), 0u)
            << heads[0];
    }
}

TEST_F(TunnelTest, WorkingProxyCarriesTrafficWithCredentials)
{
    RecordingHttpProxy proxy;
    THalvexHttpProxyIOHandler tunnel(proxyAt(proxy.port(), true));
    tunnel.ConnectClient(QStringLiteral("127.0.0.1"), web.port(), 5000);
    // The handler keeps the proxy's status line for callers to inspect.
    EXPECT_EQ(tunnel.ProxyStatusLine(), "HTTP/1.1 200 Connection established");
    ASSERT_TRUE(tunnel.Send("GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    QByteArray reply;
    // Reads until Receive returns empty, which the target's "Connection: close" brings about.
    for (QByteArray part = tunnel.Receive(); !part.isEmpty(); part = tunnel.Receive())
        reply += part;
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200"));
    // Ending in "hello" rather than "leaked" shows the credentials went only to the proxy.
    EXPECT_TRUE(reply.endsWith("hello"));
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string target = "127.0.0.1:" + std::to_string(web.port());
    // The exact head: CONNECT with host and port, a matching Host header and Basic credentials
    // from proxyAt.
    EXPECT_EQ(requests[0], "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                               "\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
}

TEST_F(TunnelTest, FailuresOfTheHandshake)
{
    RecordingHttpProxy denying;
    // A refusal reports the proxy's status line in the message.
    denying.connectReply = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n";
    THalvexHttpProxyIOHandler denied(proxyAt(denying.port()));
    EXPECT_EQ(failureOf(denied, QStringLiteral("127.0.0.1"), web.port()),
              QStringLiteral("HTTP proxy connect error: HTTP/1.1 407 Proxy Authentication Required"));

    RecordingHttpProxy endless;
    // A proxy that never ends its head is cut off with a receive error instead of read forever.
    endless.endlessHeaders = true;
    THalvexHttpProxyIOHandler capped(proxyAt(endless.port()));
    EXPECT_EQ(failureOf(capped, QStringLiteral("127.0.0.1"), web.port()),
              QStringLiteral("HTTP proxy recv error"));

    auto silent = makeSilentServer();
    THalvexHttpProxyIOHandler waiting(proxyAt(silent->port()));
    // A 300 ms timeout makes the silent server end in a receive error quickly.
    EXPECT_EQ(failureOf(waiting, QStringLiteral("127.0.0.1"), web.port(), 300),
              QStringLiteral("HTTP proxy recv error"));

    // An answer that is not an HTTP status line is a connect error.
    RawSocketServer garbage([](int fd) {
        readHead(fd);
        sendAll(fd, "SSH-2.0-OpenSSH\r\n\r\n");
    });
    THalvexHttpProxyIOHandler odd(proxyAt(garbage.port()));
    EXPECT_TRUE(failureOf(odd, QStringLiteral("127.0.0.1"), web.port())
                    .startsWith(QStringLiteral("HTTP proxy connect error")));

    // Nothing listens there, so only the "HTTP proxy" prefix of the message is fixed.
    const int closedPort = unusedLoopbackPort();
    THalvexHttpProxyIOHandler nobody(proxyAt(closedPort));
    EXPECT_TRUE(
        failureOf(nobody, QStringLiteral("127.0.0.1"), web.port()).startsWith(QStringLiteral("HTTP proxy")));
}

TEST_F(TunnelTest, TargetsThatWouldRewriteTheRequestAreRefused)
{
    RecordingHttpProxy proxy;
    // Hosts with a space, a line break, CR LF or nothing at all would break or extend the CONNECT
    // head.
    for (const QString &host :
         {QStringLiteral("a b"), QStringLiteral("h\r\nX-Evil: 1"), QStringLiteral("h\n"), QString()}) {
        THalvexHttpProxyIOHandler tunnel(proxyAt(proxy.port()));
        EXPECT_FALSE(failureOf(tunnel, host, 80).isEmpty());
    }
    THalvexHttpProxyIOHandler badPort(proxyAt(proxy.port()));
    // 70000 is above the largest TCP port, 65535.
    EXPECT_FALSE(failureOf(badPort, QStringLiteral("h"), 70000).isEmpty());
    // No CONNECT reached the proxy, so every refusal happens before anything is sent.
    for (const std::string &r : proxy.requests())
        EXPECT_EQ(r.find("CONNECT"), std::string::npos) << r;
}

} // namespace
