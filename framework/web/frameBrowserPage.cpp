/*
 * Provides the web-page layer under the browser frame: form and script encoding helpers, cookie
 * setting, child-window properties read from a module, and THalvexWebPage with its TWebBrowser
 * view. Each page injects two scripts at document creation. One turns window.close into a console
 * message that carries a random token, and the page answers that message with CloseRequested. The
 * other notes the windows the main frame itself opens, so that OpenedByMainFrameScript can ask
 * about one. TWebBrowser keeps its handlers and copies them onto every page it adopts, and written
 * content is served from an in-memory table through a custom scheme.
 */
#include "frameBrowserPage.h"

#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitPresenter.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkCookie>
#include <QPointer>
#include <QUuid>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <cstring>

// Letters, digits and the characters *@._-$!'() pass unchanged, a space becomes '+', and every
// other byte becomes %XX in upper-case hex. For example, "a b&c" gives "a+b%26c". The check c != 0
// keeps strchr from matching the terminator of its string, so a zero byte is encoded as %00.
QByteArray HTTPEncode(const QByteArray &bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    // The reservation covers the worst case of three output bytes per input byte.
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
        // Names are sent as GBK bytes without percent-encoding; only values are encoded. For
        // example, [("id","1 2"),("n","x")] gives "id=1+2&n=x".
        text += GbkEncode(name) + '=' + HTTPEncode(GbkEncode(value));
    }
    return text;
}

QString JavaScriptStringLiteral(const QString &text)
{
    // A one-element array is valid JSON for every text; its brackets are dropped.
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For example, the text a"b gives the JSON ["a\"b"], and dropping the first and last
    // characters leaves "a\"b" with its quotes.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    // U+2028/2029 end a line in older script engines; escape them so the literal stays one line.
    literal.replace(QChar(0x2028), QLatin1String("\\u2028")).replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

QString JavaScriptCall(const QString &Func, const QStringList &Params)
{
    // An empty function name gives an empty script, which ExecuteScriptText then skips.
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
    // The work runs in the application object's thread, directly when the caller is already on it.
    // The arguments are captured by value, so they outlive the caller's references.
    QMetaObject::invokeMethod(app, [BaseURL, Cookie] {
        const QUrl origin(BaseURL);
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(Cookie)) {
            // A cookie without a path gets "/", so it applies to every path of the origin.
            if (cookie.path().isEmpty())
                cookie.setPath(QStringLiteral("/"));
            QWebEngineProfile::defaultProfile()->cookieStore()->setCookie(cookie, origin);
        }
    });
}

namespace {

int extPropInt(const THalvexModule *Module, int index, int fallback)
{
    // A missing, blank or non-numeric property gives the fallback. A null module does too, because
    // ok stays false.
    bool ok = false;
    const int value = Module ? Module->GetExtProp(index).trimmed().toInt(&ok) : 0;
    return ok ? value : fallback;
}

// The content a page was given to load as a document of its own (LoadWrittenContent), by the random
// token that names it. A scheme without flags gives its documents an opaque origin.
const QByteArray kWrittenScheme = QByteArrayLiteral("halvex-written");

// Registered when the library loads: the engine reads its schemes once, before its first page.
const bool kWrittenSchemeRegistered = [] {
    QWebEngineUrlScheme scheme(kWrittenScheme);
    // With path syntax the random token is the whole path and there is no host; that path is the
    // key requestStarted looks up.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

class TWrittenContentScheme : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QHash<QString, QByteArray> Contents;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        // Contents stay in the table after they are served, so reloading the same address gets
        // them again, until the page that wrote them is destroyed.
        const auto found = Contents.constFind(job->requestUrl().path());
        if (found == Contents.constEnd() || job->requestMethod() != QByteArrayLiteral("GET")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The buffer is a child of the job, so it is freed together with the job.
        auto *body = new QBuffer(job);
        body->setData(*found);
        body->open(QIODevice::ReadOnly);
        // The content is served as UTF-8 HTML, which matches the toUtf8 bytes that
        // LoadWrittenContent stores.
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
    }
};

TWrittenContentScheme *writtenContentScheme(QWebEngineProfile *profile)
{
    // A profile has at most one handler: an installed one is reused, so every page of the profile
    // shares one table. A new handler becomes the profile's child.
    if (auto *installed = dynamic_cast<TWrittenContentScheme *>(
            const_cast<QWebEngineUrlSchemeHandler *>(profile->urlSchemeHandler(kWrittenScheme))))
        return installed;
    auto *handler = new TWrittenContentScheme(profile);
    profile->installUrlSchemeHandler(kWrittenScheme, handler);
    return handler;
}

} // namespace

TBrowserChildWindowProps TBrowserChildWindowProps::FromModule(const THalvexModule *Module)
{
    TBrowserChildWindowProps p;
    if (!Module)
        return p;
    // Extra properties 1 to 7 hold the flags, the size, the offset, the title and the script run
    // when a child window closes. The size falls back to the defaults; the rest fall back to 0 or
    // empty.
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
    // A stored size of zero or less also falls back to the default.
    return QSize(Width > 0 ? Width : DefaultWidth, Height > 0 ? Height : DefaultHeight);
}

QPoint TBrowserChildWindowProps::WindowPlace(QPoint current, QSize size, const QRect &screen) const
{
    // A positive offset counts from the screen's left or top edge. A negative offset counts back
    // from the right or bottom edge, minus the window's extent. Zero keeps the current position.
    // For example, Left -10 with width 400 on a screen starting at 0 and 1920 wide gives x = 1510.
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
        // The signal passes a const error, so a copy is made in order to call rejectCertificate.
        QWebEngineCertificateError refused = error;
        refused.rejectCertificate();
    });
    connect(this, &QWebEnginePage::windowCloseRequested, this, &THalvexWebPage::CloseRequested);
    connect(this, &QWebEnginePage::newWindowRequested, this, &THalvexWebPage::NewWindowRequested);
    connect(this, &QWebEnginePage::loadStarted, this, [this] { FLoadFinished = false; });
    connect(this, &QWebEnginePage::loadFinished, this, [this] { FLoadFinished = true; });

    // The close route runs before any page script, in the main frame only. Calling the replaced
    // window.close logs the random token, which javaScriptConsoleMessage recognises.
    QWebEngineScript closeRoute;
    closeRoute.setName(QStringLiteral("HalvexWindowClose"));
    closeRoute.setInjectionPoint(QWebEngineScript::DocumentCreation);
    closeRoute.setWorldId(QWebEngineScript::MainWorld);
    closeRoute.setRunsOnSubFrames(false);
    closeRoute.setSourceCode(
        QStringLiteral("(function(){var t=%1;window.close=function(){console.log(t);};})();")
            .arg(JavaScriptStringLiteral(FCloseToken)));
    scripts().insert(closeRoute);

    // Notes what the main frame itself does that opens a window, with the address it opens: its
    // window.open, a click on one of its links and a submit of one of its forms aimed at another
    // window. A frame inside the page reaches none of this (another origin cannot touch the main
    // frame's script), so a new window whose address no note names came from a frame inside the
    // page. A gesture that opens no window (a link or window.open aimed at a frame, a cancelled
    // click) leaves a note, so notes expire after two seconds and each answers one window.
    QWebEngineScript openMark;
    openMark.setName(QStringLiteral("HalvexWindowOpenMark"));
    openMark.setInjectionPoint(QWebEngineScript::DocumentCreation);
    openMark.setWorldId(QWebEngineScript::MainWorld);
    openMark.setRunsOnSubFrames(false);
    // The lookup function is defined under the random token with only a value, which makes it a
    // non-writable, non-configurable property that page scripts cannot replace. A form note is
    // compared with its query and fragment cut off, since a GET submit appends its fields to the
    // action; link and window.open notes must match exactly.
    openMark.setSourceCode(
        QStringLiteral(
            "(function(){var q=[],o=window.open,L=2000,P=performance,U=URL;"
            "function abs(u){if(u===undefined||u===null||String(u)==='')return 'about:blank';"
            "try{return new U(String(u),document.baseURI).href;}catch(e){return String(u);}}"
            "function note(u,f){q.push({u:abs(u),f:f,t:P.now()});}"
            "window.open=function(u){note(u,false);return o.apply(window,arguments);};"
            "function away(el,e){var b=document.querySelector('base[target]');"
            "var t=(el.getAttribute('target')||(b?b.getAttribute('target'):'')||'').toLowerCase();"
            "return !!(e&&(e.ctrlKey||e.shiftKey||e.metaKey||e.button===1))||"
            "(t!==''&&t!=='_self'&&t!=='_parent'&&t!=='_top');}"
            "function click(e){var x=e.target;while(x&&x.nodeType!==1)x=x.parentNode;"
            "x=x&&x.closest?x.closest('a[href],area[href]'):null;if(x&&away(x,e))note(x.href,false);}"
            "addEventListener('click',click,true);addEventListener('auxclick',click,true);"
            "addEventListener('submit',function(e){var f=e.target;"
            "if(f&&f.tagName==='FORM'&&away(f,null))note(f.action,true);},true);"
            "function cut(u){var i=u.search(/[?#]/);return i<0?u:u.slice(0,i);}"
            "Object.defineProperty(window,%1,{value:function(r){var t=P.now(),i;"
            "q=q.filter(function(n){return t-n.t<L;});"
            "for(i=0;i<q.length;i++)if(q[i].u===r||(q[i].f&&cut(q[i].u)===cut(r))){q.splice(i,1);return "
            "true;}"
            "return false;}});})();")
            .arg(JavaScriptStringLiteral(FOpenMarkToken)));
    scripts().insert(openMark);
}

QString THalvexWebPage::OpenedByMainFrameScript(const QUrl &address) const
{
    // A blank window's address comes as empty or "about:blank#blocked"; the script notes "about:blank".
    const bool blank =
        address.isEmpty() || address.adjusted(QUrl::RemoveFragment) == QUrl(QStringLiteral("about:blank"));
    // For example, an empty address or "about:blank#blocked" is asked about as "about:blank", the
    // form under which the script notes a blank open.
    const QString shown = blank ? QStringLiteral("about:blank") : address.toString(QUrl::FullyEncoded);
    // The result is true only when the page's function returns exactly true. A missing function,
    // as on a page where the script did not run, gives false.
    return QStringLiteral("(function(){try{return window[%1](%2)===true;}catch(e){return false;}})()")
        .arg(JavaScriptStringLiteral(FOpenMarkToken), JavaScriptStringLiteral(shown));
}

THalvexWebPage::~THalvexWebPage() = default;

QUrl THalvexWebPage::LoadWrittenContent(const QString &html)
{
    Q_UNUSED(kWrittenSchemeRegistered);
    // Each call makes a fresh random token, so every written document gets an address of its own.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    QPointer<TWrittenContentScheme> scheme = writtenContentScheme(profile());
    scheme->Contents.insert(token, html.toUtf8());
    // The entry is removed when this page is destroyed. The QPointer covers a handler that has
    // already gone with its profile.
    connect(this, &QObject::destroyed, scheme, [scheme, token] {
        if (scheme)
            scheme->Contents.remove(token);
    });
    QUrl address;
    address.setScheme(QString::fromLatin1(kWrittenScheme));
    address.setPath(token);
    load(address);
    return address;
}

// The request, not createWindow: only the request tells the address the window is for (and the
// engine asks createWindow first, leaving the request unsent when it answers).
void THalvexWebPage::NewWindowRequested(QWebEngineNewWindowRequest &request)
{
    // The address is recorded before any handler is called and is replaced by each later request.
    FRequestedWindowUrl = request.requestedUrl();
    QWebEnginePage *page = nullptr;
    // Each destination maps to its window type. Any other destination, such as a new window, is
    // treated as WebBrowserWindow.
    switch (request.destination()) {
    case QWebEngineNewWindowRequest::InNewTab:
        page = CreateWindowHandler ? CreateWindowHandler(WebBrowserTab) : nullptr;
        break;
    case QWebEngineNewWindowRequest::InNewBackgroundTab:
        page = CreateWindowHandler ? CreateWindowHandler(WebBrowserBackgroundTab) : nullptr;
        break;
    case QWebEngineNewWindowRequest::InNewDialog:
        page = CreateWindowHandler ? CreateWindowHandler(WebDialog) : nullptr;
        break;
    default:
        page = CreateWindowHandler ? CreateWindowHandler(WebBrowserWindow) : nullptr;
        break;
    }
    // With no handler, or when the handler returns no page, the request is left unopened and no
    // window appears.
    if (page)
        request.openIn(page);
}

bool THalvexWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Only link clicks in the main frame consult OnLinkClicked, where false cancels the
    // navigation. Every other navigation takes the engine's default.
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
    // The page title is the caption, and OnShowMessage, when set, replaces the standard message
    // box.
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
    // Any answer other than OK, including closing the box, counts as a cancel.
    return ShowMessage(msg, mbsOKCancel) == mrOk;
}

bool THalvexWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false; // the message routines have no input box
}

TWebBrowser::TWebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // The view starts with a page of its own, so the handler setters below always have a page to
    // update.
    AdoptPage(new THalvexWebPage(this));
}

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::AdoptPage(THalvexWebPage *page)
{
    // Adopting null or the current page does nothing.
    if (!page || page == FPage)
        return;
    THalvexWebPage *old = FPage;
    // The view takes ownership of the new page. The old page is deleted through deleteLater, once
    // control returns to the event loop.
    page->setParent(this);
    FPage = page;
    // The view's handlers are copied onto the page, so an adopted page handles messages, links and
    // new windows the same way as the page before it.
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
    // The handler is kept on the view for pages adopted later and is also set on the current page.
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
    // The close event is refused here; the frame decides through OnWebBrowserClose whether the
    // view goes.
    event->ignore();
    WebBrowserClose();
}

void TWebBrowser::WebBrowserClose()
{
    if (OnWebBrowserClose)
        OnWebBrowserClose();
}
