#include "HalvexWebPackage.h"

#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/ui/formHalvexBrowser.h"
#include "framework/core/ui/frameBrowser.h"
#include "framework/core/unit/unitBrowserHook.h"
#include "framework/core/unit/unitHalvexClasses.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

class THalvexWebBrowserHook : public IHalvexBrowserHook
{
public:
    QWidget *CreateBrowserFrame(QWidget *parent) override
    {
        auto *frame = new THalvexBrowserFrame(parent);
        frame->afterConstruction();
        return frame;
    }
    void ShowURL(const QString &url, bool modal, const QString &caption, int width, int height) override
    {
        THalvexBrowserForm::ShowURL(url, modal, caption, width, height);
    }
};

THalvexWebBrowserHook WebBrowserHook;
IHalvexBrowserHook *PreviousBrowserHook = nullptr;
bool Initialized = false;

// The service client's session cookies go to the pages of the same server. The store belongs to
// the main thread; a sink call from a worker is queued there.
void storeCookie(const QString &BaseURL, const QByteArray &Cookie)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [BaseURL, Cookie] {
        const QUrl origin(BaseURL);
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(Cookie)) {
            if (cookie.path().isEmpty())
                cookie.setPath(QStringLiteral("/"));
            QWebEngineProfile::defaultProfile()->cookieStore()->setCookie(cookie, origin);
        }
    });
}

} // namespace

extern "C" {

void halvex_web_initialize()
{
    if (Initialized)
        return;
    Initialized = true;
    RegisterHalvexClass<THalvexBrowserFrame>(QStringLiteral("THalvexBrowserFrame"));
    RegisterHalvexClass<THalvexBrowserForm>(QStringLiteral("THalvexBrowserForm"));
    PreviousBrowserHook = SetBrowserHook(&WebBrowserHook);
    SetInternetCookieSink(&storeCookie);
}

void halvex_web_finalize()
{
    if (!Initialized)
        return;
    Initialized = false;
    SetInternetCookieSink(nullptr);
    SetBrowserHook(PreviousBrowserHook);
    PreviousBrowserHook = nullptr;
    HalvexClasses().UnregisterClass(QStringLiteral("THalvexBrowserForm"));
    HalvexClasses().UnregisterClass(QStringLiteral("THalvexBrowserFrame"));
}
}
