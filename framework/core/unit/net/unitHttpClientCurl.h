#pragma once

// Inside the HTTP client: the libcurl entry points, what one transfer's callbacks share, and the
// option set-up of a handle (unitHttpClientOptions.cpp). Not a door: everything else goes through
// unitHttpClient.h, which this header only names, so the client's unit includes it without a circle.

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

struct HttpProxySettings;
struct HttpOptions;
struct HttpRequest;
struct HttpResponse;
class HttpCookieJar;

namespace halvex::httpclient {

// libcurl and the two dozen libraries it brings (Kerberos, LDAP, SSH, RTMP, GnuTLS ...) are opened
// with the first client, not at start-up: a start that shows the login window makes no transfer.
struct TCurlApi
{
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// The entry points; only called once a client exists (HttpGlobalInitialize opened the library).
const TCurlApi &Curl();

struct SlistDeleter
{
    void operator()(curl_slist *list) const { Curl().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void appendToSlist(Slist &list, const QByteArray &line);

// What the callbacks of one transfer share.
struct Transfer
{
    HttpResponse *response = nullptr;
    const HttpRequest *request = nullptr;
    const HttpOptions *options = nullptr;
    const std::function<bool(qint64, qint64, qint64, qint64)> *progress = nullptr;
    const std::atomic<bool> *cancel = nullptr;
    qint64 headerBytes = 0;
    bool headerTooLarge = false;
    bool bodyTooLarge = false;
    bool sinkRefused = false;
    bool cancelled = false;
    bool badScheme = false;
    // Redirects followed here rather than by libcurl: the body of a 3xx that will be followed is no
    // part of the answer.
    bool ownRedirects = false;
    int hopStatus = 0;
    bool skipBody = false;
    QByteArray caFile{};
    // The read time-out's clock: runs from the moment the request goes out, restarts with every byte.
    bool requestSent = false;
    bool idleTimedOut = false;
    int idleMs = 0;   // the idle limit in force, 0 = none
    long osErrno = 0; // of a failed connect
    qint64 movedBytes = -1;
    std::chrono::steady_clock::time_point lastData{};
};

void setTimeLimits(CURL *curl, const HttpOptions &options);
// TLS: at least 1.2, peer and host always verified; the trusted CA file extends the system's.
void TrySetupSSL(CURL *curl, const HttpOptions &options, Transfer &t);
void setRedirects(CURL *curl, const HttpOptions &options, bool secureOrigin, bool own);
void setProxy(CURL *curl, const HttpProxySettings &proxy, const QString &host);
void setMethodAndBody(CURL *curl, const QByteArray &method, const HttpRequest &request);
std::shared_ptr<HttpCookieJar> loadCookies(CURL *curl, const HttpOptions &options,
                                           const HttpRequest &request);
void storeCookies(CURL *curl, HttpCookieJar &jar);
void readResponseInfo(CURL *curl, HttpResponse &response);

} // namespace halvex::httpclient
