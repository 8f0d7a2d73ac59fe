#pragma once

#include "HalvexCoreExport.h"

#include <QString>
#include <QStringList>

// The "internet settings" of the system are the registry stand-in's
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings" values ProxyEnable, ProxyServer and
// ProxyOverride (the bypass list), else the http_proxy and no_proxy environment variables.

struct HALVEX_CORE_EXPORT TIEInternetSettings
{
    bool ProxyEnable = false;
    QString Proxyhost;
    QString Proxyport;
    // Hosts reached without the proxy, in libcurl's no-proxy form (HttpProxySettings::Bypass).
    QString ProxyBypass;
    // The bypass list's "<local>" and wildcard entries, decided from the address's host
    // (HttpProxySettings::BypassHosts).
    QStringList ProxyBypassHosts;
};

HALVEX_CORE_EXPORT TIEInternetSettings GetIEInternetSettings();
// True when Host is reached without the proxy by one of the entries as the system's bypass list
// means them: "<local>" for a name without a dot, "*" anywhere in an entry for any run of characters
// (case ignored, the whole host matched); any other entry names the host itself.
HALVEX_CORE_EXPORT bool HttpBypassesProxy(const QStringList &Entries, const QString &Host);

// The file version of the program that the local machine's App Paths key "IEXPLORE.EXE" names,
// "0.0.0.0" when it has none.
HALVEX_CORE_EXPORT QString GetIEVersion();
// Splits "host:port" at the first ":" (both trimmed); without ":" the port is "80".
void SplitHostPort(const QString &text, QString *host, QString *port);
