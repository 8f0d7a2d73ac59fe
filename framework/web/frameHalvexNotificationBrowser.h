#pragma once

#include "framework/web/frameBrowser.h"

// The browser frame of the notification window: web addresses, and the item pages the notification
// data wrote into its private folder (no other local file).
class HALVEX_WEB_EXPORT THalvexNotificationBrowserFrame : public THalvexBrowserFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexNotificationBrowserFrame(QWidget *AOwner = nullptr);

protected:
    QUrl LoadableAddress(const QString &Address) const override;
};
