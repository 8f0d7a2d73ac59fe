#pragma once

// The effective proxy of the system (configuration category PROXY), applied to every HTTP and
// SOAP client. The CONNECT tunnel handler is in unitHalvexProxyTunnel; the settings' proxy test
// asks the proxy through HttpClient::ProbeConnection.
//
// Proxy types ("PROXY.PROXYTYPE"): "0" none; "1" SOCKS4, "2" SOCKS4a, "3" SOCKS5; "4" HTTP;
// "5" the HTTP proxy of the system's internet settings (registry stand-in, then http_proxy), with their
// bypass list (ProxyOverride, then no_proxy).
//
// Threads: worker threads read the object while the main thread may reload it; one lock guards
// every field, and clients get a whole snapshot (Snapshot, SetHTTPClientProxy).

#include "HalvexCoreExport.h"
#include "framework/core/unit/net/unitHttpClient.h"

#include <QByteArray>
#include <QString>

#include <mutex>

class HALVEX_CORE_EXPORT THalvexProxy
{
public:
    THalvexProxy();
    virtual ~THalvexProxy();
    THalvexProxy(const THalvexProxy &) = delete;
    THalvexProxy &operator=(const THalvexProxy &) = delete;

    // Loads the effective proxy from HalvexSystemConfig (and, for type "5", the internet
    // settings).
    virtual void GetProxySetting();
    // Writes the settings through the configuration setters; does not reload this object.
    virtual void SaveProxySetting(const QString &ProxyType, const QString &Host, const QString &Port,
                                  const QString &UserName, const QString &Password,
                                  bool NeedProxyAuthentiation);

    void SetProxyType(const QString &Text);
    // "HTTP=HTTP://host:port" (types 4, 5), "SOCKS=host:port" (1 to 3), else "host:port".
    QString GetProxyURL() const;
    QString ProxyURL() const { return GetProxyURL(); }

    // The settings as one consistent value; Kind None when the internet is reached directly.
    // Raises EConvertError for an HTTP proxy whose port is not a number.
    HttpProxySettings Snapshot() const;
    // Applies the proxy to a client when AccessInternetByProxy (otherwise leaves it alone).
    void SetHTTPClientProxy(HttpClient &HTTP) const;
    // Applies the proxy to a SOAP client (callers check AccessInternetByProxy first).
    void SetWebServiceProxy(HttpProxySettings &ClientProxy);
    // Fills host and port from the internet settings' HTTP proxy; false when it is off or empty.
    static bool SetIEProxy(HttpProxySettings &SocksInfo);

    bool IsFirstAuthenticated() const;
    // Set by the login's network check: a failed probe through the proxy authenticates again.
    void SetIsFirstAuthenticated(bool Value);
    QString ProxyHost() const;
    void SetProxyHost(const QString &Value);
    QString ProxyPort() const;
    void SetProxyPort(const QString &Value);
    QString ProxyUserName() const;
    void SetProxyUserName(const QString &Value);
    QString ProxyPassword() const;
    void SetProxyPassword(const QString &Value);
    bool AccessInternetByProxy() const;
    void SetAccessInternetByProxy(bool Value);
    bool NeedProxyAuthentiation() const;
    void SetNeedProxyAuthentiation(bool Value);
    QString ProxyType() const;

private:
    mutable std::mutex m_lock;
    bool FIsFirstAuthenticated = true;
    QString FProxyHost;
    QString FProxyPort;
    QString FProxyUserName;
    QString FProxyPassword;
    bool FAccessInternetByProxy = false;
    bool FNeedProxyAuthentiation = false;
    QString FProxyType;
    // The system's bypass list (type "5" only).
    QString FProxyBypass;
    QStringList FProxyBypassHosts;
};

// Created by halvex_core_initialize (nothing loaded), freed by halvex_core_finalize.
extern HALVEX_CORE_EXPORT THalvexProxy *HalvexProxy;
