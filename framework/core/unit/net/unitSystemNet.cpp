// unitSystem: network, URLs and internet settings.

#include "framework/core/unit/system/unitSystem.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/system/unitGbk.h"
#include "platform/Registry.h"
#include "platform/VersionInfo.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>

namespace {

namespace reg = halvex::platform::registry;

const char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kIEAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
const char kIEDefaultPath[] = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";

QString withScheme(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.contains(QLatin1String("http://")) || lower.contains(QLatin1String("https://")))
        return url;
    return QStringLiteral("http://") + url;
}

// Splits "host:port" at the first ":" (both trimmed); without ":" the port is "80".
void splitHostPort(const QString &text, QString *host, QString *port)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = text.trimmed();
        *port = QStringLiteral("80");
    } else {
        *host = text.left(colon).trimmed();
        *port = text.mid(colon + 1).trimmed();
    }
}

// "http://user:password@host:port/" of the environment, as host and port.
bool proxyFromEnvironment(QString *host, QString *port)
{
    QString text = QString::fromLocal8Bit(qgetenv("http_proxy")).trimmed();
    if (text.isEmpty())
        return false;
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text = text.left(slash);
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        text = text.mid(at + 1); // credentials of the environment are not ours to use
    splitHostPort(text, host, port);
    return !host->isEmpty();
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

// Runs one request with a caller's client (its time-out set for the call) or a temporary one.
template <class Work> auto withClient(HttpClient *given, int timeOutMs, Work work)
{
    HttpClient temporary;
    HttpClient &client = given ? *given : temporary;
    const int previous = client.Options().TimeoutMs;
    client.Options().TimeoutMs = std::max(0, timeOutMs);
    struct Restore
    {
        HttpClient &c;
        int ms;
        ~Restore() { c.Options().TimeoutMs = ms; }
    } restore{client, previous};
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
            client.SetProxy({THttpProxyKind::Http, ie.Proxyhost, ok ? port : 80, false, {}, {}});
        }
        return isCheckedStatus(client.Perform(discardingGet(withScheme(URL))).StatusCode, false);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("CheckUrl"), e);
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
            splitHostPort(text, &host, &port);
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

TURL ParseUrl(const QString &URL)
{
    if (URL.isEmpty())
        throw EHalvexError(QStringLiteral("url为空"));
    const QString invalid = QStringLiteral("不是合法url格式");
    const qsizetype colon = URL.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        throw EHalvexError(invalid);
    const QString schemeName = URL.left(colon);
    static const struct
    {
        const char *name;
        quint32 number;
        quint32 port;
    } schemes[] = {{"ftp", 1, 21}, {"gopher", 2, 70}, {"http", 3, 80}, {"https", 4, 443},
                   {"file", 5, 0}, {"news", 6, 0},    {"mailto", 7, 0}};
    TURL result;
    for (const auto &s : schemes)
        if (schemeName.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            result.URLScheme = s.number;
            result.URLPort = s.port;
        }
    if (result.URLScheme == 0)
        throw EHalvexError(invalid);
    result.URLSchemeName = schemeName;

    QString rest = URL.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
        qsizetype end = rest.size();
        for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = rest.indexOf(stop);
            if (at >= 0 && at < end)
                end = at;
        }
        QString authority = rest.left(end);
        result.URLSite = rest.mid(end);
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0)
            authority = authority.mid(at + 1);
        qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
        if (authority.startsWith(QLatin1Char('[')) && portColon < authority.indexOf(QLatin1Char(']')))
            portColon = -1; // an IPv6 literal without a port
        if (portColon >= 0) {
            bool ok = false;
            const uint port = authority.mid(portColon + 1).toUInt(&ok);
            if (!ok || port > 65535)
                throw EHalvexError(invalid);
            result.URLPort = port;
            authority = authority.left(portColon);
        }
        result.URLHost = authority;
        if (result.URLHost.isEmpty() && result.URLScheme != 5)
            throw EHalvexError(invalid);
    } else {
        result.URLSite = rest;
    }
    return result;
}

QString URLEncode(const QString &Text, bool SpaceAsPlus)
{
    QString out;
    for (char c : GbkEncode(Text)) {
        const auto b = static_cast<unsigned char>(c);
        if (b == ' ')
            out += SpaceAsPlus ? QStringLiteral("+") : QStringLiteral("%20");
        else if (c == '-' || c == '.' || c == '_' || (b < 128 && std::isalnum(b)))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString URLDecode(const QString &Text)
{
    const QByteArray in = GbkEncode(Text);
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            const auto hex = [&](qsizetype at) {
                return at < in.size() && std::isxdigit(static_cast<unsigned char>(in.at(at)));
            };
            if (!hex(i + 1) || !hex(i + 2))
                throw EConvertError(QStringLiteral("Invalid hex digit in URL"));
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return GbkDecode(out);
}

QString ExtractFileNameByUrl(const QString &URL)
{
    QString rest = URL;
    rest.remove(QStringLiteral("http://")).remove(QStringLiteral("https://"));
    // The query and the fragment are not part of the file's name.
    for (QChar mark : {QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = rest.indexOf(mark); at >= 0)
            rest.truncate(at);
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    QString name = rest.mid(slash + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    QString clean;
    for (QChar ch : name)
        if (ch.unicode() >= 32 && ch.unicode() != 127 && ch != QLatin1Char(':'))
            clean += ch;
    return IsSafeFileName(clean) ? clean : QString();
}

bool IsSafeFileName(const QString &Name)
{
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('.')) || Name.contains(QLatin1String("..")) ||
        Name.toUtf8().size() > 255)
        return false;
    for (QChar ch : Name)
        if (ch.unicode() < 32 || ch.unicode() == 127 || ch == QLatin1Char('/') || ch == QLatin1Char('\\') ||
            ch == QLatin1Char(':'))
            return false;
    return true;
}

TIEInternetSettings GetIEInternetSettings()
{
    TIEInternetSettings settings;
    QString host, port;
    const auto enable = reg::readString(reg::Root::CurrentUser, kInternetSettingsKey, "ProxyEnable");
    if (enable) {
        const QString server = QString::fromStdString(
            reg::readString(reg::Root::CurrentUser, kInternetSettingsKey, "ProxyServer")
                .value_or(std::string()));
        if (QString::fromStdString(*enable).trimmed().toInt() == 0 || server.isEmpty())
            return settings;
        QString part = server;
        const qsizetype http = server.indexOf(QLatin1String("http="));
        if (http >= 0) {
            part = server.mid(http + 5);
            const qsizetype semicolon = part.indexOf(QLatin1Char(';'));
            if (semicolon >= 0)
                part = part.left(semicolon);
        }
        splitHostPort(part, &host, &port);
    } else if (!proxyFromEnvironment(&host, &port)) {
        return settings;
    }
    if (!host.isEmpty()) {
        settings.ProxyEnable = true;
        settings.Proxyhost = host;
        settings.Proxyport = port;
    }
    return settings;
}

QString GetIEVersion()
{
    const std::string program =
        reg::readString(reg::Root::LocalMachine, kIEAppPathKey, "@").value_or(std::string(kIEDefaultPath));
    const QString version =
        QString::fromStdString(halvex::platform::readVersionValue(program, "FileVersion")).trimmed();
    QStringList parts;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const uint n = part.trimmed().toUInt(&ok);
        parts.append(QString::number(ok ? n : 0));
    }
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.mid(0, 4).join(QLatin1Char('.'));
}
