#pragma once

#include "HalvexWebExport.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

// The host side of an embedded browser that a module package creates: while it lives it decides
// what the browser's page is offered. The base offers nothing of its own (the browser keeps its
// own context menu, keys and addresses); TWebBrowserExternalContainer gives pages an object of the
// caller's choice as window.external. Free it before the browser. Main thread only.
class HALVEX_WEB_EXPORT TWebBrowserContainer
{
public:
    // Browser must not be null (EHalvexError).
    explicit TWebBrowserContainer(QWebEngineView *Browser);
    virtual ~TWebBrowserContainer();
    TWebBrowserContainer(const TWebBrowserContainer &) = delete;
    TWebBrowserContainer &operator=(const TWebBrowserContainer &) = delete;

    QWebEngineView *HostedBrowser() const { return fHostedBrowser; }
    // True while this container is installed on its browser.
    bool Installed() const { return FInstalled; }
    const QStringList &Origins() const { return FOrigins; }
    // The object pages of a trusted origin see as window.external; none in the base.
    QObject *GetExternal() const { return fExternalObj; }

    // The entries of the setting "SYSTEM.WEBEXTERNALTRUSTEDORIGINS" (origins "scheme://host[:port]"
    // separated by ";", "," or blanks); when it is blank, the configured service addresses, whose
    // pages the service serves. Empty when there is no configuration. Containers keep only the
    // http and https origins among them, in OriginOf's form.
    static QStringList TrustedOrigins();
    // The origin of url in the form pages report (location.origin); empty for other schemes.
    static QString OriginOf(const QString &url);
    // The origin of the document Page shows, as the engine tells the host (never asked of the
    // page's script); empty while the page's address and its history's current entry disagree.
    static QString DocumentOrigin(const QWebEnginePage *Page);
    // Whether a page of Origin (in OriginOf's form) is one of the trusted origins: the service's
    // own pages, which may also open catalogue modules.
    static bool IsTrustedOrigin(const QString &Origin);

protected:
    TWebBrowserContainer(QWebEngineView *Browser, QObject *ExternalObj, const QStringList &Origins);

private:
    // Installs (true) or removes (false) this container on the browser's current page.
    void SetBrowserOleClientSite(bool install);

    QPointer<QWebEngineView> fHostedBrowser;
    QPointer<QObject> fExternalObj;
    QStringList FOrigins;
    QPointer<QObject> FPage;
    QWebChannel *FChannel = nullptr;
    bool FInstalled = false;
};

// Pages of a trusted origin (TrustedOrigins) get ExternalObj as window.external over a web
// channel: its public slots and Q_INVOKABLE methods (results come back as promises of the
// channel's script side, ready once the page's "HalvexExternalReady" event fired). Other origins
// never see the channel's transport. ExternalObj is not owned and must outlive the container.
class HALVEX_WEB_EXPORT TWebBrowserExternalContainer : public TWebBrowserContainer
{
public:
    TWebBrowserExternalContainer(QWebEngineView *Browser, QObject *ExternalObj);
    // The same with an explicit origin list instead of the setting.
    TWebBrowserExternalContainer(QWebEngineView *Browser, QObject *ExternalObj, const QStringList &Origins);
    ~TWebBrowserExternalContainer() override;
};
