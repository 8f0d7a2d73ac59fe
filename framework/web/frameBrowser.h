#pragma once

#include "framework/core/unit/app/unitBrowserHook.h"

#include "HalvexWebExport.h"
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/web/frameBrowserPage.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QLabel;
class THalvexBusyAnimation;

// The module frame that shows a web page: the module's address (optionally POSTed), the new
// windows its page opens (a main-window module, the system's pop-up windows or nothing, as the
// module's extra properties say), a loading animation, scripts run in the page and element values
// read from it. The engine answers scripts asynchronously: the operations that read the page take
// a callback.
class HALVEX_WEB_EXPORT THalvexBrowserFrame : public THalvexCustomFrame, public IHalvexBrowserColumn
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexBrowserFrame(QWidget *AOwner = nullptr);
    ~THalvexBrowserFrame() override;

    // Design parts: the title bar with its animation and text, the browser, the loading panel.
    QFrame *pnlTitle = nullptr;
    THalvexBusyAnimation *gifLoader = nullptr;
    QLabel *lblWebTitle = nullptr;
    TWebBrowser *wbMain = nullptr;
    QFrame *pnlLoading = nullptr;
    THalvexBusyAnimation *pbLoading = nullptr;

    const QString &URL() const { return FURL; }
    // A different address (letter case counts) is stored and loaded when the frame is active.
    void SetURL(const QString &URL);
    bool DocumentCompleted() const { return FDocumentCompleted; }
    bool ShowLoadingAminateEnabled() const { return FShowLoadingAminate; }
    // The handling of new windows, from the module's extra properties.
    const TBrowserChildWindowProps &ChildWindow() const { return FChildWindow; }
    TBrowserChildWindowProps &ChildWindow() { return FChildWindow; }
    // The kept single pop-up window, when there is one.
    THalvexCustomForm *PopupBrowserForm() const { return FPopupBrowserForm; }
    HalvexHandle MessageHandle() const { return FMessageHandle; }

    // When set, the next completed page gets no scroll bars (then cleared).
    bool ShowScroll = false;
    // Called after a page finished loading and after the page's title changed.
    std::function<void()> OnDocumentComplete;
    std::function<void(const QString &Title)> OnTitleChange;

    void SetActive(bool Value) override;
    void SetModule(THalvexModule *Module) override;
    void DoRefresh() override;
    void CloseFrame(QObject *Sender, bool AskQuery) override;
    void CloseQuery(QObject *Sender, TModuleCloseAction &Action, bool Flag) override;

    void AddPostParameter(const QString &Name, const QString &Value);
    void ClearParameters();
    // The POST data of the next load; empty for a GET.
    QByteArray GeneratePostData() const;

    // Runs Func in the page with the parameters as string literals; Done (optional) learns
    // whether the call ran without an error.
    using TScriptDone = std::function<void(bool Ok)>;
    void ExecuteJavaScript(const QString &Func, const QStringList &Params, TScriptDone Done = nullptr);
    // One parameter; an empty one calls Func().
    void ExecuteJavaScript(const QString &Func, const QString &Param, TScriptDone Done = nullptr);
    // Runs a script text of the configuration in the page (errors are caught in the page).
    void ExecuteScriptText(const QString &Script, TScriptDone Done = nullptr);
    // The value of a script expression to Done; an invalid value on any error.
    void ExecuteJavaScript(const QString &Expression, std::function<void(const QVariant &Value)> Done);

    // The page column of a main window.
    QWidget *ColumnWidget() override { return this; }
    void SetColumnEvents(std::function<void()> DocumentComplete,
                         std::function<void(const QString &Title)> TitleChange) override;
    void LoadColumn(const QString &URL, const QList<QPair<QString, QString>> &PostParameters) override;
    void EvaluateScript(const QString &Expression, std::function<void(const QVariant &Value)> Done) override
    {
        ExecuteJavaScript(Expression, std::move(Done));
    }
    // The value of the page element with that id to Done; empty when there is none or on any error.
    void GetElementValueById(const QString &Id, std::function<void(const QString &Value)> Done);
    bool IsHTTPS() const;

    void BrowserHome() { DoHome(); }
    void BrowserBack() { DoBack(); }
    void BrowserForward() { DoForward(); }
    void BrowserReload() { DoReload(); }
    void BrowserStop() { DoStop(); }

    virtual void DoHome();
    virtual void DoBack();
    virtual void DoForward();
    virtual void DoReload();
    virtual void DoStop();
    // Messages of the frame and its browser, from the message-event bus while the frame is
    // active: a close and, with the module's ":=DisenableMouseRightBtnEvent", the right button.
    virtual void AppMessage(THalvexMessage &Msg, bool &Handled);
    // A pop-up of this frame closed: refresh the page or run the configured script.
    virtual void DonOnChildWindowClose(QObject *Sender);
    virtual void ShowLoadingAminate(bool Show);
    // The frame whose page opened the whole chain of pop-ups this frame belongs to.
    virtual THalvexBrowserFrame *GetRootBrowserFrame();

    // Opens the windows a page asks for. The browser windows host browser frames and so sit above
    // this unit: the browser package installs the opener (unitBrowserChildWindow) when it starts
    // and removes it when it ends; without one a page opens no window. Returns the previous one.
    using TChildWindowOpener =
        std::function<QWebEnginePage *(THalvexBrowserFrame &Frame, QWebEnginePage::WebWindowType Type)>;
    static TChildWindowOpener SetChildWindowOpener(TChildWindowOpener Opener);
    // A script function (i) giving the value of the element with id i, empty when there is none
    // or on any error.
    static QString ElementValueScript();

    // A handle for callbacks that may come after the frame (the engine's script answers): false
    // from the start of the frame's destruction on. A QPointer is cleared only when the QObject
    // part goes, after the frame's children, whose pages answer their pending scripts as they go.
    class TGuard
    {
    public:
        explicit operator bool() const { return !FAlive.expired(); }
        THalvexBrowserFrame *operator->() const { return FFrame; }
        THalvexBrowserFrame &operator*() const { return *FFrame; }

    private:
        friend class THalvexBrowserFrame;
        std::weak_ptr<const bool> FAlive;
        THalvexBrowserFrame *FFrame = nullptr;
    };
    TGuard Guard();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The address a load goes to, or an empty one when the frame refuses it: web addresses only.
    virtual QUrl LoadableAddress(const QString &Address) const;

private:
    friend class TBrowserChildWindows;

    QWebEnginePage *NewWindowRequested(QWebEnginePage::WebWindowType type);
    // Shows that Address (empty: none) is no page the frame loads; completes like a failed load.
    void ShowRefusedAddress(const QString &Address);
    void DocumentComplete(bool ok);
    void CentreLoadingPanel();
    bool RightButtonDisabled() const;

    QString FURL;
    QList<QPair<QString, QString>> FPostParameters;
    QPointer<THalvexCustomForm> FPopupBrowserForm;
    bool FDocumentCompleted = false;
    TBrowserChildWindowProps FChildWindow;
    HalvexHandle FMessageHandle = 0;
    bool FShowLoadingAminate = false;
    std::shared_ptr<const bool> FAlive = std::make_shared<const bool>(true);
};
