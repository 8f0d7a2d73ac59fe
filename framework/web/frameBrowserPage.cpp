#include "frameBrowserPage.h"

#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitPresenter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkCookie>
#include <QUuid>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cstring>

QByteArray HTTPEncode(const QByteArray &bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("*@._-$!'()", c) != nullptr)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

QByteArray EncodePostParameters(const QList<QPair<QString, QString>> &Parameters)
{
    QByteArray text;
    for (const auto &[name, value] : Parameters) {
        if (!text.isEmpty())
            text += '&';
        text += GbkEncode(name) + '=' + HTTPEncode(GbkEncode(value));
    }
    return text;
}

QString JavaScriptStringLiteral(const QString &text)
{
    // A one-element array is valid JSON for every text; its brackets are dropped.
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    // U+2028/2029 end a line in older script engines; escape them so the literal stays one line.
    literal.replace(QChar(0x2028), QLatin1String("\\u2028")).replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

QString JavaScriptCall(const QString &Func, const QStringList &Params)
{
    if (Func.isEmpty())
        return QString();
    QStringList literals;
    for (const QString &p : Params)
        literals << JavaScriptStringLiteral(p);
    return Func + QLatin1Char('(') + literals.join(QLatin1Char(',')) + QLatin1Char(')');
}

void SetBrowserCookie(const QString &BaseURL, const QByteArray &Cookie)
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

namespace {

int extPropInt(const THalvexModule *Module, int index, int fallback)
{
    bool ok = false;
    const int value = Module ? Module->GetExtProp(index).trimmed().toInt(&ok) : 0;
    return ok ? value : fallback;
}

} // namespace

TBrowserChildWindowProps TBrowserChildWindowProps::FromModule(const THalvexModule *Module)
{
    TBrowserChildWindowProps p;
    if (!Module)
        return p;
    p.Flags = extPropInt(Module, 1, 0);
    p.Width = extPropInt(Module, 2, DefaultWidth);
    p.Height = extPropInt(Module, 3, DefaultHeight);
    p.Left = extPropInt(Module, 4, 0);
    p.Top = extPropInt(Module, 5, 0);
    p.Title = Module->GetExtProp(6);
    p.Script = Module->GetExtProp(7);
    return p;
}

QSize TBrowserChildWindowProps::WindowSize() const
{
    return QSize(Width > 0 ? Width : DefaultWidth, Height > 0 ? Height : DefaultHeight);
}

QPoint TBrowserChildWindowProps::WindowPlace(QPoint current, QSize size, const QRect &screen) const
{
    auto place = [](int offset, int extent, int screenStart, int screenExtent, int now) {
        if (offset > 0)
            return screenStart + offset;
        if (offset < 0)
            return screenStart + screenExtent + offset - extent;
        return now;
    };
    return QPoint(place(Left, size.width(), screen.left(), screen.width(), current.x()),
                  place(Top, size.height(), screen.top(), screen.height(), current.y()));
}

THalvexWebPage::THalvexWebPage(QObject *parent)
    : QWebEnginePage(parent), FCloseToken(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      FOpenMarkToken(QUuid::createUuid().toString(QUuid::Id128))
{
    // Never accept a certificate the engine could not verify, whatever the page or user says.
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &error) {
        QWebEngineCertificateError refused = error;
        refused.rejectCertificate();
    });
    connect(this, &QWebEnginePage::windowCloseRequested, this, &THalvexWebPage::CloseRequested);
    connect(this, &QWebEnginePage::loadStarted, this, [this] { FLoadFinished = false; });
    connect(this, &QWebEnginePage::loadFinished, this, [this] { FLoadFinished = true; });

    QWebEngineScript closeRoute;
    closeRoute.setName(QStringLiteral("HalvexWindowClose"));
    closeRoute.setInjectionPoint(QWebEngineScript::DocumentCreation);
    closeRoute.setWorldId(QWebEngineScript::MainWorld);
    closeRoute.setRunsOnSubFrames(false);
    closeRoute.setSourceCode(
        QStringLiteral("(function(){var t=%1;window.close=function(){console.log(t);};})();")
            .arg(JavaScriptStringLiteral(FCloseToken)));
    scripts().insert(closeRoute);

    // Counts what the main frame itself does that opens a window: its window.open, a click on one of
    // its links and a submit of one of its forms aimed at another window. A frame inside the page
    // reaches none of this (another origin cannot touch the main frame's script), so a new window
    // asked for while the count is zero came from a frame inside the page.
    QWebEngineScript openMark;
    openMark.setName(QStringLiteral("HalvexWindowOpenMark"));
    openMark.setInjectionPoint(QWebEngineScript::DocumentCreation);
    openMark.setWorldId(QWebEngineScript::MainWorld);
    openMark.setRunsOnSubFrames(false);
    openMark.setSourceCode(
        QStringLiteral("(function(){var n=0,o=window.open;"
                       "window.open=function(){n++;return o.apply(window,arguments);};"
                       "function away(el,e){var b=document.querySelector('base[target]');"
                       "var t=(el.getAttribute('target')||(b?b.getAttribute('target'):'')||'').toLowerCase();"
                       "return !!(e&&(e.ctrlKey||e.shiftKey||e.metaKey||e.button===1))||"
                       "(t!==''&&t!=='_self'&&t!=='_parent'&&t!=='_top');}"
                       "function click(e){var x=e.target;while(x&&x.nodeType!==1)x=x.parentNode;"
                       "x=x&&x.closest?x.closest('a[href],area[href]'):null;if(x&&away(x,e))n++;}"
                       "addEventListener('click',click,true);addEventListener('auxclick',click,true);"
                       "addEventListener('submit',function(e){var f=e.target;"
                       "if(f&&f.tagName==='FORM'&&away(f,null))n++;},true);"
                       "Object.defineProperty(window,%1,{value:function(){var k=n;n=0;return k>0;}});})();")
            .arg(JavaScriptStringLiteral(FOpenMarkToken)));
    scripts().insert(openMark);
}

QString THalvexWebPage::OpenedByMainFrameScript() const
{
    return QStringLiteral("(function(){try{return window[%1]()===true;}catch(e){return false;}})()")
        .arg(JavaScriptStringLiteral(FOpenMarkToken));
}

THalvexWebPage::~THalvexWebPage() = default;

QWebEnginePage *THalvexWebPage::createWindow(WebWindowType type)
{
    return CreateWindowHandler ? CreateWindowHandler(type) : nullptr;
}

bool THalvexWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked && isMainFrame && OnLinkClicked && !OnLinkClicked(url))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void THalvexWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                              const QString &)
{
    // Queued: the frame may free this page when it closes.
    if (message == FCloseToken)
        QMetaObject::invokeMethod(this, &THalvexWebPage::CloseRequested, Qt::QueuedConnection);
}

int THalvexWebPage::ShowMessage(const QString &text, int buttons)
{
    const QString caption = title();
    if (OnShowMessage)
        return OnShowMessage(text, caption, buttons);
    return PresentMessage(TMessageKind::Info, caption, text, buttons, QWebEngineView::forPage(this));
}

void THalvexWebPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    ShowMessage(msg, mbsOK);
}

bool THalvexWebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    return ShowMessage(msg, mbsOKCancel) == mrOk;
}

bool THalvexWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false; // the message routines have no input box
}

TWebBrowser::TWebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    AdoptPage(new THalvexWebPage(this));
}

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::AdoptPage(THalvexWebPage *page)
{
    if (!page || page == FPage)
        return;
    THalvexWebPage *old = FPage;
    page->setParent(this);
    FPage = page;
    page->OnShowMessage = FOnShowMessage;
    page->CreateWindowHandler = FCreateWindowHandler;
    page->OnLinkClicked = FOnLinkClicked;
    connect(page, &THalvexWebPage::CloseRequested, this, &TWebBrowser::WebBrowserClose);
    setPage(page);
    if (old)
        old->deleteLater();
}

void TWebBrowser::SetOnShowMessage(THalvexWebPage::TShowMessage handler)
{
    FOnShowMessage = std::move(handler);
    FPage->OnShowMessage = FOnShowMessage;
}

void TWebBrowser::SetOnLinkClicked(THalvexWebPage::TLinkHandler handler)
{
    FOnLinkClicked = std::move(handler);
    FPage->OnLinkClicked = FOnLinkClicked;
}

void TWebBrowser::SetCreateWindowHandler(THalvexWebPage::TCreateWindowHandler handler)
{
    FCreateWindowHandler = std::move(handler);
    FPage->CreateWindowHandler = FCreateWindowHandler;
}

void TWebBrowser::closeEvent(QCloseEvent *event)
{
    event->ignore();
    WebBrowserClose();
}

void TWebBrowser::WebBrowserClose()
{
    if (OnWebBrowserClose)
        OnWebBrowserClose();
}
