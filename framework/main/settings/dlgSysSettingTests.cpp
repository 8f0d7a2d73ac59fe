// The settings windows' configuration rows and their two connection tests (the workers' side).

#include "framework/core/dm/dmSystem.h"
#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHalvexProxyTunnel.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/settings/dlgSysSetting.h"

#include <QRegularExpression>
#include <QUrl>

// The grid and FRows are cleared together, so FRows never names a row missing from the grid.
void THalvexConfigGrid::ClearLoadedRows()
{
    FGrid->Clear();
    FRows.clear();
}

void THalvexConfigGrid::LoadSystemConfig()
{
    // Painting is off while the grid is rebuilt and turned back on at the end.
    FGrid->setUpdatesEnabled(false);
    ClearLoadedRows();
    // The map's key is what SystemConfig takes and its value is the heading shown. Categories come
    // in the map's sorted key order.
    const QMap<QString, QString> categories = HalvexSystemConfig->SystemConfigCategory(QString());
    for (auto category = categories.cbegin(); category != categories.cend(); ++category) {
        QList<TSystemConfigRow> rows = HalvexSystemConfig->SystemConfig(0, category.key());
        // Internal rows are never shown, and a category with only internal rows gets no heading at
        // all.
        rows.removeIf([](const TSystemConfigRow &row) { return row.Internal; });
        if (rows.isEmpty())
            continue;
        FGrid->AddCategory(category.value());
        for (const TSystemConfigRow &row : rows) {
            THalvexPropertyGrid::TRow editor;
            // The row name joins category and name with '_'. Category SYSTEM with name
            // HALVEXSERVICEURLTAX gives SYSTEM_HALVEXSERVICEURLTAX, the form TestAllURLs looks
            // for.
            editor.Name = row.Category + QLatin1Char('_') + row.Name;
            editor.Caption = row.Label;
            editor.Hint = row.Description;
            // An empty stored value shows the default. Saving then writes that default back as the
            // stored value.
            editor.Value = row.Value.isEmpty() ? row.DefaultValue : row.Value;
            // Two keys that join to one row name keep the first row only.
            if (FGrid->AddRow(editor))
                FRows.append({editor.Name, row.Category, row.Name, row.Label});
        }
    }
    FGrid->expandAll();
    FGrid->setUpdatesEnabled(true);
}

void THalvexConfigGrid::SaveSystemConfig()
{
    // Every loaded row is written back, edited or not, under its category and name. Rows dropped
    // as duplicate names are not written.
    for (const TRowKey &row : std::as_const(FRows))
        HalvexSystemConfig->SetValueByUCN(0, row.Category, row.Name, FGrid->Value(row.RowName));
}

QList<THalvexConfigGrid::TUrlRow> THalvexConfigGrid::UrlRows() const
{
    QList<TUrlRow> rows;
    // Values come from the grid's editors, not from the store, so unsaved edits are what gets
    // tested.
    for (const TRowKey &row : FRows)
        rows.append({row.RowName, row.Caption, FGrid->Value(row.RowName)});
    return rows;
}

int TestAllURLs(const QList<THalvexConfigGrid::TUrlRow> &Rows, const TUrlTestProxy &Proxy,
                THalvexServiceCommonUI &Console)
{
    static const QStringList serviceRows{
        QStringLiteral("SYSTEM_HALVEXSERVICEURLTAX"), QStringLiteral("SYSTEM_HALVEXSERVICEURLDATA"),
        QStringLiteral("SYSTEM_HALVEXSERVICEURLSUPPORT"), QStringLiteral("SYSTEM_HALVEXSERVICEURLSECURITY")};
    int tested = 0;
    int failures = 0;
    for (const THalvexConfigGrid::TUrlRow &row : Rows) {
        // An empty value is reported as required but counts neither as tested nor as failed.
        if (row.Value.isEmpty()) {
            Console.ConsoleAddInfo(QStringLiteral("配置项[%1]不能为空，请输入！").arg(row.Caption));
            continue;
        }
        // A name without '_' is skipped; rows loaded by LoadSystemConfig always contain one.
        if (!row.Name.contains(QLatin1Char('_')))
            continue;
        if (!serviceRows.contains(row.Name) &&
            !row.Value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            continue;
        ++tested;
        Console.ConsoleAddInfo(QStringLiteral("正在测试[%1]：").arg(row.Caption));
        Console.ConsoleAddInfo(row.Value);
        // With the proxy switched on, each URL is checked through it, with its user name and
        // password.
        const bool ok = Proxy.ByProxy ? CheckUrl(row.Value, Proxy.Proxy, Proxy.UserName, Proxy.Password)
                                      : CheckUrl(row.Value);
        if (!ok)
            ++failures;
        Console.ConsoleAddInfo(ok ? QStringLiteral("测试成功。")
                                  : QStringLiteral("测试失败，无法连接地址！"));
        Console.ConsoleAddInfo(QString());
    }
    // The total counts only rows actually tried, and failures are reported only when there are
    // any.
    Console.ConsoleAddInfo(QStringLiteral("测试完成，共测试%1项。").arg(tested));
    if (failures > 0)
        Console.ConsoleAddInfo(QStringLiteral("有%1项测试失败，请仔细检查是否填写有误！").arg(failures));
    // The console is finished last: progress hidden and the worker marked as ended. The return
    // value is the number of failed rows.
    Console.ConsoleHideProgress();
    Console.ConsoleWorkerEnded();
    return failures;
}

bool ProxyTypeTakesAddress(int Type)
{
    // Types 1..4 are proxy kinds set by hand (SOCKS4, SOCKS4a, SOCKS5, HTTP, per the table in
    // ConnectThroughProxy). Type 0 (none) and type 5 (system settings) take no address.
    return Type >= 1 && Type <= 4;
}

namespace {

// Opens a connection to Host:Port through the settings' proxy; raises on failure. An HTTP proxy
// without TLS opens a CONNECT tunnel; every other case makes one HEAD request through the HTTP
// client, whose TLS is always verified (any HTTP answer means the connection stood).
void ConnectThroughProxy(const TProxyTestSettings &S, const QString &Host, int Port)
{
    HttpProxySettings proxy;
    proxy.Host = S.Host.trimmed();
    // A port that is not a number gives 0.
    proxy.Port = S.Port.trimmed().toInt();
    proxy.NeedAuthentication = S.NeedPassword;
    if (S.NeedPassword) {
        proxy.UserName = S.UserName;
        proxy.Password = S.Password;
    }
    static const THttpProxyKind kinds[] = {THttpProxyKind::None, THttpProxyKind::Socks4,
                                           THttpProxyKind::Socks4a, THttpProxyKind::Socks5,
                                           THttpProxyKind::Http};
    // Types 0..4 index the table. Type 5 replaces all the settings with the system's, keeping HTTP
    // only when SetIEProxy succeeds. Any other type keeps the Kind a fresh HttpProxySettings
    // starts with.
    if (S.Type >= 0 && S.Type < int(std::size(kinds))) {
        proxy.Kind = kinds[S.Type];
    } else if (S.Type == 5) {
        // The system's internet settings, as the proxy object reads them for this type.
        proxy = HttpProxySettings();
        if (THalvexProxy::SetIEProxy(proxy))
            proxy.Kind = THttpProxyKind::Http;
    }
    // A plain HTTP proxy is tested with a CONNECT tunnel under the connect time-out, closed
    // straight after it opens.
    if (proxy.Kind == THttpProxyKind::Http && !S.UseSsl) {
        THalvexHttpProxyIOHandler tunnel(proxy);
        tunnel.ConnectClient(Host, Port, S.Options.ConnectTimeoutMs);
        tunnel.Close();
        return;
    }
    HttpClient client;
    // The client takes the settings' options, but cookies are turned off for this one request.
    client.Options() = S.Options;
    client.Options().UseCookies = false;
    client.SetProxy(proxy);
    QUrl url;
    url.setScheme(S.UseSsl ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(Host);
    url.setPort(Port);
    url.setPath(QStringLiteral("/"));
    HttpRequest request = HttpRequest::Get(url.toString());
    // HEAD asks for headers only. An exception from Perform is what marks the test as failed.
    request.Method = "HEAD";
    client.Perform(request);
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

    // The target is the security service, which the login must reach; a proxy that refuses a
    // tunnel to its own port is not a broken proxy.
    // The first of the addresses when several are given.
    const QString first =
        S.TargetUrl.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts).value(0).trimmed();
    const QUrl target(first);
    QString host = target.host();
    int port =
        target.port(target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    // Without a host, because the URL is empty or has no host, the test connects to the proxy's
    // own address and port instead.
    if (host.isEmpty()) {
        host = S.Host.trimmed();
        port = S.Port.trimmed().toInt();
    }
    bool connected = false;
    // Any std::exception counts as a failed connection and is logged; the console shows only the
    // outcome.
    try {
        ConnectThroughProxy(S, host, port);
        connected = true;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("The proxy test"), e);
    }
    if (connected) {
        Console.ConsoleAddInfo(QStringLiteral("代理服务连接成功！"));
        Console.SetStatus(osSuccess);
    } else {
        Console.ConsoleAddInfo(QStringLiteral("代理服务器连接失败！"));
        Console.SetStatus(osFailure);
    }
    Console.ConsoleHideProgress();
    Console.ConsoleWorkerEnded();
    return connected;
}

THalvexConsoleWorker::THalvexConsoleWorker()
    : FConsole(std::make_unique<THalvexServiceCommonUI>()),
      FWorker(std::make_unique<THalvexCommonThreadExecutor>())
{
    // The executor's own progress display is off; the console shows the progress instead.
    FWorker->ShowProgress = false;
}

THalvexConsoleWorker::~THalvexConsoleWorker()
{
    // The work writes through FConsole: it ends first.
    FWorker.reset();
}

TPerndConsoleForm *THalvexConsoleWorker::Console() const
{
    return FConsole->Console();
}

void THalvexConsoleWorker::Run(QWidget *Owner, bool Sending,
                               std::function<void(THalvexServiceCommonUI &)> Work)
{
    // The console is created again on every run, owned by the given widget.
    FConsole->CreateConsole(Owner, true);
    FConsole->Console()->setWindowTitle(QStringLiteral("测试系统配置"));
    // Set before the work starts, so that its final status is not overwritten.
    if (Sending)
        FConsole->SetStatus(osSending);
    FConsole->ConsoleShowProgress();
    // The work receives the console by reference, and Work is captured by copy, so the caller's
    // function object need not outlive Run.
    FWorker->OnExecute = [this, Work](QObject *) { Work(*FConsole); };
    FWorker->Execute();
    FConsole->ShowConsole();
}
