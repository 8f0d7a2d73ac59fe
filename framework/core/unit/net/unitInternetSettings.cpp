#include "framework/core/unit/net/unitInternetSettings.h"

#include "platform/Registry.h"
#include "platform/VersionInfo.h"

#include <QRegularExpression>
#include <QStringList>

void SplitHostPort(const QString &text, QString *host, QString *port)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = text.trimmed();
        *port = QStringLiteral("80");
    } else {
        *host = text.left(colon).trimmed();
        *port = text.mid(colon + 1).trimmed();
    }
}

namespace {

namespace reg = halvex::platform::registry;

const char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kIEAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
const char kIEDefaultPath[] = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";

// "http://user:password@host:port/" of the environment, as host and port.
bool proxyFromEnvironment(QString *host, QString *port)
{
    QString text = QString::fromLocal8Bit(qgetenv("http_proxy")).trimmed();
    if (text.isEmpty())
        return false;
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text = text.left(slash);
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        text = text.mid(at + 1); // credentials of the environment are not ours to use
    SplitHostPort(text, host, port);
    return !host->isEmpty();
}

// "10.*", "192.168.*.*": the whole numbers before the wildcards as a libcurl address block
// ("10.0.0.0/8"); empty for any other text.
QString blockOfWildcardAddress(const QString &entry)
{
    const QStringList parts = entry.split(QLatin1Char('.'));
    qsizetype fixed = 0;
    while (fixed < parts.size() && parts[fixed] != QLatin1String("*"))
        ++fixed;
    if (fixed == 0 || fixed == parts.size() || parts.size() > 4)
        return QString();
    QStringList octets;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        const bool wrong = i < fixed ? !ok || n > 255 : parts[i] != QLatin1String("*");
        if (wrong)
            return QString();
        octets.append(i < fixed ? QString::number(n) : QStringLiteral("0"));
    }
    while (octets.size() < 4)
        octets.append(QStringLiteral("0"));
    return octets.join(QLatin1Char('.')) + QLatin1Char('/') + QString::number(8 * fixed);
}

// The registry's ProxyOverride ("*.corp;10.*;intranet;<local>") in libcurl's no-proxy form, and its
// "<local>" (names without a dot) and wildcard entries as they are, for the decision from the address's
// host (libcurl cannot say them; those it can also go into its list, which a redirect follows).
QString bypassOfOverride(const QString &list, QStringList *byHost)
{
    QStringList hosts;
    for (const QString &item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString entry = item.trimmed();
        if (entry == QLatin1String("*"))
            return entry; // libcurl takes "*" only as the whole list
        if (entry.contains(QLatin1Char('*')) ||
            entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0)
            byHost->append(entry);
        if (entry.startsWith(QLatin1String("*.")))
            entry = entry.mid(1); // ".corp": the domain and every name under it
        else if (entry.contains(QLatin1Char('*')))
            entry = blockOfWildcardAddress(entry);
        if (!entry.isEmpty() && !entry.contains(QLatin1Char('*')) && !entry.contains(QLatin1Char('?')) &&
            !entry.contains(QLatin1Char('<')))
            hosts.append(entry);
    }
    return hosts.join(QLatin1Char(','));
}

// The environment's no_proxy (else NO_PROXY), which is already in libcurl's form.
QString bypassOfEnvironment()
{
    QByteArray text = qgetenv("no_proxy").trimmed();
    if (text.isEmpty())
        text = qgetenv("NO_PROXY").trimmed();
    return QString::fromLocal8Bit(text);
}

} // namespace

bool HttpBypassesProxy(const QStringList &Entries, const QString &Host)
{
    const QString host = Host.trimmed();
    if (host.isEmpty())
        return false;
    for (const QString &item : Entries) {
        const QString entry = item.trimmed();
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':')))
                return true;
            continue;
        }
        if (entry.isEmpty())
            continue;
        QStringList parts = entry.split(QLatin1Char('*'));
        for (QString &part : parts)
            part = QRegularExpression::escape(part);
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(parts.join(QLatin1String(".*"))),
                                         QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(host).hasMatch())
            return true;
    }
    return false;
}

TIEInternetSettings GetIEInternetSettings()
{
    TIEInternetSettings settings;
    QString host, port, bypass;
    QStringList byHost;
    const auto value = [](const char *name) {
        return QString::fromStdString(
            reg::readString(reg::Root::CurrentUser, kInternetSettingsKey, name).value_or(std::string()));
    };
    const auto enable = reg::readString(reg::Root::CurrentUser, kInternetSettingsKey, "ProxyEnable");
    if (enable) {
        const QString server = value("ProxyServer");
        if (QString::fromStdString(*enable).trimmed().toInt() == 0 || server.isEmpty())
            return settings;
        QString part = server;
        const qsizetype http = server.indexOf(QLatin1String("http="));
        if (http >= 0) {
            part = server.mid(http + 5);
            const qsizetype semicolon = part.indexOf(QLatin1Char(';'));
            if (semicolon >= 0)
                part = part.left(semicolon);
        }
        SplitHostPort(part, &host, &port);
        bypass = bypassOfOverride(value("ProxyOverride"), &byHost);
    } else if (proxyFromEnvironment(&host, &port)) {
        bypass = bypassOfEnvironment();
    } else {
        return settings;
    }
    if (!host.isEmpty()) {
        settings.ProxyEnable = true;
        settings.Proxyhost = host;
        settings.Proxyport = port;
        settings.ProxyBypass = bypass;
        settings.ProxyBypassHosts = byHost;
    }
    return settings;
}

QString GetIEVersion()
{
    const std::string program =
        reg::readString(reg::Root::LocalMachine, kIEAppPathKey, "@").value_or(std::string(kIEDefaultPath));
    const QString version =
        QString::fromStdString(halvex::platform::readVersionValue(program, "FileVersion")).trimmed();
    QStringList parts;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const uint n = part.trimmed().toUInt(&ok);
        parts.append(QString::number(ok ? n : 0));
    }
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.mid(0, 4).join(QLatin1Char('.'));
}
