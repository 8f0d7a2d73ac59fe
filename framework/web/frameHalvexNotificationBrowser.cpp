#include "framework/web/frameHalvexNotificationBrowser.h"

#include "framework/core/service/unitHalvexNotificationData.h"

#include <QDir>
#include <QFileInfo>

THalvexNotificationBrowserFrame::THalvexNotificationBrowserFrame(QWidget *AOwner)
    : THalvexBrowserFrame(AOwner)
{
}

QUrl THalvexNotificationBrowserFrame::LoadableAddress(const QString &Address) const
{
    const QUrl web = THalvexBrowserFrame::LoadableAddress(Address);
    if (!web.isEmpty())
        return web;
    const QUrl asUrl(Address);
    const QString path = asUrl.isLocalFile() ? asUrl.toLocalFile() : Address;
    if (!QDir::isAbsolutePath(path))
        return {};
    // Links and "..", resolved, must still lie in the folder.
    const QString page = QFileInfo(path).canonicalFilePath();
    const QString folder =
        QFileInfo(THalvexNotificationDataAccess::NotificationPageFolder()).canonicalFilePath();
    if (page.isEmpty() || folder.isEmpty() || !page.startsWith(folder + QLatin1Char('/')))
        return {};
    return QUrl::fromLocalFile(page);
}
