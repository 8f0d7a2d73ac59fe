#include "framework/main/settings/unitConnectionChecks.h"

#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHalvexProxyTunnel.h"
#include "framework/core/unit/net/unitSystemNet.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QRegularExpression>
#include <QUrl>

#include <unistd.h>

int TestAllURLs(const QList<THalvexConfigGrid::TUrlRow> &Rows, const TUrlTestProxy &Proxy,
                THalvexServiceCommonUI &Console)
{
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
        if (row.Value.isEmpty()) {
            Console.ConsoleAddInfo(QStringLiteral("配置项[%1]不能为空，请输入！").arg(row.Caption));
            continue;
        }
        if (!row.Name.contains(QLatin1Char('_')))
            continue;
        if (!serviceRows.contains(row.Name) &&
            !row.Value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            continue;
        ++tested;
        Console.ConsoleAddInfo(QStringLiteral("正在测试[%1]：").arg(row.Caption));
        Console.ConsoleAddInfo(row.Value);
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
    Console.ConsoleHideProgress();
    Console.ConsoleWorkerEnded();
    return failures;
}

bool ProxyTypeTakesAddress(int Type)
{
    return Type >= 1 && Type <= 4;
}

namespace {

// A plain connection to the proxy's own address and port.
bool ReachProxy(const TProxyTestSettings &S)
{
    const int port = S.Port.trimmed().toInt();
    if (S.Host.trimmed().isEmpty() || port <= 0 || port > 65535)
        return false;
    const int fd = ConnectTcp(S.Host.trimmed(), port, S.Options.ConnectTimeoutMs);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

HttpProxySettings PageProxy(const TProxyTestSettings &S)
{
    HttpProxySettings proxy;
    proxy.Host = S.Host.trimmed();
    proxy.Port = S.Port.trimmed().toInt();
    proxy.NeedAuthentication = S.NeedPassword;
    if (S.NeedPassword) {
        proxy.UserName = S.UserName;
        proxy.Password = S.Password;
    }
    static const THttpProxyKind kinds[] = {THttpProxyKind::None, THttpProxyKind::Socks4,
                                           THttpProxyKind::Socks4a, THttpProxyKind::Socks5,
                                           THttpProxyKind::Http};
    if (S.Type >= 0 && S.Type < int(std::size(kinds))) {
        proxy.Kind = kinds[S.Type];
    } else if (S.Type == 5) {
        // The system's internet settings, as the proxy object reads them for this type.
        proxy = HttpProxySettings();
        if (THalvexProxy::SetIEProxy(proxy))
            proxy.Kind = THttpProxyKind::Http;
    }
    return proxy;
}

// One HEAD request through the page's proxy to Address (TLS always verified); any HTTP answer
// but the proxy's own refusal (407) means the way stood. Raises with the reason otherwise.
void RequestThroughProxy(const TProxyTestSettings &S, QUrl Address)
{
    if (S.UseSsl && Address.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        Address.setScheme(QStringLiteral("https"));
    HttpClient client;
    client.Options() = S.Options;
    client.Options().UseCookies = false;
    client.SetProxy(PageProxy(S));
    HttpRequest request = HttpRequest::Get(Address.toString());
    request.Method = "HEAD";
    const HttpResponse response = client.Perform(request);
    if (response.StatusCode == 407)
        throw EHalvexError(QStringLiteral("代理服务器拒绝了身份验证 (HTTP 407)"));
}

void EndTest(THalvexServiceCommonUI &Console, bool Ok)
{
    Console.SetStatus(Ok ? osSuccess : osFailure);
    Console.ConsoleHideProgress();
    Console.ConsoleWorkerEnded();
}

} // namespace

bool TestProxyService(const TProxyTestSettings &S, THalvexServiceCommonUI &Console)
{
    Console.ConsoleClearInfo();
    Console.ConsoleAddInfo(QStringLiteral("代理服务器地址 [ %1:%2 ]").arg(S.Host, S.Port));
    Console.ConsoleAddInfo(QStringLiteral("代理服务器类型 [ %1 ]").arg(S.TypeText));
    if (S.NeedPassword)
        Console.ConsoleAddInfo(QStringLiteral("用户名 [ %1 ]").arg(S.UserName));
    Console.ConsoleAddInfo(QStringLiteral("正在连接代理服务器...."));
    if (!ReachProxy(S)) {
        Console.ConsoleAddInfo(QStringLiteral("代理服务器连接失败！"));
        EndTest(Console, false);
        return false;
    }
    Console.ConsoleAddInfo(QStringLiteral("代理服务连接成功！"));

    // The security service, which the login must reach; the first of its addresses.
    const QString first =
        S.TargetUrl.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts).value(0).trimmed();
    const QUrl service(first);
    if (first.isEmpty() || !service.isValid() || service.host().isEmpty()) {
        EndTest(Console, true);
        return true;
    }
    Console.ConsoleAddInfo(QStringLiteral("正在通过代理服务器连接安全服务 [ %1 ]....").arg(first));
    try {
        RequestThroughProxy(S, service);
        Console.ConsoleAddInfo(QStringLiteral("安全服务连接成功！"));
        EndTest(Console, true);
        return true;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("The request through the proxy"), e);
        Console.ConsoleAddInfo(QStringLiteral("安全服务连接失败！"));
        Console.ConsoleAddInfo(ExceptionMessage(e));
    }
    EndTest(Console, false);
    return false;
}
