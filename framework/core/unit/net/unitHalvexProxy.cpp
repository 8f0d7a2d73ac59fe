/*
 * Holds the process-wide proxy settings read from the system configuration and hands them to HTTP
 * and SOAP clients. GetProxySetting loads the configuration into the F fields. Snapshot copies
 * those fields into an HttpProxySettings value, which SetHTTPClientProxy and SetWebServiceProxy
 * pass on. The proxy type is a digit text: "0" means no proxy, "5" takes host, port and bypass
 * list from the Internet settings, and the other digits name a host and port given in the
 * configuration. Every accessor of the fields locks m_lock, so another thread sees each field
 * whole.
 */
#include "framework/core/unit/net/unitHalvexProxy.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitInternetSettings.h"
#include "framework/core/unit/system/unitSystem.h"

THalvexProxy *HalvexProxy = nullptr;

namespace {

// Texts outside "1" to "5", "0" included, map to None, which Snapshot and GetProxyURL treat as no
// proxy kind.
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
    // Stays default-constructed unless the type is "5", so the bypass fields below are reset for
    // every other type.
    TIEInternetSettings ie;
    if (type == QLatin1String("5"))
        ie = GetIEInternetSettings();

    std::scoped_lock lock(m_lock);
    FProxyType = type;
    FProxyBypass = ie.ProxyBypass;
    FProxyBypassHosts = ie.ProxyBypassHosts;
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

// Writes only to the configuration; the fields of this object change only on a later
// GetProxySetting.
void THalvexProxy::SaveProxySetting(const QString &ProxyType, const QString &Host, const QString &Port,
                                    const QString &UserName, const QString &Password,
                                    bool NeedProxyAuthentiation)
{
    if (!HalvexSystemConfig)
        throw EHalvexError(QStringLiteral("配置未加载"));
    HalvexSystemConfig->SetProxyType(ProxyType);
    // For "0" and "5" the saved host and port are left alone, so a fixed proxy entered earlier
    // survives a switch to no proxy or to the Internet settings.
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
    QString hostPort = FProxyHost + QLatin1Char(':') + FProxyPort;
    switch (kindOfType(FProxyType)) {
    case THttpProxyKind::Http:
        return QStringLiteral("HTTP=HTTP://") + hostPort;
    case THttpProxyKind::None:
        return hostPort;
    default:
        return QStringLiteral("SOCKS=") + hostPort;
    }
}

HttpProxySettings THalvexProxy::Snapshot() const
{
    std::scoped_lock lock(m_lock);
    HttpProxySettings s;
    // A default-constructed result means no proxy to callers.
    if (!FAccessInternetByProxy)
        return s;
    s.Kind = kindOfType(FProxyType);
    if (s.Kind == THttpProxyKind::None)
        return s;
    bool ok = false;
    const int port = FProxyPort.trimmed().toInt(&ok);
    // An unreadable port throws only for an HTTP proxy; a SOCKS proxy gets port 0 instead.
    if (!ok && s.Kind == THttpProxyKind::Http)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(FProxyPort));
    s.Host = FProxyHost.trimmed();
    s.Port = ok ? port : 0;
    s.Bypass = FProxyBypass;
    s.BypassHosts = FProxyBypassHosts;
    s.NeedAuthentication = FNeedProxyAuthentiation;
    // Credentials are copied only when authentication is needed, so a stored name and password
    // never reach the client otherwise.
    if (FNeedProxyAuthentiation) {
        s.UserName = FProxyUserName;
        s.Password = FProxyPassword;
    }
    return s;
}

void THalvexProxy::SetHTTPClientProxy(HttpClient &HTTP) const
{
    const HttpProxySettings s = Snapshot();
    // May throw EConvertError from Snapshot. With no proxy kind the client's current proxy is left
    // unchanged rather than cleared.
    if (s.Kind != THttpProxyKind::None)
        HTTP.SetProxy(s);
}

void THalvexProxy::SetWebServiceProxy(HttpProxySettings &ClientProxy)
{
    ClientProxy = Snapshot();
    // The first client after start-up is built with the proxy from its first request on (our
    // SOAP client reads its proxy per call, so only the flag remains to keep).
    std::scoped_lock lock(m_lock);
    // Cleared only after the snapshot succeeds; a throwing Snapshot leaves the flag as it was.
    FIsFirstAuthenticated = false;
}

bool THalvexProxy::SetIEProxy(HttpProxySettings &SocksInfo)
{
    const TIEInternetSettings ie = GetIEInternetSettings();
    // When false, SocksInfo is left untouched.
    if (!ie.ProxyEnable || ie.Proxyhost.isEmpty())
        return false;
    SocksInfo.Host = ie.Proxyhost;
    bool ok = false;
    const int port = ie.Proxyport.toInt(&ok);
    // A port that is not a number leaves the previous SocksInfo.Port in place, while the host is
    // still replaced.
    if (ok)
        SocksInfo.Port = port;
    return true;
}

// Each use defines a getter and setter pair that copy one field under m_lock.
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

void THalvexProxy::SetIsFirstAuthenticated(bool Value)
{
    std::scoped_lock lock(m_lock);
    FIsFirstAuthenticated = Value;
}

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
