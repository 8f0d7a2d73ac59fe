/*
 * Sends service calls (form posts, XML posts and GETs) through one kept HttpClient per server base
 * address, shared by the whole process. GetInstance makes the invoker registered under its class
 * name, or a plain one if that fails. Invoke and Get both go through Perform, which holds the
 * server's client for the whole request, stores the status code and body, then passes the header
 * lines to DoAfterResponse to detect a new session cookie. GetResponseText turns a UTF-8 body into
 * GBK bytes. The free cookie functions work on the same client list and on the cookie jar for a
 * base address.
 */
#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"

#include "framework/core/service/unitServiceLog.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/system/unitGbk.h"

#include <QHash>
#include <QStringDecoder>

#include <map>
#include <mutex>

namespace {

const THalvexClassRegistrar<THalvexHTTPServiceInvoker>
    g_registerHalvexHTTPServiceInvoker("THalvexHTTPServiceInvoker");

// A kept client: one per server, one call at a time.
struct TKeptClient
{
    // Perform holds this for the whole request, so calls to one server wait for each other while
    // calls to other servers go ahead.
    std::mutex Busy;
    HttpClient Client;
};

struct TClientList
{
    std::mutex Lock;
    // Keys come from HttpBaseAddress in lower case, so URLs of one server that differ only in
    // letter case share a client.
    std::map<QString, std::shared_ptr<TKeptClient>> Clients; // key: lower-case base address
    TInternetCookieSink CookieSink;
};

TClientList &HTTPClientList()
{
    static TClientList list;
    return list;
}

QString keyOf(const QString &url)
{
    return HttpBaseAddress(url).toLower();
}

// Only looks up and never creates, so GetCookie and SetInternetCookie do nothing for a server that
// has not been called yet.
std::shared_ptr<TKeptClient> findClient(const QString &baseURL)
{
    TClientList &list = HTTPClientList();
    std::scoped_lock lock(list.Lock);
    auto it = list.Clients.find(keyOf(baseURL));
    return it == list.Clients.end() ? nullptr : it->second;
}

std::shared_ptr<TKeptClient> clientFor(const QString &url)
{
    TClientList &list = HTTPClientList();
    std::scoped_lock lock(list.Lock);
    // operator[] inserts an empty pointer for a new key, which the check below fills. The returned
    // shared_ptr keeps the client alive during a call even if DelCookie erases the entry
    // meanwhile.
    std::shared_ptr<TKeptClient> &kept = list.Clients[keyOf(url)];
    if (!kept) {
        kept = std::make_shared<TKeptClient>();
        kept->Client.Options().FollowRedirects = true;
        // The proxy is applied once, when the server's client is made.
        if (HalvexProxy)
            HalvexProxy->SetHTTPClientProxy(kept->Client);
    }
    return kept;
}

} // namespace

THalvexHTTPServiceInvoker::THalvexHTTPServiceInvoker(QObject *parent) : QObject(parent) {}

THalvexHTTPServiceInvoker::~THalvexHTTPServiceInvoker() = default;

std::unique_ptr<THalvexHTTPServiceInvoker> THalvexHTTPServiceInvoker::GetInstance(bool AllowNewSession)
{
    std::unique_ptr<THalvexHTTPServiceInvoker> invoker;
    try {
        invoker.reset(
            CreateHalvexObjectAs<THalvexHTTPServiceInvoker>(QStringLiteral("THalvexHTTPServiceInvoker")));
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Creating the registered HTTP service invoker"), e);
        invoker.reset();
    }
    if (!invoker)
        invoker = std::make_unique<THalvexHTTPServiceInvoker>();
    // Set on the fallback as well, since DoAfterResponse reads it after every reply.
    invoker->SetAllowNewSession(AllowNewSession);
    return invoker;
}

// Spaces become '+', ASCII letters and digits stay, and every other byte becomes %XX in upper-case
// hex. For example, "a b=1" becomes "a+b%3D1".
QByteArray THalvexHTTPServiceInvoker::ParamsEncode(const QByteArray &Text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(Text.size() * 3);
    for (char c : Text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b == ' ')
            out += '+';
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
            out += c;
        else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

void THalvexHTTPServiceInvoker::EncodeRequestParams(QStringList &Strings)
{
    // The lines are byte containers (GBK or UTF-8 as the caller made them), kept in Latin-1 form.
    for (QString &line : Strings) {
        // Only the text after the first '=' is encoded. A line with no '=' or an empty value is
        // left unchanged, so "name=a b" becomes "name=a+b".
        int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || eq == line.size() - 1)
            continue;
        line = line.left(eq + 1) + QString::fromLatin1(ParamsEncode(line.mid(eq + 1).toLatin1()));
    }
}

bool THalvexHTTPServiceInvoker::Invoke(const QString &URL, QStringList Params)
{
    EncodeRequestParams(Params);
    return Perform(URL, TRequestKind::Form, Params.join(QLatin1Char('&')).toLatin1());
}

bool THalvexHTTPServiceInvoker::Invoke(const QString &URL, const QByteArray &Text)
{
    // The text is decoded from GBK and re-encoded as UTF-8, then sent as a single form line, which
    // is encoded after its first '='.
    return Invoke(URL, QStringList{QString::fromLatin1(GbkDecode(Text).toUtf8())});
}

bool THalvexHTTPServiceInvoker::Invoke(const QString &URL, std::unique_ptr<QIODevice> Stream)
{
    // A null stream sends an empty body.
    QByteArray text = Stream ? Stream->readAll() : QByteArray();
    Stream.reset();
    return Perform(URL, TRequestKind::Xml, GbkDecode(text).toUtf8());
}

bool THalvexHTTPServiceInvoker::Get(const QString &URL)
{
    return Perform(URL, TRequestKind::Get, QByteArray());
}

bool THalvexHTTPServiceInvoker::Perform(const QString &URL, TRequestKind Kind, const QByteArray &Body)
{
    FServiceURL = URL;
    FResponseStream.clear();
    std::shared_ptr<TKeptClient> kept = clientFor(URL);
    std::scoped_lock busy(kept->Busy);
    HttpClient &client = kept->Client;
    // A read time-out: a reply that keeps coming is not cut, a silent server is.
    client.Options().TimeoutMs = 0;
    client.Options().IdleTimeoutMs = ReadTimeout;

    HttpRequest request;
    if (Kind == TRequestKind::Get) {
        request = HttpRequest::Get(URL);
    } else if (Kind == TRequestKind::Form) {
        request = HttpRequest::Post(URL, Body, "application/x-www-form-urlencoded");
    } else {
        request = HttpRequest::Post(URL, Body, "text/xml; charset=UTF-8");
        request.SetHeader("Accept-Language", "zh-cn");
        request.SetHeader("Accept-Charset", "UTF-8");
    }
    try {
        HttpResponse response = client.Perform(request);
        FResponseCode = response.StatusCode;
        FResponseStream = response.Body;
        DoAfterResponse(response.RawHeaderLines);
        // Only status 200 counts as success, but the code and body of any other reply are still
        // kept for the caller.
        return FResponseCode == 200;
    } catch (const EHalvexError &e) {
        const char *what = Kind == TRequestKind::Form  ? "Invoke的List处理出错："
                           : Kind == TRequestKind::Xml ? "Invoke的流处理出错："
                                                       : "Get处理出错：";
        ServiceLogRecord(QStringLiteral("THalvexHTTPServiceInvoker"),
                         Kind == TRequestKind::Get ? QStringLiteral("Get") : QStringLiteral("Invoke"),
                         QString::fromUtf8(what) + e.Message());
        return false;
    }
}

void THalvexHTTPServiceInvoker::DoAfterResponse(const QList<QByteArray> &RawHeaderLines)
{
    // A reply with no header lines leaves the flag as the previous call set it.
    if (RawHeaderLines.isEmpty())
        return;
    FIsNewServiceSession = false;
    for (const QByteArray &line : RawHeaderLines) {
        // Matches the header name in any case; mid(11) skips the colon. "Set-Cookie:
        // JSESSIONID=ab; Path=/" yields "JSESSIONID=ab;", while a cookie with no ';' becomes empty
        // and never matches.
        if (line.left(10).toUpper() != "SET-COOKIE")
            continue;
        QByteArray cookie = line.mid(11).trimmed();
        int semicolon = cookie.indexOf(';');
        cookie = semicolon < 0 ? QByteArray() : cookie.left(semicolon + 1);
        if (cookie.startsWith("JSESSIONID") || cookie.startsWith("DovrSession")) {
            FIsNewServiceSession = true;
            // The first session cookie found decides the result. When new sessions are not
            // allowed, the jar for this URL is emptied.
            if (!FAllowNewSession)
                HttpCookieJar::ForUrl(FServiceURL)->Clear();
            break;
        }
    }
}

QByteArray THalvexHTTPServiceInvoker::GetResponseText() const
{
    QByteArray body = FResponseStream.trimmed();
    if (body.isEmpty())
        return body;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    // A body that is not valid UTF-8 is returned unchanged.
    if (utf8.hasError())
        return body;
    return GbkEncode(text);
}

QString GetCookie(const QString &BaseURL)
{
    if (!findClient(BaseURL))
        return QString();
    QStringList cookies;
    for (const QByteArray &c : HttpCookieJar::ForUrl(BaseURL)->NameValues())
        cookies << QString::fromUtf8(c);
    return cookies.join(QLatin1Char(';'));
}

void DelCookie(const QString &BaseURL)
{
    TClientList &list = HTTPClientList();
    {
        std::scoped_lock lock(list.Lock);
        // The next call to this server then makes a fresh client, with the proxy applied again.
        list.Clients.erase(keyOf(BaseURL));
    }
    HttpCookieJar::Forget(BaseURL);
}

bool SetInternetCookie(const QString &BaseURL)
{
    if (!findClient(BaseURL))
        return false;
    TInternetCookieSink sink;
    {
        TClientList &list = HTTPClientList();
        std::scoped_lock lock(list.Lock);
        // The sink is copied under the lock and called without it, so the sink can call
        // SetInternetCookieSink without blocking on the non-recursive mutex.
        sink = list.CookieSink;
    }
    if (sink)
        for (const QByteArray &c : HttpCookieJar::ForUrl(BaseURL)->NameValues())
            sink(BaseURL, c);
    return true;
}

void SetInternetCookieSink(TInternetCookieSink Sink)
{
    TClientList &list = HTTPClientList();
    std::scoped_lock lock(list.Lock);
    list.CookieSink = std::move(Sink);
}
