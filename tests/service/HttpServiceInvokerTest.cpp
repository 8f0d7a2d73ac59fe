// The HTTP service invoker against the fake platform server: form and XML posts, the kept client per
// server with its cookies, the new-session rule and the read time-out.

#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/system/unitGbk.h"
#include "support/FakePlatformServer.h"
#include "support/LoopbackServers.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// Full URL on the fake server for a path: baseUrl followed by, for example, "/form.do".
QString at(const FakePlatformServer &server, const char *path)
{
    return QString::fromStdString(server.baseUrl()) + QLatin1String(path);
}

// The reply is declared as UTF-8 XML; when a cookie is given, it is sent in a Set-Cookie header.
FakeHttpReply replyWith(const std::string &body, const std::string &cookie = {})
{
    FakeHttpReply r;
    r.body = body;
    r.contentType = "text/xml; charset=UTF-8";
    if (!cookie.empty())
        r.headers.emplace_back("Set-Cookie", cookie);
    return r;
}

} // namespace

TEST(HttpServiceInvoker, ParamsEncode)
{
    struct Case
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"a b&c", "a+b%26c"},
        {"x-y.z", "x%2Dy%2Ez"},
        {GbkEncode(QStringLiteral("中")), "%D6%D0"},
        {"", ""},
    };
    // Space becomes '+', while '&', '-' and '.' become upper-case %XX escapes. The two GBK bytes
    // of one character give two escapes, and empty input stays empty.
    for (const Case &c : cases)
        EXPECT_EQ(THalvexHTTPServiceInvoker::ParamsEncode(c.in), c.out) << c.in.constData();
}

TEST(HttpServiceInvoker, FormAndXmlPosts)
{
    FakePlatformServer server;
    server.serve("/form.do", replyWith("  <ok>中文</ok>\n"));
    THalvexHTTPServiceInvoker invoker;
    // The lines are sent as form fields joined with '&'. Only the part after '=' is encoded. A
    // line without '=' goes as written, spaces included, and "empty=" keeps its bare '='.
    ASSERT_TRUE(invoker.Invoke(at(server, "/form.do"), QStringList{"name=a b&c", "bare line", "empty="}));
    FakeRequest form = server.lastRequest();
    EXPECT_EQ(form.body, "name=a+b%26c&bare line&empty=");
    EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(invoker.ResponseCode(), 200);
    // The reply is trimmed of its outer whitespace and handed back as GBK, not in the UTF-8 the
    // server sent.
    EXPECT_EQ(invoker.GetResponseText(), GbkEncode(QStringLiteral("<ok>中文</ok>")));

    auto stream = std::make_unique<QBuffer>();
    stream->setData(GbkEncode(QStringLiteral("<x>纳税</x>")));
    stream->open(QIODevice::ReadOnly);
    // The stream holds GBK, yet the server receives UTF-8, so the invoker converts the XML before
    // posting it.
    ASSERT_TRUE(invoker.Invoke(at(server, "/form.do"), std::move(stream)));
    FakeRequest xml = server.lastRequest();
    EXPECT_EQ(xml.body, "<x>纳税</x>");
    EXPECT_EQ(xml.header("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(xml.header("Accept-Language"), "zh-cn");

    server.serve("/raw", replyWith(" \xff\xfe raw \n"));
    ASSERT_TRUE(invoker.Get(at(server, "/raw")));
    EXPECT_EQ(invoker.GetResponseText(), "\xff\xfe raw") << "a body that is not UTF-8 comes back as it came";

    // A 404 makes Get fail, but ResponseCode still reports the status; a refused connection also
    // fails.
    EXPECT_FALSE(invoker.Get(at(server, "/missing")));
    EXPECT_EQ(invoker.ResponseCode(), 404);
    EXPECT_FALSE(invoker.Get(QString::fromStdString(FakePlatformServer::refusedUrl()) + "/x"));
}

TEST(HttpServiceInvoker, OneClientPerServerKeepsCookiesAndTheSessionRule)
{
    FakePlatformServer server;
    QString base = QString::fromStdString(server.baseUrl());
    // Clear any cookie an earlier test stored for this server, so the checks start from none.
    DelCookie(base);
    server.serve("/x.do", replyWith("x", "theme=blue; Path=/"));
    server.serve("/y.do", replyWith("y"));
    server.serve("/login.do", replyWith("l", "JSESSIONID=abc; Path=/"));

    THalvexHTTPServiceInvoker invoker;
    ASSERT_TRUE(invoker.Get(base + "/x.do"));
    // theme is a cookie but not the session one, so this call does not count as a new session.
    EXPECT_FALSE(invoker.IsNewServiceSession());
    // The URL is upper-cased, yet the same client and its cookie jar are used, so the server sees
    // the cookie set by the first reply.
    ASSERT_TRUE(invoker.Get(base.toUpper().replace("HTTP://", "HTTP://") + "/y.do"));
    EXPECT_EQ(server.lastRequest().header("Cookie"), "theme=blue")
        << "the server's client and cookies are shared";
    EXPECT_EQ(GetCookie(base), "theme=blue");

    ASSERT_TRUE(invoker.Get(base + "/login.do"));
    EXPECT_TRUE(invoker.IsNewServiceSession());
    // After a new session on an invoker that does not allow one, the server has no cookie at all,
    // not even the theme cookie set before.
    EXPECT_EQ(GetCookie(base), "") << "a new session cookie is not kept unless allowed";

    // GetInstance(true) gives an invoker that allows a new session; its JSESSIONID is kept, on its
    // own.
    auto allowing = THalvexHTTPServiceInvoker::GetInstance(true);
    ASSERT_TRUE(allowing->Get(base + "/login.do"));
    EXPECT_TRUE(allowing->IsNewServiceSession());
    EXPECT_EQ(GetCookie(base), "JSESSIONID=abc");

    QList<QByteArray> handed;
    SetInternetCookieSink([&](const QString &url, const QByteArray &cookie) {
        EXPECT_EQ(url, base);
        handed << cookie;
    });
    // SetInternetCookie hands the stored cookie to the sink and reports whether there was one. The
    // sink is reset afterwards so that later tests do not call this lambda.
    EXPECT_TRUE(SetInternetCookie(base));
    EXPECT_EQ(handed, QList<QByteArray>{"JSESSIONID=abc"});
    SetInternetCookieSink(nullptr);

    DelCookie(base);
    EXPECT_EQ(GetCookie(base), "");
    EXPECT_FALSE(SetInternetCookie(base));
    ASSERT_TRUE(invoker.Get(base + "/y.do"));
    EXPECT_EQ(server.lastRequest().header("Cookie"), "") << "after DelCookie the next request starts afresh";
}

TEST(HttpServiceInvoker, GetHasAReadTimeOut)
{
    FakePlatformServer server;
    FakeHttpReply held = replyWith("late");
    held.gate = "late";
    server.serve("/slow", held);
    THalvexHTTPServiceInvoker invoker;
    // The gated reply is held until releaseGate, so it outlasts this ReadTimeout. Releasing the
    // gate afterwards lets the server's handler return before the server goes away.
    invoker.ReadTimeout = 300;
    EXPECT_FALSE(invoker.Get(at(server, "/slow")));
    server.releaseGate("late");
}

// The read time-out limits the time without data: a reply that keeps coming (a byte every 150 ms, longer
// than the limit in all) is had; one that falls silent for longer than the limit is not.
TEST(HttpServiceInvoker, ReadTimeOutIsATimeWithoutData)
{
    const std::unique_ptr<RawSocketServer> paced = makePacedServer(9, 150);
    const std::unique_ptr<RawSocketServer> stalled = makePacedServer(9, 150, 2);
    THalvexHTTPServiceInvoker invoker;
    // Nine bytes sent 150 ms apart take about 1350 ms, which is more than this limit. The paced
    // call therefore succeeds only because no single gap reaches the limit.
    invoker.ReadTimeout = 1000;
    // Both a form Invoke and a Get are run against each server, since each has its own read path.
    for (const bool post : {true, false}) {
        SCOPED_TRACE(post ? "post" : "get");
        const auto call = [&](const RawSocketServer &server) {
            const QString url = QStringLiteral("http://127.0.0.1:%1/x.do").arg(server.port());
            return post ? invoker.Invoke(url, QByteArray("a=1")) : invoker.Get(url);
        };
        EXPECT_TRUE(call(*paced));
        EXPECT_EQ(invoker.GetResponseStream(), "xxxxxxxxx");
        EXPECT_FALSE(call(*stalled));
    }
}

namespace {
// A subclass that adds nothing, used only to show that GetInstance returns the registered class.
class TOverridingInvoker : public THalvexHTTPServiceInvoker
{
    Q_OBJECT
public:
    using THalvexHTTPServiceInvoker::THalvexHTTPServiceInvoker;
};
} // namespace

TEST(HttpServiceInvoker, GetInstanceHonoursTheRegisteredClass)
{
    auto plain = THalvexHTTPServiceInvoker::GetInstance(false);
    EXPECT_STREQ(plain->metaObject()->className(), "THalvexHTTPServiceInvoker");
    EXPECT_FALSE(plain->AllowNewSession());
    std::unique_ptr<THalvexHTTPServiceInvoker> overridden;
    {
        // Registering under the lower-cased class name makes GetInstance build the subclass. The
        // registrar lives only inside the braces, so the instance is made while the registration
        // is in place.
        const THalvexClassRegistrar<TOverridingInvoker> overriding("thalvexhttpserviceinvoker");
        overridden = THalvexHTTPServiceInvoker::GetInstance(true);
    }
    EXPECT_NE(dynamic_cast<TOverridingInvoker *>(overridden.get()), nullptr);
    // The argument sets AllowNewSession whichever class is built.
    EXPECT_TRUE(overridden->AllowNewSession());
}

#include "HttpServiceInvokerTest.moc"
