#include "framework/web/frameHalvexNotificationBrowser.h"

#include "framework/core/service/unitHalvexNotificationData.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/web/frameBrowserPage.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineSettings>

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

// The page of an item page: it runs no script, reaches no other file and no web address, and
// follows only its own load, a reload and the user's link clicks (which the frame hands to the
// launcher). The rules stay with the page, so no document ever runs under looser ones.
class THalvexNotificationPage : public THalvexWebPage
{
public:
    THalvexNotificationPage(const QUrl &LocalPage, QObject *parent)
        : THalvexWebPage(parent), FLocalPage(LocalPage)
    {
        QWebEngineSettings *s = settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    }
    const QUrl &LocalPage() const { return FLocalPage; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame)
            return false;
        if (type == NavigationTypeLinkClicked) {
            THalvexWebPage::acceptNavigationRequest(url, type, isMainFrame); // the launcher's turn
            return false;
        }
        return url == FLocalPage && (type == NavigationTypeTyped || type == NavigationTypeReload);
    }

private:
    const QUrl FLocalPage;
};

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

void THalvexNotificationBrowserFrame::DoRefresh()
{
    // An item page gets a guarded page of its own; a web address a plain one, never the guarded
    // page of an item.
    const QUrl url = LoadableAddress(URL().trimmed());
    const bool guarded = FPage && wbMain->WebPage() == FPage;
    if (url.isLocalFile() && (!guarded || FPage->LocalPage() != url)) {
        FPage = new THalvexNotificationPage(url, wbMain);
        wbMain->AdoptPage(FPage);
    } else if (!url.isEmpty() && !url.isLocalFile() && guarded) {
        wbMain->AdoptPage(new THalvexWebPage(wbMain));
    }
    THalvexBrowserFrame::DoRefresh();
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
