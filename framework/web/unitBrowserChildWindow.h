#pragma once

#include "HalvexWebExport.h"

#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <functional>

class THalvexBrowserFrame;
class THalvexWebPage;
class TPopupBrowserForm;

// The windows a browser frame's page opens: an ordinary browser window, the module the page
// names, or the system's pop-up windows as the frame's module properties say. It sits above the
// frame and the windows that host frames; the browser package installs Open as the frames' opener.
class HALVEX_WEB_EXPORT TBrowserChildWindows
{
public:
    // The page that the engine loads the new window into; null when no window opens.
    static QWebEnginePage *Open(THalvexBrowserFrame &Frame, QWebEnginePage::WebWindowType Type);
    // A new pop-up window owned by Frame's root frame, so that a chain's pop-ups go with it.
    static TPopupBrowserForm *CreatePopupBrowserForm(THalvexBrowserFrame &Frame);

private:
    // The page a new window loads into, kept from opening windows until it is shown.
    static THalvexWebPage *NewWindowPage(THalvexBrowserFrame &Frame);
    // Runs show once page may be shown in a view: at once for a page that shows a web address, else
    // after the page has loaded the content its opener wrote into it.
    static void WhenShowable(const QPointer<THalvexWebPage> &page, std::function<void()> show);
    static void OpenChildWindow(THalvexBrowserFrame &Frame, QPointer<THalvexWebPage> staging,
                                const QString &moduleName, const QString &title);
    // The window the new page goes to (the kept single one, or a new one); null when none opens.
    static TPopupBrowserForm *ChoosePopup(THalvexBrowserFrame &Frame);
    // The pop-up's frame, made when missing, set up like its opener and given the staged page.
    static THalvexBrowserFrame *AdoptInPopupFrame(THalvexBrowserFrame &Frame, TPopupBrowserForm *popup,
                                                  THalvexWebPage *staging);
    // Shows the pop-up at the opener's size and place (maximised, animated or fixed as its flags say).
    static void ShowPopup(THalvexBrowserFrame &Frame, TPopupBrowserForm *popup, THalvexBrowserFrame *frame);
};
