/*
 * Opens a TCP connection to an HTTP proxy, asks it with CONNECT for a tunnel to a target host, and
 * then moves raw bytes through that tunnel. ConnectTcp resolves the proxy and connects without
 * blocking, within a deadline. ConnectClient first closes any earlier socket, connects to the
 * proxy and runs HttpProxyConnect, which sends the request and reads the reply header up to its
 * blank line. Send and Receive then use the same socket, and each wait is bounded by the time-out
 * saved in ConnectClient.
 */
#include "framework/core/unit/net/unitHalvexProxyTunnel.h"

#include "framework/core/unit/system/unitHalvexException.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>

namespace {

[[noreturn]] void fail(const char *text)
{
    throw EHalvexError(QString::fromLatin1(text));
}

// Flags space, every control character below it, and DEL, so "a b" is refused; characters above
// 127 pass.
bool unsafeForRequestLine(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() <= 32 || c.unicode() == 127)
            return true;
    return false;
}

// Retries after a signal with what remains of the deadline (0 once expired, so poll only checks).
// A hang-up or error also counts as ready, and the following send or recv reports the failure.
bool pollFor(int fd, short events, const QDeadlineTimer &deadline)
{
    pollfd p{fd, events, 0};
    int r;
    do
        r = ::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())));
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

} // namespace

int ConnectTcp(const QString &Host, int Port, int TimeOutMs)
{
    const QByteArray host = Host.toUtf8();
    const QByteArray port = QByteArray::number(Port);
    // Checked before any lookup: an empty host, port 0 or port 70000 give -1 at once.
    if (host.isEmpty() || Port <= 0 || Port > 65535)
        return -1;
    const QDeadlineTimer deadline(TimeOutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // Stops at the first connected socket, after the last address, or when the deadline passes.
    for (addrinfo *a = found; a && fd < 0 && !deadline.hasExpired(); a = a->ai_next) {
        // A socket of its own: the tunnel connects without blocking, bounded by the deadline.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        int error = 0;
        socklen_t len = sizeof error;
        // EINPROGRESS means the connect is pending: writability ends the wait and SO_ERROR holds
        // its result. Any other outcome closes the socket and moves on to the next address.
        if (errno != EINPROGRESS || !pollFor(fd, POLLOUT, deadline) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

THalvexHttpProxyIOHandler::THalvexHttpProxyIOHandler(const HttpProxySettings &Proxy) : m_proxy(Proxy) {}

THalvexHttpProxyIOHandler::~THalvexHttpProxyIOHandler()
{
    Close();
}

void THalvexHttpProxyIOHandler::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool THalvexHttpProxyIOHandler::waitFor(short events)
{
    return pollFor(m_fd, events, QDeadlineTimer(m_timeoutMs));
}

void THalvexHttpProxyIOHandler::ConnectClient(const QString &Host, int Port, int TimeOutMs)
{
    Close();
    // Zero or a negative time-out falls back to 10000 ms; each later wait restarts from this
    // value.
    m_timeoutMs = TimeOutMs > 0 ? TimeOutMs : 10000;
    // Only the proxy is connected to; the target is reached through the tunnel.
    m_fd = ConnectTcp(m_proxy.Host.trimmed(), m_proxy.Port, m_timeoutMs);
    if (m_fd < 0)
        throw EHalvexError(QStringLiteral("HTTP proxy connect error: ") + m_proxy.Host);
    HttpProxyConnect(Host, Port);
}

void THalvexHttpProxyIOHandler::HttpProxyConnect(const QString &Host, int Port)
{
    // Needs the socket opened by ConnectClient; after Close this raises the send error.
    if (m_fd < 0)
        fail("HTTP proxy send error");
    // A space, CR or LF in the target would let it rewrite the request line or add headers.
    if (Host.isEmpty() || unsafeForRequestLine(Host) || Port <= 0 || Port > 65535)
        throw EHalvexError(QStringLiteral("HTTP proxy connect error: ") + Host);
    // Host "h" with port 443 gives "h:443", used both as the request target and as the Host
    // header.
    const QByteArray target = Host.toUtf8() + ':' + QByteArray::number(Port);
    QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // Basic credentials are the Base64 of "user:password".
    if (m_proxy.NeedAuthentication)
        request += "Proxy-Authorization: Basic " +
                   (m_proxy.UserName.toUtf8() + ':' + m_proxy.Password.toUtf8()).toBase64() + "\r\n";
    request += "\r\n";
    if (!Send(request))
        fail("HTTP proxy send error");

    // The reply header, byte by byte (nothing of the tunnelled stream is read ahead), capped.
    QByteArray header;
    // Counts progress toward the end of the header: 1 after CR, 2 after a line end, 3 after CR on
    // an empty line, 4 done. "\r\n\r\n" walks 1, 2, 3, 4; bare "\n\n" walks 2, 4.
    int state = 0;
    while (state != 4) {
        // Each byte gets a full time-out of its own; 16 KiB without a blank line fails.
        if (header.size() >= MaxReplyHeaderBytes || !waitFor(POLLIN))
            fail("HTTP proxy recv error");
        char c;
        ssize_t n;
        do
            n = ::recv(m_fd, &c, 1, 0);
        while (n < 0 && errno == EINTR);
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
    m_statusLine = header.left(header.indexOf('\n')).trimmed();
    // "HTTP/1.x 2xx ...": only a 2xx status opens the tunnel.
    const QList<QByteArray> parts = m_statusLine.split(' ');
    // "HTTP/1.1 200 Connection established" opens the tunnel; "HTTP/1.1 407 ..." raises with that
    // status line in the message.
    if (parts.size() < 2 || !parts.at(0).startsWith("HTTP/") || parts.at(1).size() != 3 ||
        !parts.at(1).startsWith('2'))
        throw EHalvexError(QStringLiteral("HTTP proxy connect error: ") + QString::fromLatin1(m_statusLine));
}

bool THalvexHttpProxyIOHandler::Send(const QByteArray &Data)
{
    qsizetype sent = 0;
    while (m_fd >= 0 && sent < Data.size()) {
        if (!waitFor(POLLOUT))
            return false;
        const ssize_t n =
            ::send(m_fd, Data.constData() + sent, static_cast<size_t>(Data.size() - sent), MSG_NOSIGNAL);
        // EAGAIN after a ready poll just waits again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return m_fd >= 0;
}

QByteArray THalvexHttpProxyIOHandler::Receive(int MaxBytes)
{
    if (m_fd < 0 || MaxBytes <= 0 || !waitFor(POLLIN))
        return QByteArray();
    // One recv only: it may return fewer than MaxBytes, and the rest arrives on later calls.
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
