#include "framework/web/frameHalvexNotificationBrowser.h"

#include "framework/core/service/unitHalvexNotificationData.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/web/frameBrowserPage.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The page of a window that a notification page opens: it hands its first address to the
// launcher (which opens only web addresses) and goes.
class TLinkWindowPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !FLaunched) {
            FLaunched = true;
            LaunchUrl(url.toString());
            deleteLater();
        }
        return false;
    }

private:
    bool FLaunched = false;
};

} // namespace

THalvexNotificationBrowserFrame::THalvexNotificationBrowserFrame(QWidget *AOwner)
    : THalvexBrowserFrame(AOwner)
{
    wbMain->SetOnLinkClicked([](const QUrl &url) {
        LaunchUrl(url.toString());
        return false;
    });
    wbMain->SetCreateWindowHandler([this](QWebEnginePage::WebWindowType) -> QWebEnginePage * {
        return new TLinkWindowPage(wbMain->page()->profile(), this);
    });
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
