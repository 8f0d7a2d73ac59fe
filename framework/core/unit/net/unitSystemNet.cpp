#include "framework/core/unit/net/unitSystemNet.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/net/unitInternetSettings.h"
#include "framework/core/unit/system/unitSystem.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>

namespace {

QString withScheme(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.contains(QLatin1String("http://")) || lower.contains(QLatin1String("https://")))
        return url;
    return QStringLiteral("http://") + url;
}

bool isCheckedStatus(int status, bool allow405)
{
    return status == 200 || status == 302 || (allow405 && status == 405);
}

HttpRequest discardingGet(const QString &url)
{
    HttpRequest request = HttpRequest::Get(url);
    request.BodySink = [](const char *, size_t) { return true; };
    return request;
}

// Runs one request with a caller's client (its time-outs set for the call) or a temporary one. The
// time-out is a read time-out: the longest time without data; it also bounds the connect.
template <class Work> auto withClient(HttpClient *given, int timeOutMs, Work work)
{
    HttpClient temporary;
    HttpClient &client = given ? *given : temporary;
    struct Restore
    {
        HttpOptions &options;
        HttpOptions previous = options;
        ~Restore()
        {
            options.TimeoutMs = previous.TimeoutMs;
            options.IdleTimeoutMs = previous.IdleTimeoutMs;
            options.ConnectTimeoutMs = previous.ConnectTimeoutMs;
        }
    } restore{client.Options()};
    client.Options().TimeoutMs = 0;
    client.Options().IdleTimeoutMs = std::max(0, timeOutMs);
    if (timeOutMs > 0)
        client.Options().ConnectTimeoutMs = timeOutMs;
    return work(client);
}

} // namespace

bool CheckUrl(const QString &URL)
{
    try {
        HttpClient client;
        client.Options().UseCookies = false;
        client.Options().TimeoutMs = 60000;
        const TIEInternetSettings ie = GetIEInternetSettings();
        if (ie.ProxyEnable) {
            bool ok = false;
            const int port = ie.Proxyport.toInt(&ok);
            client.SetProxy({THttpProxyKind::Http,
                             ie.Proxyhost,
                             ok ? port : 80,
                             false,
                             {},
                             {},
                             ie.ProxyBypass,
                             ie.ProxyBypassHosts});
        }
        return isCheckedStatus(client.Perform(discardingGet(withScheme(URL))).StatusCode, false);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("CheckUrl"), e);
        return false;
    }
}

bool CheckUrl(const QString &URL, const HttpProxySettings &Proxy)
{
    try {
        HttpClient client;
        client.Options().UseCookies = false;
        client.Options().TimeoutMs = 60000;
        client.SetProxy(Proxy);
        return isCheckedStatus(client.Perform(discardingGet(withScheme(URL))).StatusCode, false);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("CheckUrl with the proxy settings"), e);
        return false;
    }
}

bool CheckUrl(const QString &URL, const QString &Proxy, const QString &UserName, const QString &Password)
{
    if (Proxy.startsWith(QLatin1String("SOCKS=")))
        return true;
    try {
        const QString url = withScheme(URL);
        ParseUrl(url); // an address that does not split is no success
        HttpClient client;
        client.Options().UseCookies = false;
        client.Options().TimeoutMs = 60000;
        QString text = Proxy.trimmed();
        if (text.startsWith(QLatin1String("HTTP="), Qt::CaseInsensitive))
            text = text.mid(5);
        if (text.startsWith(QLatin1String("HTTP://"), Qt::CaseInsensitive))
            text = text.mid(7);
        while (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        if (!text.isEmpty()) {
            QString host, port;
            SplitHostPort(text, &host, &port);
            bool ok = false;
            const int portNumber = port.toInt(&ok);
            if (!ok)
                return false;
            // The credentials are the proxy's: they go to the proxy and never to the target.
            client.SetProxy(
                {THttpProxyKind::Http, host, portNumber, !UserName.isEmpty(), UserName, Password});
        }
        return isCheckedStatus(client.Perform(discardingGet(url)).StatusCode, false);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("CheckUrl through a proxy"), e);
        return false;
    }
}

bool CheckUrlByIndy(const QString &URL, int TimeOut, HttpClient *HTTP)
{
    try {
        return withClient(HTTP, TimeOut, [&](HttpClient &client) {
            HttpRequest trace = HttpRequest::Get(URL);
            trace.Method = "TRACE";
            trace.BodySink = [](const char *, size_t) { return true; };
            return isCheckedStatus(client.Perform(trace).StatusCode, true);
        });
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("CheckUrlByIndy"), e);
        return false;
    }
}

bool checkInternetConnected(const QString &URL)
{
    try {
        QString url = URL;
        if (url.isEmpty() && HalvexSystemConfig)
            url = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.INTERNETTESTURL")).trimmed();
        if (url.isEmpty())
            return false;
        HttpClient client;
        if (HalvexProxy)
            HalvexProxy->SetHTTPClientProxy(client);
        return CheckUrlByIndy(url, 9000, &client);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("checkInternetConnected"), e);
        return false;
    }
}

bool GetWebConnectState()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
            continue;
        found = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return found;
}

std::optional<QByteArray> DownLoadFileStreamByHttp(const QString &URL, int TimeOut, HttpClient *HTTP)
{
    try {
        return withClient(HTTP, TimeOut, [&](HttpClient &client) -> std::optional<QByteArray> {
            HttpResponse response = client.Perform(HttpRequest::Get(URL));
            if (response.StatusCode != 200)
                return std::nullopt;
            return std::move(response.Body);
        });
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("DownLoadFileStreamByHttp"), e);
        return std::nullopt;
    }
}
