#pragma once

#include "HalvexWebExport.h"

#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

class QWebEngineNewWindowRequest;
class THalvexModule;

// Form encoding of POST values: letters, digits and * @ . _ - $ ! ' ( ) stay, a blank becomes
// "+", every other byte "%" and two upper-case hexadecimal digits.
HALVEX_WEB_EXPORT QByteArray HTTPEncode(const QByteArray &bytes);
// The POST text: name "=" value for each parameter in order, joined by "&"; values are GBK bytes,
// form-encoded; names go as they are (GBK bytes; they come from the program, not from pages).
HALVEX_WEB_EXPORT QByteArray EncodePostParameters(const QList<QPair<QString, QString>> &Parameters);

// A JavaScript string literal of text (JSON form): whatever the text holds arrives intact and
// never ends the literal.
HALVEX_WEB_EXPORT QString JavaScriptStringLiteral(const QString &text);
// The call Func(p1, p2, ...) with every parameter a string literal; empty when Func is empty.
HALVEX_WEB_EXPORT QString JavaScriptCall(const QString &Func, const QStringList &Params);

// Gives the pages of the server at BaseURL ("https://host:8443") the cookie "name=value" (the
// service client's session), in the browsers' shared cookie store. Safe from any thread: the
// store is changed on the main thread.
HALVEX_WEB_EXPORT void SetBrowserCookie(const QString &BaseURL, const QByteArray &Cookie);

// How a browser frame handles the new windows its page opens: the module's extra properties
// (items 1 to 7 of ExtProps, counted from 0).
struct HALVEX_WEB_EXPORT TBrowserChildWindowProps
{
    enum TFlag : int
    {
        cwMaximized = 1,
        cwFixedSize = 2,
        cwRefreshWhenClose = 4,
        cwSingle = 8,
        cwConfirmBeforeReplace = 16,
        cwForbidden = 32,
        cwIgnored = 64,
        cwTopMost = 128,
        cwAnimated = 256,
    };
    static constexpr int DefaultWidth = 630;
    static constexpr int DefaultHeight = 530;

    int Flags = 0;
    int Width = DefaultWidth;
    int Height = DefaultHeight;
    int Left = 0; // 0: where the system puts it; negative: from the right screen edge
    int Top = 0;  // 0: where the system puts it; negative: from the bottom screen edge
    QString Title;
    QString Script; // run in the page when a pop-up closes

    // Items that are not numbers take their defaults; without a module all are defaults.
    static TBrowserChildWindowProps FromModule(const THalvexModule *Module);
    bool Has(TFlag flag) const { return (Flags & flag) != 0; }

    // The pop-up's size: a width or height that is not positive becomes the default.
    QSize WindowSize() const;
    // Where a pop-up of that size goes on screen, starting from where it is.
    QPoint WindowPlace(QPoint current, QSize size, const QRect &screen) const;
};

// The page of every browser frame. Certificate errors are always refused; the page's
// window.close() is routed to CloseRequested (the engine honours it only for windows opened by
// script); the page's message boxes go to the view's message handler or the message presenter;
// a new window is asked of CreateWindowHandler.
class HALVEX_WEB_EXPORT THalvexWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit THalvexWebPage(QObject *parent = nullptr);
    ~THalvexWebPage() override;

    using TCreateWindowHandler = std::function<QWebEnginePage *(WebWindowType type)>;
    TCreateWindowHandler CreateWindowHandler;

    // Answers the page's message boxes: (text, caption, buttons as TMessageButtons) -> modal
    // result. Unset: the message presenter shows them.
    using TShowMessage = std::function<int(const QString &Text, const QString &Caption, int Buttons)>;
    TShowMessage OnShowMessage;

    // Asked before the page follows a link the user clicked in its main frame: false keeps the page
    // where it is. Unset: every link is followed.
    using TLinkHandler = std::function<bool(const QUrl &Url)>;
    TLinkHandler OnLinkClicked;

    // True once the page's last load has finished (a page adopted from elsewhere may have
    // finished before any view showed it).
    bool LoadFinished() const { return FLoadFinished; }
    // A script for the main frame's main world: true when the main frame itself did something that
    // opens a window at address (its window.open, a link or form aimed at another window) in the
    // last two seconds; each such gesture answers true once. A frame inside the page cannot set it.
    QString OpenedByMainFrameScript(const QUrl &address) const;
    // The address of the last new window the page asked for (empty for a blank one).
    QUrl RequestedWindowUrl() const { return FRequestedWindowUrl; }
    // Loads html as a document of its own at an address that only this page's content answers while
    // the page lives, of no origin (opaque) and of any size (setHtml takes at most about 2 MB).
    // Returns that address; the load's end tells whether it showed.
    QUrl LoadWrittenContent(const QString &html);

signals:
    void CloseRequested();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    void NewWindowRequested(QWebEngineNewWindowRequest &request);
    int ShowMessage(const QString &text, int buttons);

    QString FCloseToken;
    QString FOpenMarkToken;
    bool FLoadFinished = false;
    QUrl FRequestedWindowUrl;
};

// The browser control of a frame. It closes its owner when its window is closed or its page
// closes itself (OnWebBrowserClose), and it adopts pages made elsewhere (new windows).
class HALVEX_WEB_EXPORT TWebBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);
    ~TWebBrowser() override;

    THalvexWebPage *WebPage() const { return FPage; }
    // Shows page from now on; the browser owns it and frees the page it showed before.
    void AdoptPage(THalvexWebPage *page);

    std::function<void()> OnWebBrowserClose;
    // Asked for the new windows of every page this browser shows.
    void SetCreateWindowHandler(THalvexWebPage::TCreateWindowHandler handler);
    // The page's message boxes; unset: the message presenter shows them.
    void SetOnShowMessage(THalvexWebPage::TShowMessage handler);
    const THalvexWebPage::TShowMessage &OnShowMessage() const { return FOnShowMessage; }
    // Asked for the links clicked in every page this browser shows.
    void SetOnLinkClicked(THalvexWebPage::TLinkHandler handler);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void WebBrowserClose();

    THalvexWebPage *FPage = nullptr;
    THalvexWebPage::TShowMessage FOnShowMessage;
    THalvexWebPage::TCreateWindowHandler FCreateWindowHandler;
    THalvexWebPage::TLinkHandler FOnLinkClicked;
};
