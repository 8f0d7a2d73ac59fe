#pragma once

#include "framework/web/frameBrowser.h"

// The browser frame of the notification window: web addresses, and the item pages the notification
// data wrote into its private folder (no other local file). Links of the pages it shows, and the
// windows they open, go to the desktop's browser through the launcher.
class HALVEX_WEB_EXPORT THalvexNotificationBrowserFrame : public THalvexBrowserFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexNotificationBrowserFrame(QWidget *AOwner = nullptr);

protected:
    QUrl LoadableAddress(const QString &Address) const override;
};
