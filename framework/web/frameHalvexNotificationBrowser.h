#pragma once

#include "framework/web/frameBrowser.h"

#include <QPointer>

class THalvexNotificationPage;

// The browser frame of the notification window: web addresses, and the item pages the notification
// data wrote into its private folder (no other local file). Links of the pages it shows, and the
// windows they open, go to the desktop's browser through the launcher. An item page holds the
// notice's own HTML, so it is shown on a page of its own that runs no script, reads no other file
// and no web address, and follows no navigation but its own load and the links the user clicks.
class HALVEX_WEB_EXPORT THalvexNotificationBrowserFrame : public THalvexBrowserFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexNotificationBrowserFrame(QWidget *AOwner = nullptr);

    void DoRefresh() override;

protected:
    QUrl LoadableAddress(const QString &Address) const override;

private:
    QPointer<THalvexNotificationPage> FPage;
};
