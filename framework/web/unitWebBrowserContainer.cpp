#include "framework/web/unitWebBrowserContainer.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// Name the gate script is inserted under, and the name that later finds it again for removal.
const QString kGateScript = QStringLiteral("HalvexExternal");

// Runs first in every document: in a document of another origin it removes the channel's
// transport before any of the page's scripts run (the engine delivers replies through that global,
// so a trusted document keeps it); in a trusted one it connects and sets window.external.
QString gateScript(const QStringList &origins)
{
    QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QByteArray channelSource;
    // If the resource cannot be opened, channelSource stays empty and nothing is embedded in its
    // place.
    if (channelJs.open(QIODevice::ReadOnly))
        channelSource = channelJs.readAll();
    // Serialising as a JSON array quotes and escapes each origin as a JavaScript string literal,
    // and the script searches that array with indexOf.
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(origins)).toJson(QJsonDocument::Compact);
    // Both placeholders are filled by one arg call, so a "%" inside the channel library's source
    // is never taken as a placeholder.
    return QStringLiteral("(function(){var trusted=%1;"
                          "var transport=(typeof qt!=='undefined'&&qt)?qt.webChannelTransport:undefined;"
                          "if(trusted.indexOf(location.origin)<0){try{delete window.qt;}catch(e){}return;}"
                          "if(!transport)return;\n%2\n"
                          "new QWebChannel(transport,function(ch){window.external=ch.objects.external;"
                          "window.dispatchEvent(new Event('HalvexExternalReady'));});})();")
        .arg(QString::fromUtf8(list), QString::fromUtf8(channelSource));
}

} // namespace

// No external object and no origins, so installing only records the page.
TWebBrowserContainer::TWebBrowserContainer(QWebEngineView *Browser)
    : TWebBrowserContainer(Browser, nullptr, {})
{
}

TWebBrowserContainer::TWebBrowserContainer(QWebEngineView *Browser, QObject *ExternalObj,
                                           const QStringList &Origins)
    : fHostedBrowser(Browser), fExternalObj(ExternalObj)
{
    for (const QString &item : Origins)
        if (const QString origin = OriginOf(item); !origin.isEmpty() && !FOrigins.contains(origin))
            FOrigins << origin;
    // SetBrowserOleClientSite dereferences the view, so it must not run for a null browser.
    if (!Browser)
        throw EHalvexError(QStringLiteral("Assertion failed: the browser of a container must not be nil"));
    // Only the page the view holds now is set up; a page set on the view later gets neither
    // channel nor script.
    SetBrowserOleClientSite(true);
}

TWebBrowserContainer::~TWebBrowserContainer()
{
    SetBrowserOleClientSite(false);
}

void TWebBrowserContainer::SetBrowserOleClientSite(bool install)
{
    if (install) {
        // FPage is a QPointer, so it turns null if the page is destroyed before removal.
        QWebEnginePage *page = fHostedBrowser->page();
        FPage = page;
        if (fExternalObj) {
            // Parented to the page, so the page deletes the channel if it goes first.
            FChannel = new QWebChannel(page);
            FChannel->registerObject(QStringLiteral("external"), fExternalObj);
            // The main world lets page scripts reach the transport and window.external, matching
            // the world the gate script runs in.
            page->setWebChannel(FChannel, QWebEngineScript::MainWorld);
            QWebEngineScript gate;
            gate.setName(kGateScript);
            // Running at document creation puts the gate ahead of every script of the document; on
            // sub frames each frame checks its own origin.
            gate.setInjectionPoint(QWebEngineScript::DocumentCreation);
            gate.setWorldId(QWebEngineScript::MainWorld);
            gate.setRunsOnSubFrames(true);
            gate.setSourceCode(gateScript(FOrigins));
            page->scripts().insert(gate);
        }
        // Set even when there is no external object and nothing was added to the page.
        FInstalled = true;
        return;
    }
    // When the page is gone the cast gives null and nothing is removed; FChannel is then only
    // cleared, because its parent page deleted it.
    if (auto *page = qobject_cast<QWebEnginePage *>(FPage.data()); page && FChannel) {
        for (const QWebEngineScript &s : page->scripts().find(kGateScript))
            page->scripts().remove(s);
        page->setWebChannel(nullptr);
        delete FChannel;
    }
    FChannel = nullptr;
    FInstalled = false;
}

QString TWebBrowserContainer::OriginOf(const QString &url)
{
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty())
        return QString();
    QString origin = scheme + QLatin1String("://") + u.host().toLower();
    const int port = u.port();
    if (port > 0 && port != (scheme == QLatin1String("https") ? 443 : 80))
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

// The engine may show an address before its document replaces the one shown (a new window shows
// its first address at once), and a step through the history moves the current entry at once; the
// old document can still open windows meanwhile. Only when both agree do they name the document.
QString TWebBrowserContainer::DocumentOrigin(const QWebEnginePage *Page)
{
    if (!Page)
        return QString();
    const QWebEngineHistory *history = Page->history();
    const QString shown = OriginOf(Page->url().toString());
    const QString entry = OriginOf(history->itemAt(history->currentItemIndex()).url().toString());
    // An empty result also covers a non-http address on either side.
    return shown == entry ? shown : QString();
}

QStringList TWebBrowserContainer::TrustedOrigins()
{
    if (!HalvexSystemConfig)
        return QStringList();
    // Splits "a;b, c" into three entries.
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    const QString configured =
        HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"));
    // Entries are returned as written; OriginOf normalises them where they are used.
    if (!configured.trimmed().isEmpty())
        return configured.split(separators, Qt::SkipEmptyParts);
    // Unset: the service's own addresses (a setting may hold a ";" list of them).
    QStringList addresses;
    // Every key with the Address policy adds its value split on ";".
    for (const THalvexConfigKeyDef &def : HalvexConfigKeyDefs())
        if (def.Policy == THalvexConfigPolicy::Address)
            addresses << HalvexSystemConfig->PropertyValue(def.Id).toString().split(QLatin1Char(';'),
                                                                                    Qt::SkipEmptyParts);
    return addresses;
}

bool TWebBrowserContainer::IsTrustedOrigin(const QString &Origin)
{
    // Without this guard an empty Origin would match every entry whose OriginOf is empty.
    if (Origin.isEmpty())
        return false;
    // The configuration is read again on every call.
    for (const QString &item : TrustedOrigins())
        if (OriginOf(item) == Origin)
            return true;
    return false;
}

// The origin list is read once here; later changes to the setting do not reach this container.
TWebBrowserExternalContainer::TWebBrowserExternalContainer(QWebEngineView *Browser, QObject *ExternalObj)
    : TWebBrowserContainer(Browser, ExternalObj, TrustedOrigins())
{
}

TWebBrowserExternalContainer::TWebBrowserExternalContainer(QWebEngineView *Browser, QObject *ExternalObj,
                                                           const QStringList &Origins)
    : TWebBrowserContainer(Browser, ExternalObj, Origins)
{
}

TWebBrowserExternalContainer::~TWebBrowserExternalContainer() = default;
