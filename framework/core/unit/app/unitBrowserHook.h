#pragma once
#include "HalvexCoreExport.h"

#include <QString>

class QWidget;

// The core never links the web engine: the browser package fills this hook at its start-up, and the
// module window, dynamic modules and notifications reach the browser through it. Main thread only.
class HALVEX_CORE_EXPORT IHalvexBrowserHook
{
public:
    virtual ~IHalvexBrowserHook();
    // A new browser frame (a THalvexCustomFrame that shows web pages) owned by parent.
    virtual QWidget *CreateBrowserFrame(QWidget *parent) = 0;
    // THalvexBrowserForm::ShowURL: a browser window without owner that frees itself when closed; the
    // caption only when not empty, width and height only when > 0.
    virtual void ShowURL(const QString &url, bool modal, const QString &caption, int width, int height) = 0;
    // Shows an address in the one notification window (http, https, or a page the notification data
    // wrote); a browser package without that window ignores it.
    virtual void ShowNotificationContent(const QString &url);
};

// The current hook, or null while no browser package has started.
HALVEX_CORE_EXPORT IHalvexBrowserHook *BrowserHook();
// Replaces the hook (not owned; the caller keeps it alive while it is set) and returns the previous
// one, so that a caller can put it back. Null removes it.
HALVEX_CORE_EXPORT IHalvexBrowserHook *SetBrowserHook(IHalvexBrowserHook *hook);
