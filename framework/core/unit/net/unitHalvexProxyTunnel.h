#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/net/unitHttpClient.h"

#include <QByteArray>
#include <QString>

// A TCP tunnel through an HTTP proxy (CONNECT). It connects only to the proxy named by its
// settings; the handshake checks the proxy's status line (only 2xx succeeds), sends
// Proxy-Authorization when the settings ask for authentication, caps the reply header and has a
// time-out. Raises EHalvexError ("HTTP proxy send error", "HTTP proxy recv error", "HTTP proxy
// connect error: <status line>") on failure.
// A TCP connection to Host:Port, trying each address the name resolves to, all within TimeOutMs:
// the connected socket (non-blocking, close-on-exec), or -1.
HALVEX_CORE_EXPORT int ConnectTcp(const QString &Host, int Port, int TimeOutMs);

class HALVEX_CORE_EXPORT THalvexHttpProxyIOHandler
{
public:
    static constexpr int MaxReplyHeaderBytes = 16 * 1024;

    explicit THalvexHttpProxyIOHandler(const HttpProxySettings &Proxy);
    ~THalvexHttpProxyIOHandler();
    THalvexHttpProxyIOHandler(const THalvexHttpProxyIOHandler &) = delete;
    THalvexHttpProxyIOHandler &operator=(const THalvexHttpProxyIOHandler &) = delete;

    // Connects to the proxy, then opens the tunnel to Host:Port.
    void ConnectClient(const QString &Host, int Port, int TimeOutMs);
    // The handshake on an open connection to the proxy.
    void HttpProxyConnect(const QString &Host, int Port);

    // Traffic through the open tunnel (within the time-out); false on error or time-out.
    bool Send(const QByteArray &Data);
    // Up to MaxBytes; empty on close, error or time-out.
    QByteArray Receive(int MaxBytes = 65536);
    // The status line of the proxy's reply to CONNECT.
    QByteArray ProxyStatusLine() const { return m_statusLine; }
    void Close();

private:
    bool waitFor(short events);

    HttpProxySettings m_proxy;
    int m_fd = -1;
    int m_timeoutMs = 10000;
    QByteArray m_statusLine;
};
