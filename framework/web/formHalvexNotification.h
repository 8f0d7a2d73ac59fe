#pragma once

#include "HalvexWebExport.h"
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/web/frameHalvexNotificationBrowser.h"

#include <QPointer>

// "通知公告": the one window that shows notification items and category lists; every address shown
// gets a fresh browser frame.
class HALVEX_WEB_EXPORT THalvexNotificationForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexNotificationForm(QWidget *AOwner = nullptr);

    THalvexNotificationBrowserFrame *BrowserFrame() const { return FBrowserFrame; }
    // Replaces the window's browser frame with a new one.
    void NewBrowserFrame();
    // Shows url in the window (made on first use), not modal.
    static void ShowNotificationContent(const QString &url);

private:
    QPointer<THalvexNotificationBrowserFrame> FBrowserFrame;
};

// The window once made; freed when the browser package ends.
extern HALVEX_WEB_EXPORT QPointer<THalvexNotificationForm> HalvexNotificationForm;
