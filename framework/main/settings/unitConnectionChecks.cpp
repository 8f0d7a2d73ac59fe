/*
 * Connection tests that run on a worker and report to a service console. TestAllURLs probes the
 * service addresses from the configuration grid, and TestProxyService asks a proxy for a
 * connection to its own address. Both take plain value snapshots, log each step and end by hiding
 * the progress and ending the console's worker. ProxyTypeTakesAddress is the type rule the
 * settings pages share.
 */
#include "framework/main/settings/unitConnectionChecks.h"

#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitSystemNet.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"

int TestAllURLs(const QList<THalvexConfigGrid::TUrlRow> &Rows, const TUrlTestProxy &Proxy,
                THalvexServiceCommonUI &Console)
{
    // Built once: the grid row names of the four service address keys.
    static const QStringList serviceRows = [] {
        QStringList names;
        for (const THalvexConfigKeyName key :
             {ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX"), ConfigKeyName("SYSTEM.HALVEXSERVICEURLDATA"),
              ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"),
              ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY")})
            names << THalvexConfigGrid::RowNameOf(key);
        return names;
    }();
    int tested = 0;
    int failures = 0;
    for (const THalvexConfigGrid::TUrlRow &row : Rows) {
        // An empty row is reported as required, but it is neither tested nor counted as a failure.
        if (row.Value.isEmpty()) {
            Console.ConsoleAddInfo(QStringLiteral("配置项[%1]不能为空，请输入！").arg(row.Caption));
            continue;
        }
        // Only rows named CATEGORY_NAME are considered.
        if (!row.Name.contains(QLatin1Char('_')))
            continue;
        if (!serviceRows.contains(row.Name) &&
            !row.Value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            continue;
        ++tested;
        Console.ConsoleAddInfo(QStringLiteral("正在测试[%1]：").arg(row.Caption));
        Console.ConsoleAddInfo(row.Value);
        // With a proxy the URL is checked through it with its credentials, otherwise directly.
        const bool ok = Proxy.ByProxy ? CheckUrl(row.Value, Proxy.Proxy, Proxy.UserName, Proxy.Password)
                                      : CheckUrl(row.Value);
        if (!ok)
            ++failures;
        Console.ConsoleAddInfo(ok ? QStringLiteral("测试成功。")
                                  : QStringLiteral("测试失败，无法连接地址！"));
        Console.ConsoleAddInfo(QString());
    }
    Console.ConsoleAddInfo(QStringLiteral("测试完成，共测试%1项。").arg(tested));
    if (failures > 0)
        Console.ConsoleAddInfo(QStringLiteral("有%1项测试失败，请仔细检查是否填写有误！").arg(failures));
    // Called last, after the summary lines.
    Console.ConsoleHideProgress();
    Console.ConsoleWorkerEnded();
    return failures;
}

bool ProxyTypeTakesAddress(int Type)
{
    // Types 1 to 4 are the four proxy kinds; 0 (none) and 5 (system setting) take no address.
    return Type >= 1 && Type <= 4;
}

namespace {

HttpProxySettings PageProxy(const TProxyTestSettings &S)
{
    HttpProxySettings proxy;
    proxy.Host = S.Host.trimmed();
    // A non-numeric port converts to 0.
    proxy.Port = S.Port.trimmed().toInt();
    proxy.NeedAuthentication = S.NeedPassword;
    // Credentials are passed only when authentication is checked, even if the fields hold text.
    if (S.NeedPassword) {
        proxy.UserName = S.UserName;
        proxy.Password = S.Password;
    }
    static const THttpProxyKind kinds[] = {THttpProxyKind::None, THttpProxyKind::Socks4,
                                           THttpProxyKind::Socks4a, THttpProxyKind::Socks5,
                                           THttpProxyKind::Http};
    // Types 0 to 4 index the table directly, so type 0 gives the None kind; a type above 5 keeps
    // the default kind.
    if (S.Type >= 0 && S.Type < int(std::size(kinds))) {
        proxy.Kind = kinds[S.Type];
    } else if (S.Type == 5) {
        // The system's internet settings, as the proxy object reads them for this type; without
        // one the connection goes direct.
        proxy = HttpProxySettings();
        // Type 5 starts from defaults, and only when SetIEProxy reports a proxy is the kind set to
        // Http.
        if (THalvexProxy::SetIEProxy(proxy))
            proxy.Kind = THttpProxyKind::Http;
    }
    return proxy;
}

// The page's address and port through the page's proxy: only a granted connection counts.
bool ConnectThroughProxy(const TProxyTestSettings &S)
{
    try {
        HttpClient client;
        // The same limit bounds the connect and the whole exchange.
        client.Options().ConnectTimeoutMs = S.TimeoutMs;
        client.Options().TimeoutMs = S.TimeoutMs;
        client.SetProxy(PageProxy(S));
        client.ProbeConnection(S.Host.trimmed(), S.Port.trimmed().toInt());
        return true;
    } catch (const std::exception &e) {
        // Success means the probe threw nothing; any std::exception is logged and counts as
        // failure.
        LogCaughtException(QStringLiteral("The proxy test"), e);
        return false;
    }
}

} // namespace

bool TestProxyService(const TProxyTestSettings &S, THalvexServiceCommonUI &Console)
{
    // The console is cleared first, so each test starts with a fresh log.
    Console.ConsoleClearInfo();
    Console.ConsoleAddInfo(QStringLiteral("代理服务器地址 [ %1:%2 ]").arg(S.Host, S.Port));
    Console.ConsoleAddInfo(QStringLiteral("代理服务器类型 [ %1 ]").arg(S.TypeText));
    // The user name is shown only when authentication is used; the password is never written.
    if (S.NeedPassword)
        Console.ConsoleAddInfo(QStringLiteral("用户名 [ %1 ]").arg(S.UserName));
    Console.ConsoleAddInfo(QStringLiteral("正在连接代理服务器...."));
    const bool ok = ConnectThroughProxy(S);
    Console.ConsoleAddInfo(ok ? QStringLiteral("代理服务连接成功！")
                              : QStringLiteral("代理服务器连接失败！"));
    // The status is set after the attempt, so it replaces the sending status the runner may have
    // set.
    Console.SetStatus(ok ? osSuccess : osFailure);
    Console.ConsoleHideProgress();
    Console.ConsoleWorkerEnded();
    return ok;
}
