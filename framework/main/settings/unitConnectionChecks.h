#pragma once

#include "framework/core/unit/net/unitHttpClient.h"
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
    // The request to the security service goes with TLS also when its address is http.
    bool UseSsl = false;
    // The configured security-service addresses; empty: only the proxy is tested.
    QString TargetUrl;
    // The connection's time-out (the connect time-out) and the whole request's.
    HttpOptions Options;
};

// Connects to the proxy's address and port; when a security service is configured, a request goes
// through the proxy to its first address. Writes the steps and the final status to Console. Runs in
// a worker: it touches no widget. True when everything tried went through.
HALVEX_MAIN_EXPORT bool TestProxyService(const TProxyTestSettings &Settings, THalvexServiceCommonUI &Console);

// The proxy-type rule of the settings windows: whether address, port and the authentication check
// are open for a type ("1" to "4"); types "0" and "5" close and clear them.
HALVEX_MAIN_EXPORT bool ProxyTypeTakesAddress(int Type);
