/*
 * Builds the browser frame: a title bar with a busy animation above a TWebBrowser view, plus a
 * centred loading panel that appears only when the system setting enables it. Activation registers
 * the frame on the message-event bus, takes the module's address when none is set, and refreshes.
 * DoRefresh loads http and https addresses as a GET, or as a form-encoded POST when parameters
 * were added, and shows a refusal page for anything else. The view's loadStarted and loadFinished
 * signals drive the animations and DocumentComplete, which hides the title bar and calls the
 * column callbacks. Script answers reach the frame only through a TGuard, and new windows go to a
 * process-wide opener hook.
 */
#include "frameBrowser.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "platform/HookHolder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEngineScript>

using namespace halvex::msg;

namespace {

// The loads a frame starts itself: web addresses only (a catalogue row or a setting must not
// make the frame read local files).
bool isLoadableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           url.toString() == QLatin1String("about:blank");
}

// What a frame shows for an address it does not load: the load ends as a failed one does (the page
// completes, the title bar goes) instead of announcing a load that never comes.
QString refusedAddressPage(const QString &address)
{
    // An empty address gets a fixed placeholder text. Any other address is HTML-escaped, so markup
    // in a catalogue row shows as text instead of becoming part of the page.
    const QString shown = address.isEmpty() ? QStringLiteral("（没有服务地址）") : address.toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><p>%2</p><p>%3</p></body></html>")
        .arg(QStringLiteral("无法打开服务页面"),
             QStringLiteral("服务地址不是网页地址（http 或 https），无法打开。"), shown);
}

// The value of the element with id i, empty when there is none or on any error.
const QString kValueOf = QStringLiteral("function(i){try{var e=document.getElementById(i);"
                                        "return e&&e.value!=null?String(e.value):'';}catch(x){return '';}}");

// One hook is shared by every frame in the process. As a function-local static it is built on
// first use, whatever order the statics of different libraries start in.
halvex::platform::HookHolder<QWebEnginePage *(THalvexBrowserFrame &, QWebEnginePage::WebWindowType)> &
childWindowOpener()
{
    static halvex::platform::HookHolder<QWebEnginePage *(THalvexBrowserFrame &,
                                                         QWebEnginePage::WebWindowType)>
        h;
    return h;
}

} // namespace

THalvexBrowserFrame::THalvexBrowserFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    resize(786, height());
    // An existing vertical box is reused. Any other layout is deleted first, because a widget
    // takes a new layout only when it has none.
    auto *clientLayout = qobject_cast<QVBoxLayout *>(pnlClient->layout());
    if (!clientLayout) {
        delete pnlClient->layout();
        clientLayout = new QVBoxLayout(pnlClient);
    }
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    // The title bar is 18 pixels high and shows the loading text with its animation until
    // DocumentComplete hides it.
    pnlTitle = new QFrame(pnlClient);
    pnlTitle->setFixedHeight(18);
    SetVclBackground(pnlTitle, 14649944);
    auto *titleLayout = new QHBoxLayout(pnlTitle);
    titleLayout->setContentsMargins(2, 0, 2, 0);
    lblWebTitle = new QLabel(QStringLiteral("正在加载服务，请稍候..."), pnlTitle);
    QFont titleFont(QStringLiteral("Tahoma"), 9);
    titleFont.setBold(true);
    lblWebTitle->setFont(titleFont);
    lblWebTitle->setForegroundRole(QPalette::HighlightedText);
    gifLoader = new THalvexBusyAnimation(pnlTitle);
    gifLoader->setFixedWidth(94);
    titleLayout->addWidget(lblWebTitle, 1);
    titleLayout->addWidget(gifLoader);
    clientLayout->addWidget(pnlTitle);

    wbMain = new TWebBrowser(pnlClient);
    clientLayout->addWidget(wbMain, 1);
    // Both a page's window.close and a close event on the view end here, closing the whole frame
    // with the usual close query.
    wbMain->OnWebBrowserClose = [this] { CloseFrame(nullptr, true); };
    // New-window requests from every page the view adopts pass through NewWindowRequested and from
    // there to the installed opener.
    wbMain->SetCreateWindowHandler(
        [this](QWebEnginePage::WebWindowType type) { return NewWindowRequested(type); });
    connect(wbMain, &QWebEngineView::loadStarted, this, [this] { ShowLoadingAminate(true); });
    // The animation stops before DocumentComplete runs, and DocumentComplete runs for failed loads
    // too, since it ignores ok.
    connect(wbMain, &QWebEngineView::loadFinished, this, [this](bool ok) {
        ShowLoadingAminate(false);
        DocumentComplete(ok);
    });
    connect(wbMain, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        if (OnTitleChange)
            OnTitleChange(title);
    });

    // The loading panel is a 32×32 overlay on the client panel and is not in its layout. It is
    // positioned by hand in CentreLoadingPanel and again on each resize.
    pnlLoading = new QFrame(pnlClient);
    pnlLoading->setFixedSize(32, 32);
    SetVclBackground(pnlLoading, 0xFFFFFF);
    pbLoading = new THalvexBusyAnimation(pnlLoading);
    pbLoading->setGeometry(0, 0, 32, 32);
    pnlLoading->hide();
    pbLoading->SetAnimate(false);

    // The setting is on only when a system configuration exists and the value reads "true" in any
    // letter case. Otherwise ShowLoadingAminate returns at once.
    FShowLoadingAminate =
        HalvexSystemConfig &&
        HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.SHOWBROWERLDINGAMINATE")).toLower() ==
            "true";
}

THalvexBrowserFrame::~THalvexBrowserFrame()
{
    // Resetting the shared flag first turns every outstanding TGuard false before the child view
    // and its page are destroyed, so script answers that arrive during that teardown are dropped.
    FAlive.reset();
    if (FMessageHandle && MessageEventHandler)
        MessageEventHandler->UnRegisterMessageEvent(FMessageHandle);
}

// The guard holds only a weak reference to FAlive, so copying it into a callback never extends the
// frame's life.
THalvexBrowserFrame::TGuard THalvexBrowserFrame::Guard()
{
    TGuard guard;
    guard.FAlive = FAlive;
    guard.FFrame = this;
    return guard;
}

QUrl THalvexBrowserFrame::LoadableAddress(const QString &Address) const
{
    const QUrl url(Address);
    return isLoadableAddress(url) ? url : QUrl();
}

void THalvexBrowserFrame::SetURL(const QString &URL)
{
    // While the frame is inactive the address is only stored; the refresh that comes with
    // activation loads it.
    if (URL == FURL)
        return;
    FURL = URL;
    if (Active())
        DoRefresh();
}

void THalvexBrowserFrame::SetModule(THalvexModule *Module)
{
    THalvexCustomFrame::SetModule(Module);
    FChildWindow = TBrowserChildWindowProps::FromModule(Module);
    wbMain->setContextMenuPolicy(RightButtonDisabled() ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

bool THalvexBrowserFrame::RightButtonDisabled() const
{
    return Module() && Module()->ExtProps.contains(QLatin1String(":=DisenableMouseRightBtnEvent"));
}

void THalvexBrowserFrame::SetActive(bool Value)
{
    // Both flags are computed before the base call changes Active(), so a repeated SetActive(true)
    // neither registers twice nor picks up the module address again.
    const bool activating = Value && !Active();
    const bool deactivating = !Value && Active();
    if (activating && MessageEventHandler) {
        // The bus delivers the frame's messages under its own handle. The handle is kept so it can
        // be unregistered on deactivation or in the destructor.
        FMessageHandle = HandleOf(this);
        MessageEventHandler->RegisterMessageEvent(
            FMessageHandle, [this](THalvexMessage &Msg, bool &Handled) { AppMessage(Msg, Handled); });
    }
    // The module's address is taken before the activation's refresh, so that it is the one loaded.
    if (activating && FURL.isEmpty() && Module()) {
        // This happens only when no address is set, so an address given earlier through SetURL or
        // LoadColumn takes precedence over the module's.
        FURL = Module()->URL;
        // A user's link to a bare host ("www.example.com") is the site it names, embedded or not.
        if (Module()->ModuleType == kUserLinkModuleType)
            if (const QString address = UserLinkWebAddress(FURL); !address.isEmpty())
                FURL = address;
    }
    THalvexCustomFrame::SetActive(Value);
    // Unregistering happens after the base deactivation, and the handle is reset to 0 so the
    // destructor does not unregister it a second time.
    if (deactivating && FMessageHandle) {
        if (MessageEventHandler)
            MessageEventHandler->UnRegisterMessageEvent(FMessageHandle);
        FMessageHandle = 0;
    }
}

void THalvexBrowserFrame::DoRefresh()
{
    // Without an address the page shown stays (a pop-up's frame shows a page adopted from its
    // opener), unless the frame is a module's page: that module has no page to show.
    const QString address = FURL.trimmed();
    if (address.isEmpty() && Module()) {
        ShowRefusedAddress(address);
    } else if (!address.isEmpty()) {
        const QUrl url = LoadableAddress(address);
        if (url.isEmpty()) {
            qWarning("browser frame: address refused (not http or https)");
            ShowRefusedAddress(address);
        } else {
            // The flag is cleared before the load, so DocumentCompleted() reads false until
            // loadFinished arrives.
            FDocumentCompleted = false;
            // The title bar is shown during the load only when modules are not shown as multiple
            // tabs.
            pnlTitle->setVisible(!(HalvexSystemConfig && HalvexSystemConfig->UIMultipleModuleTab()));
            if (FPostParameters.isEmpty()) {
                wbMain->load(url);
            } else {
                // The parameters are kept, so every later refresh POSTs them again until
                // ClearParameters is called.
                QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
                request.setHeader("Content-Type", "application/x-www-form-urlencoded");
                request.setPostData(GeneratePostData());
                wbMain->load(request);
            }
        }
    }
    THalvexCustomFrame::DoRefresh();
}

void THalvexBrowserFrame::ShowRefusedAddress(const QString &Address)
{
    // setHtml finishes like any other load, so loadFinished still reaches DocumentComplete, which
    // hides the title bar and stops the animations.
    FDocumentCompleted = false;
    wbMain->setHtml(refusedAddressPage(Address));
}

void THalvexBrowserFrame::CloseFrame(QObject *Sender, bool AskQuery)
{
    // Deactivating first drops the message-bus registration before the base class closes the
    // frame.
    SetActive(false);
    THalvexCustomFrame::CloseFrame(Sender, AskQuery);
}

void THalvexBrowserFrame::CloseQuery(QObject *Sender, TModuleCloseAction &Action, bool Flag)
{
    // The animation and any running load stop before the base class decides whether to close.
    ShowLoadingAminate(false);
    wbMain->stop();
    THalvexCustomFrame::CloseQuery(Sender, Action, Flag);
}

void THalvexBrowserFrame::AddPostParameter(const QString &Name, const QString &Value)
{
    FPostParameters.append({Name, Value});
}

void THalvexBrowserFrame::ClearParameters()
{
    FPostParameters.clear();
}

QByteArray THalvexBrowserFrame::GeneratePostData() const
{
    // The result is empty when no parameters were added, and that empty result is what makes
    // DoRefresh send a GET.
    return EncodePostParameters(FPostParameters);
}

void THalvexBrowserFrame::ExecuteScriptText(const QString &Script, TScriptDone Done)
{
    if (Script.isEmpty())
        return;
    // A thrown error or a syntax error both come back as "not true".
    const QString guarded =
        QStringLiteral("(function(){try{\n%1\n;return true;}catch(e){return false;}})()").arg(Script);
    // The callback holds a guard, not the frame itself. If the engine answers after the frame's
    // destruction has begun, the guard is false and the answer is dropped.
    const TGuard self = Guard();
    // For example, Script "foo()" becomes a wrapper that returns true after foo() runs. A syntax
    // error stops the whole text from running, so the result is not a boolean true and toBool
    // gives false.
    wbMain->page()->runJavaScript(guarded, QWebEngineScript::MainWorld, [self, Done](const QVariant &result) {
        if (self && Done)
            Done(result.toBool());
    });
}

void THalvexBrowserFrame::ExecuteJavaScript(const QString &Func, const QStringList &Params, TScriptDone Done)
{
    ExecuteScriptText(JavaScriptCall(Func, Params), std::move(Done));
}

void THalvexBrowserFrame::ExecuteJavaScript(const QString &Func, const QString &Param, TScriptDone Done)
{
    // For example, Func "refresh" with Param "a" runs refresh("a"), while an empty Param runs
    // refresh().
    ExecuteJavaScript(Func, Param.isEmpty() ? QStringList() : QStringList{Param}, std::move(Done));
}

void THalvexBrowserFrame::ExecuteJavaScript(const QString &Expression,
                                            std::function<void(const QVariant &Value)> Done)
{
    // The expression sits inside parentheses, so it must be a single expression. A thrown error
    // gives undefined, which reaches Done as an invalid QVariant.
    const QString guarded =
        QStringLiteral("(function(){try{return (%1);}catch(e){return undefined;}})()").arg(Expression);
    const TGuard self = Guard();
    wbMain->page()->runJavaScript(guarded, QWebEngineScript::MainWorld, [self, Done](const QVariant &result) {
        if (self && Done)
            Done(result);
    });
}

void THalvexBrowserFrame::GetElementValueById(const QString &Id,
                                              std::function<void(const QString &Value)> Done)
{
    // The id goes in as a JSON-escaped string literal, so quotes or backslashes in it cannot break
    // out of the call.
    const QString script = QStringLiteral("(%1)(%2)").arg(kValueOf, JavaScriptStringLiteral(Id));
    const TGuard self = Guard();
    wbMain->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self, Done](const QVariant &result) {
        if (self && Done)
            Done(result.toString());
    });
}

bool THalvexBrowserFrame::IsHTTPS() const
{
    // The check uses the stored address in any letter case, not the page currently shown.
    return FURL.toUpper().startsWith(QLatin1String("HTTPS://"));
}

void THalvexBrowserFrame::DoHome()
{
    // Home is the stored address, trimmed, under the same web-only rule as DoRefresh, but loaded
    // as a plain GET without the post parameters.
    const QUrl url(FURL.trimmed());
    if (isLoadableAddress(url))
        wbMain->load(url);
}

void THalvexBrowserFrame::DoBack()
{
    wbMain->back();
}

void THalvexBrowserFrame::DoForward()
{
    wbMain->forward();
}

void THalvexBrowserFrame::DoReload()
{
    wbMain->reload();
}

void THalvexBrowserFrame::DoStop()
{
    wbMain->stop();
}

void THalvexBrowserFrame::AppMessage(THalvexMessage &Msg, bool &Handled)
{
    if (Msg.Msg == WM_CLOSE) {
        // Inside a window, only a close aimed at the browser itself closes the frame.
        const bool hosted = parentWidget() && parentWidget()->isWindow();
        QWidget *focus = QApplication::focusWidget();
        if (!hosted || (focus && (focus == wbMain || wbMain->isAncestorOf(focus)))) {
            // Marking the close as handled stops further handling of it. A close aimed elsewhere
            // in a hosting window is left unhandled.
            Handled = true;
            CloseFrame(this, true);
        }
        return;
    }
    // With the module's right-button property set, both right-button messages are swallowed, which
    // matches the context menu SetModule disabled.
    if ((Msg.Msg == WM_RBUTTONDOWN || Msg.Msg == WM_RBUTTONUP) && RightButtonDisabled())
        Handled = true;
    // Keys need no forwarding: the engine's widget receives them directly.
}

void THalvexBrowserFrame::DonOnChildWindowClose(QObject *)
{
    // The reaction happens only for modules whose child-window flags ask for a refresh on close,
    // and only while the frame is active.
    if (!FChildWindow.Has(TBrowserChildWindowProps::cwRefreshWhenClose) || !Active())
        return;
    // Without a configured script, the page simply reloads.
    if (FChildWindow.Script.isEmpty()) {
        DoReload();
        return;
    }
    const TGuard self = Guard();
    // With a script, the page reloads only when the script fails; on success the page stays as the
    // script left it. The guard covers a frame that closed before the answer came.
    ExecuteScriptText(FChildWindow.Script, [self](bool ok) {
        if (self && !ok)
            self->DoReload();
    });
}

void THalvexBrowserFrame::ShowLoadingAminate(bool Show)
{
    if (!FShowLoadingAminate)
        return;
    // The panel is centred before it is shown so it never appears at a stale position, and raise
    // keeps it above the view and the title bar.
    if (Show)
        CentreLoadingPanel();
    pnlLoading->setVisible(Show);
    if (Show)
        pnlLoading->raise();
    pbLoading->SetAnimate(Show);
}

void THalvexBrowserFrame::CentreLoadingPanel()
{
    // For example, a 786×500 client panel places the 32×32 panel at (377, 234).
    pnlLoading->move((pnlClient->width() - pnlLoading->width()) / 2,
                     (pnlClient->height() - pnlLoading->height()) / 2);
}

void THalvexBrowserFrame::resizeEvent(QResizeEvent *event)
{
    THalvexCustomFrame::resizeEvent(event);
    // The panel is recentred only while visible; a hidden panel is centred when it is next shown.
    if (pnlLoading && pnlLoading->isVisible())
        CentreLoadingPanel();
}

THalvexBrowserFrame *THalvexBrowserFrame::GetRootBrowserFrame()
{
    THalvexBrowserFrame *frame = this;
    // Each step goes up one owner: either a direct parent frame, or a TPopupBrowserForm whose
    // parent is a frame. The first owner that is neither ends the walk. For example, a frame in a
    // pop-up form owned by frame A, where A sits inside frame B, returns B.
    for (;;) {
        QObject *owner = frame->parent();
        if (auto *ownerFrame = qobject_cast<THalvexBrowserFrame *>(owner)) {
            frame = ownerFrame;
        } else if (owner && owner->inherits("TPopupBrowserForm") &&
                   qobject_cast<THalvexBrowserFrame *>(owner->parent())) {
            frame = static_cast<THalvexBrowserFrame *>(owner->parent());
        } else {
            return frame;
        }
    }
}

void THalvexBrowserFrame::DocumentComplete(bool)
{
    // This runs for failed loads and for the refusal page alike, so the title bar and both
    // animations are cleared in every case.
    FDocumentCompleted = true;
    pnlTitle->hide();
    gifLoader->SetAnimate(false);
    pnlLoading->hide();
    pbLoading->SetAnimate(false);
    const QUrl url = wbMain->url();
    // A blank page gets no style changes and no callback.
    if (url.isEmpty() || url.toString() == QLatin1String("about:blank"))
        return;
    QStringList styles;
    // ShowScroll applies once: LoadColumn sets it, and the first non-blank page that completes
    // clears it.
    if (ShowScroll) {
        styles << QStringLiteral("document.body.scroll='no';document.body.style.overflow='hidden';");
        ShowScroll = false;
    }
    // Only an active frame's page loses its body border.
    if (Active())
        styles << QStringLiteral("document.body.style.border='none';");
    // The edits are guarded against a page with no body or a script that throws, and their result
    // is not awaited.
    if (!styles.isEmpty())
        wbMain->page()->runJavaScript(
            QStringLiteral("try{if(document.body){%1}}catch(e){}").arg(styles.join(QString())),
            QWebEngineScript::MainWorld);
    if (OnDocumentComplete)
        OnDocumentComplete();
}

QWebEnginePage *THalvexBrowserFrame::NewWindowRequested(QWebEnginePage::WebWindowType type)
{
    // The opener is copied out of the hook before the call. Without an installed opener no page is
    // returned, so the page opens no window.
    const TChildWindowOpener opener = childWindowOpener().get();
    return opener ? opener(*this, type) : nullptr;
}

THalvexBrowserFrame::TChildWindowOpener THalvexBrowserFrame::SetChildWindowOpener(TChildWindowOpener Opener)
{
    return childWindowOpener().set(std::move(Opener));
}

QString THalvexBrowserFrame::ElementValueScript()
{
    return kValueOf;
}

void THalvexBrowserFrame::SetColumnEvents(std::function<void()> DocumentComplete,
                                          std::function<void(const QString &Title)> TitleChange)
{
    OnDocumentComplete = std::move(DocumentComplete);
    OnTitleChange = std::move(TitleChange);
}

void THalvexBrowserFrame::LoadColumn(const QString &URL, const QList<QPair<QString, QString>> &PostParameters)
{
    // Parameters are replaced, not appended. The explicit DoRefresh loads even when the address is
    // unchanged or the frame is inactive, cases in which SetURL loads nothing.
    ClearParameters();
    for (const auto &[name, value] : PostParameters)
        AddPostParameter(name, value);
    ShowScroll = true;
    SetURL(URL);
    DoRefresh();
}
