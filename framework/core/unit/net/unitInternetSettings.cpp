#include "framework/core/unit/net/unitInternetSettings.h"

#include "platform/Registry.h"
#include "platform/VersionInfo.h"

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

} // namespace

TIEInternetSettings GetIEInternetSettings()
{
    TIEInternetSettings settings;
    QString host, port;
    const auto enable = reg::readString(reg::Root::CurrentUser, kInternetSettingsKey, "ProxyEnable");
    if (enable) {
        const QString server = QString::fromStdString(
            reg::readString(reg::Root::CurrentUser, kInternetSettingsKey, "ProxyServer")
                .value_or(std::string()));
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
    } else if (!proxyFromEnvironment(&host, &port)) {
        return settings;
    }
    if (!host.isEmpty()) {
        settings.ProxyEnable = true;
        settings.Proxyhost = host;
        settings.Proxyport = port;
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
