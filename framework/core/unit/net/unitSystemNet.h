#pragma once

// Network checks and internet settings.
#include "HalvexCoreExport.h"

#include <QByteArray>
#include <QString>
#include <optional>

class HttpClient;
struct HttpProxySettings;

// Every HTTP access goes through HttpClient (unitHttpClient.h).

// GET of URL ("http://" put in front when it has no scheme), through the internet settings'
// proxy, redirects not followed: true for status 200 or 302. Never raises.
HALVEX_CORE_EXPORT bool CheckUrl(const QString &URL);
// The same through the named proxy ("HTTP=HTTP://host:port" or "host:port"); the credentials go
// to the proxy only. A proxy text beginning with "SOCKS=" is true at once, without any traffic.
HALVEX_CORE_EXPORT bool CheckUrl(const QString &URL, const QString &Proxy, const QString &UserName,
                                 const QString &Password);
// The same with these proxy settings, their bypass lists included: the road a service call takes.
HALVEX_CORE_EXPORT bool CheckUrl(const QString &URL, const HttpProxySettings &Proxy);
// TRACE of URL with HTTP (or a temporary client), TimeOut ms: true for 200, 302 or 405.
HALVEX_CORE_EXPORT bool CheckUrlByIndy(const QString &URL, int TimeOut, HttpClient *HTTP = nullptr);
// CheckUrlByIndy with the configured proxy and 9000 ms; an empty URL means the global setting
// "SYSTEM.INTERNETTESTURL" (false when that is empty too).
HALVEX_CORE_EXPORT bool checkInternetConnected(const QString &URL = QString());
// True when a network interface other than loopback is up and has an address.
HALVEX_CORE_EXPORT bool GetWebConnectState();
// GET of URL into memory; the bytes when the status is 200, else nothing. Never raises.
HALVEX_CORE_EXPORT std::optional<QByteArray> DownLoadFileStreamByHttp(const QString &URL, int TimeOut,
                                                                      HttpClient *HTTP = nullptr);
