/*
 * Holds the proxy settings read from HalvexSystemConfig and hands them to HTTP and SOAP clients,
 * and opens HTTP CONNECT tunnels through a proxy. THalvexProxy keeps its fields under m_lock:
 * GetProxySetting refreshes them from the configuration, and Snapshot turns them into an
 * HttpProxySettings value that SetHTTPClientProxy and SetWebServiceProxy pass on.
 * THalvexHttpProxyIOHandler takes such a value and connects to the proxy with a non-blocking
 * socket whose every wait is bounded by poll. ConnectClient must run first: it sends the CONNECT
 * request and checks the reply, and only after that do Send and Receive carry the tunnelled bytes.
 */
#include "framework/core/unit/unitHalvexProxy.h"

#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/unitHalvexSystem.h"
#include "framework/core/unit/unitSystem.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>

// Global instance pointer; it starts null.
THalvexProxy *HalvexProxy = nullptr;

namespace {

// Maps the stored type code: "1" to Socks4, "2" to Socks4a, "3" to Socks5, "4" and "5" to Http,
// and anything else, "0" and an empty text included, to None.
THttpProxyKind kindOfType(const QString &type)
{
    if (type == QLatin1String("1"))
        return THttpProxyKind::Socks4;
    if (type == QLatin1String("2"))
        return THttpProxyKind::Socks4a;
    if (type == QLatin1String("3"))
        return THttpProxyKind::Socks5;
    if (type == QLatin1String("4") || type == QLatin1String("5"))
        return THttpProxyKind::Http;
    return THttpProxyKind::None;
}

} // namespace

THalvexProxy::THalvexProxy() = default;

THalvexProxy::~THalvexProxy() = default;

// Type "5" takes the enable flag, host and port from the IE settings. Any other type except "0"
// turns the proxy on with the configured host and port. "0" only turns it off and leaves the old
// host and port in the fields. Credentials and the authentication flag are copied for every type.
void THalvexProxy::GetProxySetting()
{
    if (!HalvexSystemConfig)
        throw EHalvexError(QStringLiteral("配置未加载"));
    // Read everything first, then replace the fields in one step: readers never see a mix.
    const QString type = HalvexSystemConfig->ProxyType();
    const QString host = HalvexSystemConfig->ProxyHost();
    const QString port = HalvexSystemConfig->ProxyPort();
    const QString user = HalvexSystemConfig->ProxyUserName();
    const QString password = HalvexSystemConfig->ProxyPassword();
    const bool needAuthentication = HalvexSystemConfig->NeedProxyAuthentiation();
    // The IE settings are read only for type "5" and outside the lock, like the configuration
    // reads above.
    TIEInternetSettings ie;
    if (type == QLatin1String("5"))
        ie = GetIEInternetSettings();

    std::scoped_lock lock(m_lock);
    FProxyType = type;
    if (type == QLatin1String("5")) {
        FAccessInternetByProxy = ie.ProxyEnable;
        FProxyHost = ie.Proxyhost;
        FProxyPort = ie.Proxyport;
    } else if (type != QLatin1String("0")) {
        FAccessInternetByProxy = true;
        FProxyHost = host;
        FProxyPort = port;
    } else {
        FAccessInternetByProxy = false;
    }
    FProxyUserName = user;
    FProxyPassword = password;
    FNeedProxyAuthentiation = needAuthentication;
}

// Host and port are written only for manual types, so switching to "0" or "5" keeps the stored
// manual address for later. This writes the configuration only; the in-memory fields change when
// GetProxySetting runs again.
void THalvexProxy::SaveProxySetting(const QString &ProxyType, const QString &Host, const QString &Port,
                                    const QString &UserName, const QString &Password,
                                    bool NeedProxyAuthentiation)
{
    if (!HalvexSystemConfig)
        throw EHalvexError(QStringLiteral("配置未加载"));
    HalvexSystemConfig->SetProxyType(ProxyType);
    if (ProxyType != QLatin1String("0") && ProxyType != QLatin1String("5")) {
        HalvexSystemConfig->SetProxyHost(Host);
        HalvexSystemConfig->SetProxyPort(Port);
    }
    HalvexSystemConfig->SetNeedProxyAuthentiation(NeedProxyAuthentiation);
    HalvexSystemConfig->SetProxyUserName(UserName);
    HalvexSystemConfig->SetProxyPassword(Password);
}

void THalvexProxy::SetProxyType(const QString &Text)
{
    std::scoped_lock lock(m_lock);
    FProxyType = Text;
}

QString THalvexProxy::GetProxyURL() const
{
    std::scoped_lock lock(m_lock);
    const QString hostPort = FProxyHost + QLatin1Char(':') + FProxyPort;
    switch (kindOfType(FProxyType)) {
    case THttpProxyKind::Http:
        return QStringLiteral("HTTP=HTTP://") + hostPort;
    case THttpProxyKind::None:
        return hostPort;
    default:
        return QStringLiteral("SOCKS=") + hostPort;
    }
}

// Returns default-constructed settings when the proxy is off, and settings with Kind None for type
// codes kindOfType does not know.
HttpProxySettings THalvexProxy::Snapshot() const
{
    std::scoped_lock lock(m_lock);
    HttpProxySettings s;
    if (!FAccessInternetByProxy)
        return s;
    s.Kind = kindOfType(FProxyType);
    if (s.Kind == THttpProxyKind::None)
        return s;
    bool ok = false;
    // " 3128 " trims to 3128. An unparsable port throws only for HTTP; a SOCKS kind goes on with
    // port 0.
    const int port = FProxyPort.trimmed().toInt(&ok);
    if (!ok && s.Kind == THttpProxyKind::Http)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(FProxyPort));
    s.Host = FProxyHost.trimmed();
    s.Port = ok ? port : 0;
    s.NeedAuthentication = FNeedProxyAuthentiation;
    // User name and password are copied only when authentication is needed, so they stay empty
    // otherwise.
    if (FNeedProxyAuthentiation) {
        s.UserName = FProxyUserName;
        s.Password = FProxyPassword;
    }
    return s;
}

// With Kind None the client's proxy is not touched at all.
void THalvexProxy::SetHTTPClientProxy(HttpClient &HTTP) const
{
    const HttpProxySettings s = Snapshot();
    if (s.Kind != THttpProxyKind::None)
        HTTP.SetProxy(s);
}

// Unlike SetHTTPClientProxy, this assigns even a None snapshot, so turning the proxy off also
// clears it on the SOAP client.
void THalvexProxy::SetWebServiceProxy(TSoapClient &RIO)
{
    RIO.Proxy = Snapshot();
    // The first client after start-up is built with the proxy from its first request on (our
    // SOAP client reads its proxy per call, so only the flag remains to keep).
    std::scoped_lock lock(m_lock);
    FIsFirstAuthenticated = false;
}

// Returns false without touching SocksInfo when the IE proxy is off or has no host. A port that
// does not parse keeps SocksInfo's previous port and still returns true.
bool THalvexProxy::SetIEProxy(HttpProxySettings &SocksInfo)
{
    const TIEInternetSettings ie = GetIEInternetSettings();
    if (!ie.ProxyEnable || ie.Proxyhost.isEmpty())
        return false;
    SocksInfo.Host = ie.Proxyhost;
    bool ok = false;
    const int port = ie.Proxyport.toInt(&ok);
    if (ok)
        SocksInfo.Port = port;
    return true;
}

// Defines a getter and setter pair for each field, each one locking m_lock for its single read or
// write.
#define HALVEX_PROXY_FIELD(Type, Param, Getter, Setter, Field)                                               \
    Type THalvexProxy::Getter() const                                                                        \
    {                                                                                                        \
        std::scoped_lock lock(m_lock);                                                                       \
        return Field;                                                                                        \
    }                                                                                                        \
    void THalvexProxy::Setter(Param Value)                                                                   \
    {                                                                                                        \
        std::scoped_lock lock(m_lock);                                                                       \
        Field = Value;                                                                                       \
    }
HALVEX_PROXY_FIELD(QString, const QString &, ProxyHost, SetProxyHost, FProxyHost)
HALVEX_PROXY_FIELD(QString, const QString &, ProxyPort, SetProxyPort, FProxyPort)
HALVEX_PROXY_FIELD(QString, const QString &, ProxyUserName, SetProxyUserName, FProxyUserName)
HALVEX_PROXY_FIELD(QString, const QString &, ProxyPassword, SetProxyPassword, FProxyPassword)
HALVEX_PROXY_FIELD(bool, bool, AccessInternetByProxy, SetAccessInternetByProxy, FAccessInternetByProxy)
HALVEX_PROXY_FIELD(bool, bool, NeedProxyAuthentiation, SetNeedProxyAuthentiation, FNeedProxyAuthentiation)
#undef HALVEX_PROXY_FIELD

bool THalvexProxy::IsFirstAuthenticated() const
{
    std::scoped_lock lock(m_lock);
    return FIsFirstAuthenticated;
}

QString THalvexProxy::ProxyType() const
{
    std::scoped_lock lock(m_lock);
    return FProxyType;
}

// ---- CONNECT tunnel ----

namespace {

// Raises EHalvexError with a fixed Latin-1 message.
[[noreturn]] void fail(const char *text)
{
    throw EHalvexError(QString::fromLatin1(text));
}

// Flags spaces, ASCII control characters and DEL. Non-ASCII characters pass.
bool unsafeForRequestLine(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() <= 32 || c.unicode() == 127)
            return true;
    return false;
}

} // namespace

// No socket is opened until ConnectClient runs.
THalvexHttpProxyIOHandler::THalvexHttpProxyIOHandler(const HttpProxySettings &Proxy) : m_proxy(Proxy) {}

THalvexHttpProxyIOHandler::~THalvexHttpProxyIOHandler()
{
    Close();
}

// Can be called repeatedly. Resetting m_fd to -1 makes Send, Receive and HttpProxyConnect see the
// handler as closed.
void THalvexHttpProxyIOHandler::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Waits up to m_timeoutMs. A retry after EINTR starts the full timeout again. Hang-up and error
// count as ready so that the following send or recv reports the failure; a timeout gives false.
bool THalvexHttpProxyIOHandler::waitFor(short events)
{
    pollfd p{m_fd, events, 0};
    int r;
    do
        r = ::poll(&p, 1, m_timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

// Closes any earlier connection first. A timeout of 0 or less becomes 10000 ms, and that value
// bounds each later wait of this handler, not the whole call.
void THalvexHttpProxyIOHandler::ConnectClient(const QString &Host, int Port, int TimeOutMs)
{
    Close();
    m_timeoutMs = TimeOutMs > 0 ? TimeOutMs : 10000;
    // Only the proxy is connected to; the target is reached through the tunnel.
    const QByteArray proxyHost = m_proxy.Host.trimmed().toUtf8();
    const QByteArray proxyPort = QByteArray::number(m_proxy.Port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // An empty host or a port of 0 or less is rejected before any name lookup.
    if (proxyHost.isEmpty() || m_proxy.Port <= 0 ||
        ::getaddrinfo(proxyHost.constData(), proxyPort.constData(), &hints, &found) != 0)
        throw EHalvexError(QStringLiteral("HTTP proxy connect error: ") + m_proxy.Host);
    // Tries each resolved address in turn until one connects; a failed attempt closes m_fd, which
    // keeps the loop going.
    for (addrinfo *a = found; a && m_fd < 0; a = a->ai_next) {
        // Non-blocking, so the connect can be bounded by waitFor.
        m_fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (m_fd < 0)
            continue;
        if (::connect(m_fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        int error = 0;
        socklen_t len = sizeof error;
        // A pending connect counts only when POLLOUT arrives in time and SO_ERROR reads back 0.
        if (errno != EINPROGRESS || !waitFor(POLLOUT) ||
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            Close();
    }
    ::freeaddrinfo(found);
    if (m_fd < 0)
        throw EHalvexError(QStringLiteral("HTTP proxy connect error: ") + m_proxy.Host);
    HttpProxyConnect(Host, Port);
}

// For Host "example.org" and Port 443 the request is "CONNECT example.org:443 HTTP/1.1", then
// "Host: example.org:443", then the empty line. With authentication, a Basic header carrying
// Base64 of "user:password" is added before it.
void THalvexHttpProxyIOHandler::HttpProxyConnect(const QString &Host, int Port)
{
    if (m_fd < 0)
        fail("HTTP proxy send error");
    // A space, CR or LF in the target would let it rewrite the request line or add headers.
    if (Host.isEmpty() || unsafeForRequestLine(Host) || Port <= 0 || Port > 65535)
        throw EHalvexError(QStringLiteral("HTTP proxy connect error: ") + Host);
    const QByteArray target = Host.toUtf8() + ':' + QByteArray::number(Port);
    QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (m_proxy.NeedAuthentication)
        request += "Proxy-Authorization: Basic " +
                   (m_proxy.UserName.toUtf8() + ':' + m_proxy.Password.toUtf8()).toBase64() + "\r\n";
    request += "\r\n";
    if (!Send(request))
        fail("HTTP proxy send error");

    // The reply header, byte by byte (nothing of the tunnelled stream is read ahead), capped.
    QByteArray header;
    // States: 0 inside a line, 1 after CR, 2 after a line end, 3 after CR at the start of a line,
    // 4 header complete. So CRLF CRLF, LF LF and mixed forms all end the header.
    int state = 0;
    while (state != 4) {
        // Each byte gets its own timeout, and a header that reaches MaxReplyHeaderBytes before its
        // end fails.
        if (header.size() >= MaxReplyHeaderBytes || !waitFor(POLLIN))
            fail("HTTP proxy recv error");
        char c;
        ssize_t n;
        do
            n = ::recv(m_fd, &c, 1, 0);
        while (n < 0 && errno == EINTR);
        // A return of 0 means the proxy closed the connection before the header ended.
        if (n != 1)
            fail("HTTP proxy recv error");
        header.append(c);
        switch (state) {
        case 0:
            state = c == '\r' ? 1 : c == '\n' ? 2 : 0;
            break;
        case 1:
            state = c == '\n' ? 2 : 0;
            break;
        case 2:
            state = c == '\r' ? 3 : c == '\n' ? 4 : 0;
            break;
        case 3:
            state = c == '\n' ? 4 : 0;
            break;
        }
    }
    // The status line is the first line of the header. A '\n' is always present, because state 4
    // needs one.
    m_statusLine = header.left(header.indexOf('\n')).trimmed();
    // "HTTP/1.x 2xx ...": only a 2xx status opens the tunnel.
    const QList<QByteArray> parts = m_statusLine.split(' ');
    // "HTTP/1.1 200 Connection established" passes. "HTTP/1.0 407 Proxy Authentication Required"
    // throws, with the status line in the message.
    if (parts.size() < 2 || !parts.at(0).startsWith("HTTP/") || parts.at(1).size() != 3 ||
        !parts.at(1).startsWith('2'))
        throw EHalvexError(QStringLiteral("HTTP proxy connect error: ") + QString::fromLatin1(m_statusLine));
}

// Writes until every byte has gone, retrying after EINTR and EAGAIN. It returns false on timeout,
// error, peer close or a closed handler. MSG_NOSIGNAL turns a write to a closed peer into an error
// instead of SIGPIPE.
bool THalvexHttpProxyIOHandler::Send(const QByteArray &Data)
{
    qsizetype sent = 0;
    while (m_fd >= 0 && sent < Data.size()) {
        if (!waitFor(POLLOUT))
            return false;
        const ssize_t n =
            ::send(m_fd, Data.constData() + sent, static_cast<size_t>(Data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return m_fd >= 0;
}

// Makes at most one recv, so the result can be shorter than MaxBytes. An empty result stands for a
// closed handler, a bad MaxBytes, a timeout, an error or peer close alike.
QByteArray THalvexHttpProxyIOHandler::Receive(int MaxBytes)
{
    if (m_fd < 0 || MaxBytes <= 0 || !waitFor(POLLIN))
        return QByteArray();
    QByteArray buffer(MaxBytes, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::recv(m_fd, buffer.data(), static_cast<size_t>(MaxBytes), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return QByteArray();
    buffer.truncate(n);
    return buffer;
}
