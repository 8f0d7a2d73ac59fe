#include "framework/core/unit/net/unitHttpClient.h"

#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/net/unitHttpClientCurl.h"
#include "platform/LibraryTable.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>

using namespace halvex::httpclient;

namespace {

constexpr const char kCurlLibrary[] = "libcurl.so.4";

// The library's entry points, or null with *error set ("Cannot load <soname>: <why>", "<soname> has no
// <name>") when it does not open. Opened once, kept for the rest of the run.
const TCurlApi *openCurl(QString *error)
{
    static TCurlApi api;
    halvex::platform::LibraryTable lib(kCurlLibrary);
    lib.bind(api.global_init, "curl_global_init");
    lib.bind(api.easy_init, "curl_easy_init");
    lib.bind(api.easy_cleanup, "curl_easy_cleanup");
    lib.bind(api.easy_reset, "curl_easy_reset");
    lib.bind(api.easy_setopt, "curl_easy_setopt");
    lib.bind(api.easy_perform, "curl_easy_perform");
    lib.bind(api.easy_getinfo, "curl_easy_getinfo");
    lib.bind(api.easy_strerror, "curl_easy_strerror");
    lib.bind(api.slist_append, "curl_slist_append");
    lib.bind(api.slist_free_all, "curl_slist_free_all");
    *error = QString::fromLocal8Bit(lib.error());
    return lib.complete() ? &api : nullptr;
}

std::once_flag g_curlOpen;
const TCurlApi *g_curl = nullptr;
QString g_curlError;

} // namespace

namespace halvex::httpclient {

const TCurlApi &Curl()
{
    return *g_curl;
}

void appendToSlist(Slist &list, const QByteArray &line)
{
    curl_slist *grown = Curl().slist_append(list.get(), line.constData());
    if (!grown)
        throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

} // namespace halvex::httpclient

namespace {

std::mutex g_defaultCaMutex;
QString g_defaultCaFile;

std::mutex g_jarsMutex;
std::map<QString, std::shared_ptr<HttpCookieJar>> g_jars;

std::once_flag g_globalInit;

// An HTTP token (RFC 9110): what a request method may consist of.
bool isToken(const QByteArray &text)
{
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && kSymbols.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// The statuses a client follows to their Location.
bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    t->headerBytes += static_cast<qint64>(bytes);
    if (t->headerBytes > t->options->MaxHeaderBytes) {
        t->headerTooLarge = true;
        return 0;
    }
    QByteArray line(data, static_cast<qsizetype>(bytes));
    // A new status line starts the header block of the next response (redirect, 100 Continue).
    if (line.startsWith("HTTP/")) {
        t->response->RawHeaders.clear();
        t->response->RawHeaderLines.clear();
        const QList<QByteArray> parts = line.simplified().split(' ');
        t->hopStatus = parts.size() > 1 ? parts[1].toInt() : 0;
        t->skipBody = false;
    } else if (t->ownRedirects && isFollowedRedirect(t->hopStatus) && line.left(9).toLower() == "location:") {
        t->skipBody = true;
    }
    t->response->RawHeaders.append(line);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (!line.isEmpty())
        t->response->RawHeaderLines.append(line);
    return bytes;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    if (t->skipBody)
        return bytes;
    if (t->response->BodyBytes + static_cast<qint64>(bytes) > t->options->MaxResponseBytes) {
        t->bodyTooLarge = true;
        return 0;
    }
    t->response->BodyBytes += static_cast<qint64>(bytes);
    if (t->request->BodySink) {
        if (!t->request->BodySink(data, bytes)) {
            t->sinkRefused = true;
            return 0;
        }
    } else {
        t->response->Body.append(data, static_cast<qsizetype>(bytes));
    }
    return bytes;
}

// Called once the connection stands (connected or reused, TLS done), just before the request is sent.
int onRequestSent(void *user, char *, char *, int, int)
{
    auto *t = static_cast<Transfer *>(user);
    t->requestSent = true;
    t->lastData = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

// Whether the transfer has gone without data for longer than its idle limit; any byte received
// (header or body) or sent restarts the clock.
bool silentTooLong(Transfer &t, qint64 moved)
{
    if (t.idleMs <= 0 || !t.requestSent)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (moved != t.movedBytes) {
        t.movedBytes = moved;
        t.lastData = now;
        return false;
    }
    return now - t.lastData > std::chrono::milliseconds(t.idleMs);
}

int onProgress(void *user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto *t = static_cast<Transfer *>(user);
    if (silentTooLong(*t, t->headerBytes + dlNow + ulNow)) {
        t->idleTimedOut = true;
        return 1;
    }
    if (t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    if (*t->progress && !(*t->progress)(dlNow, dlTotal, ulNow, ulTotal)) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

// What ended a failed transfer, from this side's view: a silence or a time limit of ours, a stop asked
// for, or the server refusing or closing the connection.
THttpCause causeOf(CURLcode code, const Transfer &t)
{
    if (t.idleTimedOut)
        return THttpCause::IdleTimeout;
    if (t.cancelled || t.sinkRefused || code == CURLE_ABORTED_BY_CALLBACK)
        return t.headerTooLarge || t.bodyTooLarge ? THttpCause::Other : THttpCause::Cancelled;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        // Only a refusal: an unreachable network or host is no answer of the server's.
        return t.osErrno == ECONNREFUSED ? THttpCause::Refused : THttpCause::Other;
    case CURLE_OPERATION_TIMEDOUT:
        return t.requestSent ? THttpCause::TotalTimeout : THttpCause::ConnectTimeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return THttpCause::ServerClosed;
    default:
        return THttpCause::Other;
    }
}

THttpErrorKind kindOf(CURLcode code, const Transfer &t)
{
    if (t.headerTooLarge || t.bodyTooLarge)
        return THttpErrorKind::TooLarge;
    if (t.idleTimedOut)
        return THttpErrorKind::Timeout;
    if (t.cancelled || t.sinkRefused)
        return THttpErrorKind::Cancelled;
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return THttpErrorKind::Cancelled;
    case CURLE_OPERATION_TIMEDOUT:
        return THttpErrorKind::Timeout;
    case CURLE_FILESIZE_EXCEEDED:
        return THttpErrorKind::TooLarge;
    case CURLE_OUT_OF_MEMORY:
        // What libcurl reports for a header line longer than its own line buffer.
        return THttpErrorKind::TooLarge;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Also what a reply without a status line (HTTP/0.9, garbage) gives: that is a broken
        // server, not a bad address. A refused redirect comes after the 3xx header block.
        return t.badScheme || !t.response->RawHeaderLines.isEmpty() ? THttpErrorKind::BadUrl
                                                                    : THttpErrorKind::Transport;
    case CURLE_URL_MALFORMAT:
        return THttpErrorKind::BadUrl;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return THttpErrorKind::Tls;
    default:
        return THttpErrorKind::Transport;
    }
}

QString messageOf(THttpErrorKind kind, CURLcode code, const char *detail)
{
    QString text;
    switch (kind) {
    case THttpErrorKind::Timeout:
        text = QStringLiteral("网络请求超时");
        break;
    case THttpErrorKind::Cancelled:
        text = QStringLiteral("网络请求已取消");
        break;
    case THttpErrorKind::Tls:
        text = QStringLiteral("安全连接失败");
        break;
    case THttpErrorKind::TooLarge:
        text = QStringLiteral("服务器返回的数据过大");
        break;
    case THttpErrorKind::BadUrl:
        text = QStringLiteral("不支持的网络地址");
        break;
    default:
        text = QStringLiteral("网络连接失败");
        break;
    }
    QString why = QString::fromUtf8(detail && *detail ? detail : Curl().easy_strerror(code));
    return text + QStringLiteral("：") + why;
}

// A refused size names the cap it passed; libcurl's own text would blame the write or the memory.
QString tooLargeMessage(CURLcode code, const Transfer &t)
{
    // libcurl reports a header line longer than its own buffer as out of memory.
    if (t.headerTooLarge || code == CURLE_OUT_OF_MEMORY)
        return QStringLiteral("服务器返回的应答头超过大小上限（%1字节）").arg(t.options->MaxHeaderBytes);
    return QStringLiteral("服务器返回的数据超过大小上限（%1字节）").arg(t.options->MaxResponseBytes);
}

// Whole seconds, rounded up: "1秒" for a limit of 500 ms.
qint64 secondsOf(qint64 ms)
{
    return (std::max<qint64>(0, ms) + 999) / 1000;
}

// The words of the causes the user must tell apart: which limit passed, or who closed the connection.
QString causeMessage(THttpCause cause, const Transfer &t, const char *detail)
{
    const HttpOptions &o = *t.options;
    switch (cause) {
    case THttpCause::IdleTimeout:
        return QStringLiteral("网络请求超时：%1秒内没有收到数据，本机结束了传输").arg(secondsOf(t.idleMs));
    case THttpCause::TotalTimeout:
        return QStringLiteral("网络请求超时：超过%1秒的时限，本机结束了传输").arg(secondsOf(o.TimeoutMs));
    case THttpCause::ConnectTimeout:
        return QStringLiteral("网络连接超时：%1秒内没有连上服务器，本机放弃了连接")
            .arg(secondsOf(o.ConnectTimeoutMs));
    case THttpCause::Refused: {
        // The address says more to a reader than libcurl's English.
        const QUrl url(t.request ? t.request->Url.trimmed() : QString());
        const QString where =
            url.host().isEmpty()
                ? QString::fromUtf8(detail)
                : url.host() + ':' + QString::number(url.port(url.scheme() == "https" ? 443 : 80));
        return QStringLiteral("网络连接失败：服务器拒绝了连接（%1）").arg(where);
    }
    case THttpCause::ServerClosed:
        return QStringLiteral("网络连接中断：服务器在应答完成前断开了连接（已收到%1字节）")
            .arg(t.response->BodyBytes);
    default:
        return QString();
    }
}

} // namespace

HttpRequest HttpRequest::Get(const QString &url)
{
    HttpRequest r;
    r.Url = url;
    return r;
}

HttpRequest HttpRequest::Post(const QString &url, const QByteArray &body, const QByteArray &contentType)
{
    HttpRequest r;
    r.Method = "POST";
    r.Url = url;
    r.Body = body;
    if (!contentType.isEmpty())
        r.SetHeader("Content-Type", contentType);
    return r;
}

void HttpRequest::SetHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : Headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    Headers.append({name, value});
}

QList<QByteArray> HttpResponse::Headers(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const QByteArray &line : RawHeaderLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        if (line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}

QByteArray HttpResponse::Header(const QByteArray &name) const
{
    const QList<QByteArray> all = Headers(name);
    return all.isEmpty() ? QByteArray() : all.first();
}

void HttpResponse::ThrowIfNotSuccess() const
{
    if (!IsSuccess())
        throw EHttpError(THttpErrorKind::Status, QStringLiteral("服务器返回错误状态：%1").arg(StatusCode),
                         StatusCode);
}

EHttpError::EHttpError(THttpErrorKind kind, const QString &message, int statusCode, int curlCode)
    : EHttpError(kind,
                 kind == THttpErrorKind::Status      ? THttpCause::Status
                 : kind == THttpErrorKind::Cancelled ? THttpCause::Cancelled
                                                     : THttpCause::Other,
                 message, statusCode, curlCode)
{
}

EHttpError::EHttpError(THttpErrorKind kind, THttpCause cause, const QString &message, int statusCode,
                       int curlCode)
    : EHalvexError(message), m_kind(kind), m_cause(cause), m_statusCode(statusCode), m_curlCode(curlCode)
{
}

EHttpError::EHttpError(THttpCause cause, const QString &message, int statusCode)
    : EHttpError(cause == THttpCause::Status      ? THttpErrorKind::Status
                 : cause == THttpCause::Cancelled ? THttpErrorKind::Cancelled
                 : cause == THttpCause::IdleTimeout || cause == THttpCause::TotalTimeout ||
                         cause == THttpCause::ConnectTimeout
                     ? THttpErrorKind::Timeout
                     : THttpErrorKind::Transport,
                 cause, message, statusCode)
{
}

QString HttpBaseAddress(const QString &url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url;
    const qsizetype slash = url.indexOf(QLatin1Char('/'), scheme + 3);
    return slash < 0 ? url : url.left(slash);
}

std::shared_ptr<HttpCookieJar> HttpCookieJar::ForUrl(const QString &url)
{
    const QString key = HttpBaseAddress(url).toLower();
    std::scoped_lock lock(g_jarsMutex);
    auto &jar = g_jars[key];
    if (!jar)
        jar = std::make_shared<HttpCookieJar>();
    return jar;
}

void HttpCookieJar::Forget(const QString &url)
{
    const QString key = HttpBaseAddress(url).toLower();
    std::scoped_lock lock(g_jarsMutex);
    g_jars.erase(key);
}

QList<QByteArray> HttpCookieJar::Lines() const
{
    std::scoped_lock lock(m_mutex);
    return m_lines;
}

void HttpCookieJar::SetLines(const QList<QByteArray> &lines)
{
    std::scoped_lock lock(m_mutex);
    m_lines = lines;
}

void HttpCookieJar::Clear()
{
    std::scoped_lock lock(m_mutex);
    m_lines.clear();
}

QList<QByteArray> HttpCookieJar::NameValues() const
{
    QList<QByteArray> result;
    for (const QByteArray &line : Lines()) {
        // Netscape format: domain, subdomains, path, secure, expiry, name, value (tab separated).
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 7)
            result.append(fields.at(5) + '=' + fields.at(6));
    }
    return result;
}

void SetHttpDefaultTrustedCaFile(const QString &path)
{
    std::scoped_lock lock(g_defaultCaMutex);
    g_defaultCaFile = path;
}

QString HttpDefaultTrustedCaFile()
{
    {
        std::scoped_lock lock(g_defaultCaMutex);
        if (!g_defaultCaFile.isEmpty())
            return g_defaultCaFile;
    }
    return HalvexDeploymentLoaded() ? HalvexDeployment().TrustedCaFile : QString();
}

void HttpGlobalInitialize()
{
    std::call_once(g_curlOpen, [] { g_curl = openCurl(&g_curlError); });
    if (!g_curl)
        throw EHttpError(THttpErrorKind::Transport, g_curlError);
    std::call_once(g_globalInit, [] { Curl().global_init(CURL_GLOBAL_DEFAULT); });
}

struct HttpClient::Handle
{
    CURL *curl = nullptr;
    Handle()
    {
        HttpGlobalInitialize();
        curl = Curl().easy_init();
        if (!curl)
            throw std::bad_alloc();
    }
    ~Handle() { Curl().easy_cleanup(curl); }
};

HttpClient::HttpClient() : m_handle(std::make_unique<Handle>()) {}

HttpClient::~HttpClient() = default;

namespace {

// The request is checked before the handle is touched; answers the method to send. The method is sent
// as it is: only a token may stand there; CR or LF in a header would let a value start a header of
// its own.
QByteArray checkedMethod(const HttpRequest &request)
{
    const QByteArray method = request.Method.toUpper();
    if (!isToken(method))
        throw EHttpError(THttpErrorKind::BadUrl,
                         QStringLiteral("请求方法无效：") + QString::fromLatin1(method.toPercentEncoding()));
    for (const auto &h : request.Headers) {
        if (h.first.contains('\r') || h.first.contains('\n') || h.second.contains('\r') ||
            h.second.contains('\n'))
            throw EHttpError(THttpErrorKind::BadUrl,
                             QStringLiteral("请求头无效：") + QString::fromLatin1(h.first));
    }
    return method;
}

// What every transfer of the handle starts from: the address, the protocols, the client's name.
void setConnection(CURL *curl, const HttpOptions &options, const QByteArray &url, char *errorBuffer)
{
    Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    Curl().easy_setopt(curl, CURLOPT_URL, url.constData());
    Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Curl().easy_setopt(curl, CURLOPT_USERAGENT, options.UserAgent.constData());
    if (options.ReceiveBufferBytes > 0)
        Curl().easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(options.ReceiveBufferBytes));
}

// The request's headers; without its credentials for another host than the first. No "Expect:
// 100-continue" round trip for large posts.
Slist headerList(const HttpRequest &request, bool withCredentials)
{
    Slist list;
    for (const auto &h : request.Headers)
        if (withCredentials || (h.first.toLower() != "authorization" && h.first.toLower() != "cookie"))
            appendToSlist(list, h.second.isEmpty() ? h.first + ':' : h.first + ": " + h.second);
    appendToSlist(list, "Expect:");
    return list;
}

void setCallbacks(CURL *curl, Transfer &t)
{
    Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    Curl().easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    Curl().easy_setopt(curl, CURLOPT_PREREQFUNCTION, onRequestSent);
    Curl().easy_setopt(curl, CURLOPT_PREREQDATA, &t);
}

// Why the next hop is not taken, as libcurl would say it, or CURLE_OK.
CURLcode refusedRedirect(int hops, const QString &scheme, const HttpOptions &options, bool secureOrigin,
                         char *errorBuffer)
{
    if (hops >= options.MaxRedirects) {
        std::snprintf(errorBuffer, CURL_ERROR_SIZE, "Maximum (%d) redirects followed", options.MaxRedirects);
        return CURLE_TOO_MANY_REDIRECTS;
    }
    if (scheme != QLatin1String("https") && (secureOrigin || scheme != QLatin1String("http"))) {
        std::snprintf(errorBuffer, CURL_ERROR_SIZE, "Protocol \"%s\" not supported",
                      scheme.toUtf8().constData());
        return CURLE_UNSUPPORTED_PROTOCOL;
    }
    return CURLE_OK;
}

// Each hop on the same handle: cookies, time limits and callbacks carry over, as in libcurl's own
// following; the method turns into GET where libcurl turns it, and the credentials of the request's
// headers stay with its host. Answers the code of the last hop.
CURLcode followRedirectsByHand(CURL *curl, CURLcode code, Transfer &t, const HttpProxySettings &proxy,
                               const QByteArray &method, bool secureOrigin, char *errorBuffer)
{
    QByteArray hopUrl;
    Slist hopHeaders;
    const QString firstHost = QUrl(t.request->Url.trimmed()).host();
    for (int hops = 0; code == CURLE_OK && t.skipBody; ++hops) {
        readResponseInfo(curl, *t.response);
        const QUrl target(t.response->RedirectUrl);
        code = refusedRedirect(hops, target.scheme().toLower(), *t.options, secureOrigin, errorBuffer);
        if (code != CURLE_OK)
            break;
        const int status = t.hopStatus;
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            Curl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<char *>(nullptr));
            Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        if (target.host().compare(firstHost, Qt::CaseInsensitive) != 0 && !hopHeaders) {
            hopHeaders = headerList(*t.request, false);
            Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, hopHeaders.get());
        }
        hopUrl = target.toEncoded();
        Curl().easy_setopt(curl, CURLOPT_URL, hopUrl.constData());
        setProxy(curl, proxy, target.host());
        t.skipBody = false;
        code = Curl().easy_perform(curl);
    }
    return code;
}

// A failed transfer as the error the caller sees: the cap passed, the cause told apart, or libcurl's kind.
[[noreturn]] void throwTransferError(CURL *curl, CURLcode code, Transfer &t, const char *errorBuffer)
{
    Curl().easy_getinfo(curl, CURLINFO_OS_ERRNO, &t.osErrno);
    const THttpErrorKind kind = kindOf(code, t);
    const THttpCause cause = kind == THttpErrorKind::TooLarge ? THttpCause::Other : causeOf(code, t);
    QString message = kind == THttpErrorKind::TooLarge
                          ? tooLargeMessage(code, t)
                          : causeMessage(cause, t, errorBuffer[0] ? errorBuffer : Curl().easy_strerror(code));
    if (message.isEmpty())
        message = messageOf(kind, code, errorBuffer);
    throw EHttpError(kind, cause, message, 0, static_cast<int>(code));
}

} // namespace

HttpResponse HttpClient::Perform(const HttpRequest &request)
{
    HttpResponse response;
    Perform(request, response);
    return response;
}

void HttpClient::Perform(const HttpRequest &request, HttpResponse &response)
{
    response = HttpResponse();
    if (m_cancel.load())
        throw EHttpError(THttpErrorKind::Cancelled, messageOf(THttpErrorKind::Cancelled, CURLE_OK, ""));
    const QByteArray method = checkedMethod(request);

    CURL *curl = m_handle->curl;
    // Reset keeps live connections and the TLS session cache; everything else is set anew.
    Curl().easy_reset(curl);

    Transfer t{.response = &response,
               .request = &request,
               .options = &m_options,
               .progress = &m_progress,
               .cancel = &m_cancel};
    // Without any time limit a silent server would hold the transfer for ever.
    t.idleMs = m_options.IdleTimeoutMs > 0 ? m_options.IdleTimeoutMs
               : m_options.TimeoutMs <= 0  ? HttpOptions::DefaultIdleTimeoutMs
                                           : 0;

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const QByteArray url = request.Url.trimmed().toUtf8();
    const bool secureOrigin = url.left(8).toLower() == "https://";
    t.badScheme = !secureOrigin && url.left(7).toLower() != "http://";
    // The bypass entries libcurl cannot say are decided per host, so each hop of a redirect is decided
    // anew: the client follows the redirects itself then.
    t.ownRedirects = m_options.FollowRedirects && m_proxy.IsActive() && !m_proxy.BypassHosts.isEmpty();

    setConnection(curl, m_options, url, errorBuffer);
    setTimeLimits(curl, m_options);
    TrySetupSSL(curl, m_options, t);
    setRedirects(curl, m_options, secureOrigin, t.ownRedirects);
    setProxy(curl, m_proxy, QUrl(request.Url.trimmed()).host());
    const std::shared_ptr<HttpCookieJar> jar = loadCookies(curl, m_options, request);
    setMethodAndBody(curl, method, request);
    // The header list is not copied by libcurl: it lives until the transfer ends.
    const Slist headers = headerList(request, true);
    Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    setCallbacks(curl, t);

    CURLcode code = Curl().easy_perform(curl);
    code = followRedirectsByHand(curl, code, t, m_proxy, method, secureOrigin, errorBuffer);
    if (jar)
        storeCookies(curl, *jar);

    // What arrived stays in the response also when the transfer failed.
    readResponseInfo(curl, response);
    if (code != CURLE_OK)
        throwTransferError(curl, code, t, errorBuffer);
}

void HttpClient::ProbeConnection(const QString &host, int port)
{
    if (m_cancel.load())
        throw EHttpError(THttpErrorKind::Cancelled, messageOf(THttpErrorKind::Cancelled, CURLE_OK, ""));
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(host.trimmed());
    address.setPort(port);
    if (address.host().isEmpty() || port <= 0 || port > 65535 || !address.isValid())
        throw EHttpError(THttpErrorKind::BadUrl,
                         QStringLiteral("不支持的网络地址：%1:%2").arg(host.trimmed()).arg(port));
    // A handle of its own: the connection left open by a connect-only transfer goes with it.
    Handle probe;
    HttpResponse response;
    Transfer t{.response = &response, .options = &m_options, .progress = &m_progress, .cancel = &m_cancel};
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const QByteArray url = address.toEncoded();
    CURL *curl = probe.curl;
    Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    Curl().easy_setopt(curl, CURLOPT_URL, url.constData());
    Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    // Through an HTTP proxy the connection is a tunnel, never a forwarded request.
    Curl().easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    setTimeLimits(curl, m_options);
    setProxy(curl, m_proxy, address.host());
    Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    const CURLcode code = Curl().easy_perform(curl);
    if (code != CURLE_OK) {
        Curl().easy_getinfo(curl, CURLINFO_OS_ERRNO, &t.osErrno);
        const THttpErrorKind kind = kindOf(code, t);
        throw EHttpError(kind, causeOf(code, t), messageOf(kind, code, errorBuffer), 0,
                         static_cast<int>(code));
    }
}
