#pragma once

#include "framework/main/HalvexMainExport.h"
#include "framework/main/settings/unitConfigGrid.h"

#include <QList>
#include <QString>

class THalvexServiceCommonUI;

// The proxy the address test goes through when the internet is reached through one.
struct TUrlTestProxy
{
    bool ByProxy = false;
    QString Proxy; // "HTTP=HTTP://host:port", "SOCKS=host:port" or "host:port"
    QString UserName;
    QString Password;
};

// Tests the service addresses among Rows with CheckUrl and writes each step to Console; returns the
// number of failures. Runs in a worker: it touches no widget.
HALVEX_MAIN_EXPORT int TestAllURLs(const QList<THalvexConfigGrid::TUrlRow> &Rows, const TUrlTestProxy &Proxy,
                                   THalvexServiceCommonUI &Console);

// The proxy test's time-out: the connection through the proxy, its handshake included.
inline constexpr int DefaultProxyTestTimeoutMs = 5000;

// What the proxy test connects with: the page's settings, taken in the main thread.
struct TProxyTestSettings
{
    int Type = 0; // proxy type 0 to 5
    QString TypeText;
    QString Host;
    QString Port;
    bool NeedPassword = false;
    QString UserName;
    QString Password;
    int TimeoutMs = DefaultProxyTestTimeoutMs;
};

// Asks the chosen proxy for a connection to the page's own address and port and tells whether it
// granted it (a refusal, failed authentication, a CONNECT answer that is not 2xx, silence or a
// closed port all fail). Writes the steps and the final status to Console. Runs in a worker: it
// touches no widget.
HALVEX_MAIN_EXPORT bool TestProxyService(const TProxyTestSettings &Settings, THalvexServiceCommonUI &Console);

// The proxy-type rule of the settings windows: whether address, port and the authentication check
// are open for a type ("1" to "4"); types "0" and "5" close and clear them.
HALVEX_MAIN_EXPORT bool ProxyTypeTakesAddress(int Type);
