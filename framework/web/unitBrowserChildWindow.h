#pragma once

#include "HalvexWebExport.h"

#include <QPointer>
#include <QString>
#include <QWebEnginePage>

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
    static void OpenChildWindow(THalvexBrowserFrame &Frame, QPointer<THalvexWebPage> staging,
                                const QString &moduleName, const QString &title);
};
