#pragma once

// The one HTTP client of the system, over libcurl. Every caller (SOAP layer, XML controller,
// downloads, update engine, address checks) goes through it, so TLS verification, proxies,
// redirect rules and size caps are the same everywhere.
//
// Usage:
//     HttpClient client;                           // one easy handle, reused (keep-alive)
//     client.Options().TimeoutMs = 120000;
//     client.SetProxy(proxySnapshot);              // see THalvexProxy::SetHTTPClientProxy
//     HttpRequest req = HttpRequest::Post(url, body, "text/xml; charset=UTF-8");
//     HttpResponse resp = client.Perform(req);     // any HTTP status comes back as a response
//     if (!resp.IsSuccess()) ...                   // or resp.ThrowIfNotSuccess()
//
// Perform() raises EHttpError for everything that is not an HTTP answer: connection refused,
// DNS, TLS, time-out, cancel, a reply over the size caps, a bad URL. EHttpError::Kind() tells
// them apart; an HTTP status (404, 500) is never a transport failure.
//
// Threads: one HttpClient serves one call at a time; Cancel() may be called from any thread.

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Type of the proxy a client uses. The configuration's types 1, 2, 3 map to the three SOCKS
// kinds, 4 and 5 to Http.
enum class THttpProxyKind
{
    None,
    Socks4,
    Socks4a,
    Socks5,
    Http
};

// A snapshot of the proxy settings, copied into a client (never a live reference).
struct HALVEX_CORE_EXPORT HttpProxySettings
{
    THttpProxyKind Kind = THttpProxyKind::None;
    QString Host;
    int Port = 0;
    // Credentials go to the proxy only (Proxy-Authorization, SOCKS5 user/password, SOCKS4 user id).
    bool NeedAuthentication = false;
    QString UserName;
    QString Password;
    // Hosts reached without the proxy, in libcurl's no-proxy form ("a.example,.corp,10.0.0.0/8", "*" for
    // all); the system's internet settings give one. (Initialised so that lists without it stay complete.)
    QString Bypass = {};
    // Entries of the system's bypass list decided from the address's host (HttpBypassesProxy): "<local>"
    // and entries with "*", which libcurl's form cannot say.
    QStringList BypassHosts = {};

    bool IsActive() const { return Kind != THttpProxyKind::None && !Host.isEmpty(); }
};

// Per-client settings. Defaults suit a service call.
struct HALVEX_CORE_EXPORT HttpOptions
{
    int ConnectTimeoutMs = 30000;
    // Whole transfer, 0 = no limit (read time-outs use IdleTimeoutMs instead).
    int TimeoutMs = 120000;
    // A read time-out: the longest time without a byte moving either way once the request is on its way
    // (after the connect and any TLS handshake), 0 = off; a reply that keeps coming is never cut by it,
    // however slowly it comes. Checked when libcurl wakes, at least once a second, so it ends a silence
    // up to a second late. A transfer with neither limit takes DefaultIdleTimeoutMs, so a silent server
    // cannot hold it for ever.
    int IdleTimeoutMs = 0;
    static constexpr int DefaultIdleTimeoutMs = 120000;
    // Caps on what a server may send.
    qint64 MaxResponseBytes = 64LL * 1024 * 1024;
    qint64 MaxHeaderBytes = 64 * 1024;
    // Bytes libcurl reads from the connection at a time, and so the largest piece a BodySink gets;
    // 0 keeps libcurl's 16 KiB. Large downloads take more per call, so fewer calls per byte.
    int ReceiveBufferBytes = 0;
    // Redirects: off by default (a 302 comes back as the response). When on, only http/https
    // targets, never from https down to http.
    bool FollowRedirects = false;
    int MaxRedirects = 5;
    // An extra CA certificate file trusted besides the system store. Empty: HttpDefaultTrustedCaFile().
    QString TrustedCaFile;
    // Cookies are kept per base address (scheme://host:port) for the life of the process.
    bool UseCookies = true;
    QByteArray UserAgent = "Mozilla/4.0 (compatible; Halvex)";
};

// One request. Headers are sent as given ("Name", "value"); an empty value removes a header
// libcurl would add by itself.
struct HALVEX_CORE_EXPORT HttpRequest
{
    QByteArray Method = "GET"; // GET, POST, HEAD, TRACE, PUT, DELETE, ...
    QString Url;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    // Byte range of a ranged GET: From >= 0 asks for From..To (To < 0: to the end).
    qint64 RangeFrom = -1;
    qint64 RangeTo = -1;
    // When set, body bytes go here instead of HttpResponse::Body (a download to a file);
    // returning false aborts the transfer as cancelled.
    std::function<bool(const char *data, size_t size)> BodySink;

    static HttpRequest Get(const QString &url);
    static HttpRequest Post(const QString &url, const QByteArray &body, const QByteArray &contentType);
    void SetHeader(const QByteArray &name, const QByteArray &value);
};

struct HALVEX_CORE_EXPORT HttpResponse
{
    int StatusCode = 0;
    QByteArray Body;
    // Header block of the final response as received, and its lines without CR LF (the status
    // line first).
    QByteArray RawHeaders;
    QList<QByteArray> RawHeaderLines;
    // The address the reply came from (after redirects), and the Location of a redirect that was
    // not followed.
    QString EffectiveUrl;
    QString RedirectUrl;
    qint64 BodyBytes = 0; // counted also when a BodySink took the bytes

    bool IsSuccess() const { return StatusCode >= 200 && StatusCode < 300; }
    // First value of a header, names compared without regard to case; empty when absent.
    QByteArray Header(const QByteArray &name) const;
    QList<QByteArray> Headers(const QByteArray &name) const;
    // Raises EHttpError of kind Status when the status is not 2xx.
    void ThrowIfNotSuccess() const;
};

enum class THttpErrorKind
{
    Transport, // connect refused, DNS, reset, malformed reply, proxy handshake failed
    Timeout,
    Cancelled,
    Tls,      // certificate not trusted, host name mismatch, handshake failure
    TooLarge, // reply header or body over the caps
    BadUrl,   // not an http/https address, redirect refused
    Status    // an HTTP answer with a status that the caller treats as failure
};

// What ended a failed transfer, and so which side ended it: finer than the kind, for the log's words
// and for a cause per download.
enum class THttpCause
{
    Other,          // DNS, TLS, the caps, a bad address, a reply that is no HTTP
    Refused,        // the server's side refused the connection
    ConnectTimeout, // this side gave up connecting after ConnectTimeoutMs
    IdleTimeout,    // this side ended a transfer that went IdleTimeoutMs without data
    TotalTimeout,   // this side ended a transfer that took longer than TimeoutMs
    ServerClosed,   // the server closed the connection before its answer was complete
    Cancelled,      // this side was asked to stop
    Status          // an HTTP answer with a status the caller treats as failure
};

class HALVEX_CORE_EXPORT EHttpError : public EHalvexError
{
public:
    // The cause follows from the kind unless given (Status, Cancelled, else Other).
    EHttpError(THttpErrorKind kind, const QString &message, int statusCode = 0, int curlCode = 0);
    EHttpError(THttpErrorKind kind, THttpCause cause, const QString &message, int statusCode = 0,
               int curlCode = 0);
    // The kind follows from the cause (a failure passed on from another layer).
    EHttpError(THttpCause cause, const QString &message, int statusCode = 0);
    const char *ClassName() const override { return "EHttpError"; }

    THttpErrorKind Kind() const { return m_kind; }
    THttpCause Cause() const { return m_cause; }
    // True for every kind but Status: no HTTP answer was had.
    bool IsTransportFailure() const { return m_kind != THttpErrorKind::Status; }
    int StatusCode() const { return m_statusCode; }
    int CurlCode() const { return m_curlCode; }

private:
    THttpErrorKind m_kind;
    THttpCause m_cause;
    int m_statusCode;
    int m_curlCode;
};

// Cookies kept for one base address, shared by every client that talks to it. Thread-safe.
class HALVEX_CORE_EXPORT HttpCookieJar
{
public:
    // The jar of the base address of url (created on first use); base addresses compare without
    // regard to case.
    static std::shared_ptr<HttpCookieJar> ForUrl(const QString &url);
    // Forgets the jar of that base address: the next request starts without cookies.
    static void Forget(const QString &url);

    // libcurl's cookie lines (Netscape format), as kept between transfers.
    QList<QByteArray> Lines() const;
    void SetLines(const QList<QByteArray> &lines);
    void Clear();
    // "name=value" of every kept cookie, in order.
    QList<QByteArray> NameValues() const;

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_lines;
};

// Base address of a URL: up to, not including, the first "/" after "://"; the whole URL when
// there is none.
HALVEX_CORE_EXPORT QString HttpBaseAddress(const QString &url);

// The trusted CA file used when a client's options name none: the one set here, else the loaded
// deployment's TrustedCaFile.
HALVEX_CORE_EXPORT void SetHttpDefaultTrustedCaFile(const QString &path);
HALVEX_CORE_EXPORT QString HttpDefaultTrustedCaFile();

// Opens libcurl and runs curl_global_init, once; every client calls it when it is made, so no
// start-up maps libcurl before the first transfer. EHttpError (Transport) when libcurl does not open.
HALVEX_CORE_EXPORT void HttpGlobalInitialize();

class HALVEX_CORE_EXPORT HttpClient
{
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    HttpOptions &Options() { return m_options; }
    const HttpOptions &Options() const { return m_options; }
    void SetProxy(const HttpProxySettings &proxy) { m_proxy = proxy; }
    const HttpProxySettings &Proxy() const { return m_proxy; }

    // Progress: (received, expected or 0, sent, to send or 0); returning false cancels.
    using ProgressFunction = std::function<bool(qint64, qint64, qint64, qint64)>;
    void SetProgress(ProgressFunction progress) { m_progress = std::move(progress); }

    // Runs one request. Raises EHttpError for transport failures (never for an HTTP status).
    HttpResponse Perform(const HttpRequest &request);
    // The same into response, which keeps what arrived when the transfer fails: the status and headers
    // of an answer cut off midway, and the count of its body bytes.
    void Perform(const HttpRequest &request, HttpResponse &response);
    HttpResponse Get(const QString &url) { return Perform(HttpRequest::Get(url)); }

    // Opens a connection to host:port through the client's proxy (a CONNECT tunnel through an HTTP
    // proxy) within ConnectTimeoutMs, sends nothing and closes it again. Raises EHttpError when the
    // connection is not had: refused, silent, a proxy that refuses the request or the credentials,
    // a CONNECT answer that is not 2xx.
    void ProbeConnection(const QString &host, int port);

    // Asks a running Perform to stop (from any thread); it then raises Cancelled. The flag stays
    // set, so a Perform that starts after Cancel stops at once, until ResetCancel.
    void Cancel() { m_cancel.store(true); }
    void ResetCancel() { m_cancel.store(false); }
    bool IsCancelled() const { return m_cancel.load(); }

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    HttpOptions m_options;
    HttpProxySettings m_proxy;
    ProgressFunction m_progress;
    std::atomic<bool> m_cancel{false};
};
