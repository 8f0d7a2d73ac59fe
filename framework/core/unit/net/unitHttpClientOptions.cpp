// The libcurl options of a transfer, set from the client's options, proxy and request.
#include "framework/core/unit/net/unitHttpClient.h"

#include "framework/core/unit/net/unitHttpClientCurl.h"
#include "framework/core/unit/net/unitInternetSettings.h"
#include "platform/LibraryTable.h"

#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace halvex::httpclient {

namespace {

// libssl is libcurl's own dependency: it is only reached once libcurl hands over a TLS context, so
// a start that makes no transfer does not map it.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the soname below names OpenSSL 3");
constexpr const char kSslLibrary[] = "libssl.so.3";

decltype(&SSL_CTX_get_cert_store) sslCertStore()
{
    static const auto entry = [] {
        decltype(&SSL_CTX_get_cert_store) certStore = nullptr;
        halvex::platform::LibraryTable(kSslLibrary).bind(certStore, "SSL_CTX_get_cert_store");
        return certStore;
    }();
    return entry;
}

// Adds the trusted CA file to the store libcurl already filled from the system bundle, so the
// file extends the system's trust instead of replacing it.
CURLcode onSslContext(CURL *, void *sslContext, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const auto certStore = sslCertStore();
    X509_STORE *store = certStore ? certStore(static_cast<SSL_CTX *>(sslContext)) : nullptr;
    if (!store || X509_STORE_load_file(store, t->caFile.constData()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

curl_proxytype curlProxyType(THttpProxyKind kind)
{
    switch (kind) {
    case THttpProxyKind::Socks4:
        return CURLPROXY_SOCKS4;
    case THttpProxyKind::Socks4a:
        return CURLPROXY_SOCKS4A;
    case THttpProxyKind::Socks5:
        // The proxy resolves the name: a client behind a SOCKS proxy often has no DNS of its own.
        return CURLPROXY_SOCKS5_HOSTNAME;
    default:
        return CURLPROXY_HTTP;
    }
}

} // namespace

void setTimeLimits(CURL *curl, const HttpOptions &options)
{
    Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
    Curl().easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TimeoutMs));
    // No speed floor: a transfer that keeps receiving finishes however slowly; only a silence ends it
    // (the idle limit, see silentTooLong).
    Curl().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.MaxResponseBytes));
}

// TLS: at least 1.2, peer and host always verified; the trusted CA file extends the system's.
void TrySetupSSL(CURL *curl, const HttpOptions &options, Transfer &t)
{
    Curl().easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString caFile =
        options.TrustedCaFile.isEmpty() ? HttpDefaultTrustedCaFile() : options.TrustedCaFile;
    if (!caFile.isEmpty()) {
        t.caFile = caFile.toLocal8Bit();
        Curl().easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        Curl().easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
        // A cached store would skip the callback (or carry its extra CA to other clients).
        Curl().easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    }
}

// Redirects: only to http/https, and an https origin only to https. Own: followed by the client, hop by
// hop, rather than by libcurl.
void setRedirects(CURL *curl, const HttpOptions &options, bool secureOrigin, bool own)
{
    if (!options.FollowRedirects || own) {
        Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        return;
    }
    Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.MaxRedirects));
    Curl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secureOrigin ? "https" : "http,https");
}

// Proxy: only ours. An empty proxy text also switches off http_proxy and friends from the
// environment, which would otherwise apply behind the settings' back. libcurl copies the texts.
// The entries libcurl cannot say are decided here from the address's host; with such entries the
// client follows redirects itself and decides again for each host (see Perform).
void setProxy(CURL *curl, const HttpProxySettings &proxy, const QString &host)
{
    if (!proxy.IsActive() || HttpBypassesProxy(proxy.BypassHosts, host)) {
        Curl().easy_setopt(curl, CURLOPT_PROXY, "");
        return;
    }
    Curl().easy_setopt(curl, CURLOPT_PROXY, proxy.Host.trimmed().toUtf8().constData());
    Curl().easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxy.Port));
    Curl().easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(curlProxyType(proxy.Kind)));
    // An empty list also keeps the environment's no_proxy out.
    Curl().easy_setopt(curl, CURLOPT_NOPROXY, proxy.Bypass.trimmed().toUtf8().constData());
    Curl().easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (proxy.NeedAuthentication) {
        Curl().easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.UserName.toUtf8().constData());
        Curl().easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.Password.toUtf8().constData());
        if (proxy.Kind == THttpProxyKind::Http)
            Curl().easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
}

// Method, body and range. The body is not copied: the request outlives the transfer.
void setMethodAndBody(CURL *curl, const QByteArray &method, const HttpRequest &request)
{
    if (method == "GET") {
        Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        Curl().easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || !request.Body.isEmpty()) {
        Curl().easy_setopt(curl, CURLOPT_POST, 1L);
        Curl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        Curl().easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.constData());
        if (method != "POST")
            Curl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    } else {
        Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        Curl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    if (request.RangeFrom >= 0) {
        QByteArray range = QByteArray::number(request.RangeFrom) + '-';
        if (request.RangeTo >= request.RangeFrom)
            range += QByteArray::number(request.RangeTo);
        Curl().easy_setopt(curl, CURLOPT_RANGE, range.constData());
    }
}

// Cookies of the base address, handed to libcurl's engine for this transfer only; null when the
// client keeps none.
std::shared_ptr<HttpCookieJar> loadCookies(CURL *curl, const HttpOptions &options, const HttpRequest &request)
{
    Curl().easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
    if (!options.UseCookies)
        return nullptr;
    auto jar = HttpCookieJar::ForUrl(request.Url.trimmed());
    Curl().easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    for (const QByteArray &line : jar->Lines())
        Curl().easy_setopt(curl, CURLOPT_COOKIELIST, line.constData());
    return jar;
}

void storeCookies(CURL *curl, HttpCookieJar &jar)
{
    curl_slist *cookies = nullptr;
    if (Curl().easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        Slist owned(cookies);
        QList<QByteArray> lines;
        for (curl_slist *c = cookies; c; c = c->next)
            lines.append(QByteArray(c->data));
        jar.SetLines(lines);
    }
    // curl_easy_reset forgets the list of cookie files without freeing it: free it here.
    Curl().easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char *>(nullptr));
}

void readResponseInfo(CURL *curl, HttpResponse &response)
{
    long status = 0;
    Curl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.StatusCode = static_cast<int>(status);
    char *effective = nullptr;
    if (Curl().easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.EffectiveUrl = QString::fromUtf8(effective);
    char *redirect = nullptr;
    if (Curl().easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        response.RedirectUrl = QString::fromUtf8(redirect);
}

} // namespace halvex::httpclient
