/*
 * Registers the browser frame and form classes, fills the core's browser hook and the frame's
 * child window opener, and sets the HTTP cookie sink when the package starts. Each change is
 * paired with an undo action added to the package lifecycle, and Stop runs those actions. The hook
 * object passes frame creation and URL or notification display on to the web forms.
 */
#include "HalvexWebPackage.h"

#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexLifecycle.h"
#include "framework/web/formHalvexBrowser.h"
#include "framework/web/formHalvexNotification.h"
#include "framework/web/formHalvexPopNotice.h"
#include "framework/web/frameBrowser.h"
#include "framework/web/unitBrowserChildWindow.h"

namespace {

class THalvexWebBrowserHook : public IHalvexBrowserHook
{
public:
    IHalvexBrowserColumn *CreateBrowserColumn(QWidget *parent) override
    {
        // The cast holds because CreateBrowserFrame below always returns a THalvexBrowserFrame, so
        // the column and the frame are one object.
        return static_cast<THalvexBrowserFrame *>(CreateBrowserFrame(parent));
    }
    QWidget *CreateBrowserFrame(QWidget *parent) override
    {
        auto *frame = new THalvexBrowserFrame(parent);
        frame->afterConstruction();
        return frame;
    }
    void ShowURL(const QString &url, bool modal, const QString &caption, int width, int height) override
    {
        THalvexBrowserForm::ShowURL(url, modal, caption, width, height);
    }
    void ShowNotificationContent(const QString &url) override
    {
        THalvexNotificationForm::ShowNotificationContent(url);
    }
};

// One hook object serves the whole run; SetBrowserHook is handed only its address, so the object
// must outlive the package's use of it.
THalvexWebBrowserHook WebBrowserHook;
THalvexPackageLifecycle &webLifecycle()
{
    static THalvexPackageLifecycle life(QStringLiteral("halvex_web"));
    return life;
}

void buildWeb(THalvexPackageLifecycle &p)
{
    p.Step(QStringLiteral("browser classes"));
    RegisterHalvexClass<THalvexBrowserFrame>(QStringLiteral("THalvexBrowserFrame"));
    RegisterHalvexClass<THalvexBrowserForm>(QStringLiteral("THalvexBrowserForm"));
    RegisterHalvexClass<THalvexPopNoticeForm>(QStringLiteral("THalvexPopNoticeForm"));
    p.Add(QStringLiteral("browser classes"), [] {
        HalvexClasses().UnregisterClass(QStringLiteral("THalvexPopNoticeForm"));
        HalvexClasses().UnregisterClass(QStringLiteral("THalvexBrowserForm"));
        HalvexClasses().UnregisterClass(QStringLiteral("THalvexBrowserFrame"));
    });
    // Deletes whichever notification form the pointer still holds when Stop runs; when it holds
    // none, deleting null does nothing.
    p.Add(QStringLiteral("notification window"), [] { delete HalvexNotificationForm.data(); });
    // The hook and the opener that were in place are captured so that stopping restores them
    // rather than clearing them.
    IHalvexBrowserHook *previous = SetBrowserHook(&WebBrowserHook);
    p.Add(QStringLiteral("browser hook"), [previous] { SetBrowserHook(previous); });
    auto previousOpener = THalvexBrowserFrame::SetChildWindowOpener(&TBrowserChildWindows::Open);
    p.Add(QStringLiteral("child window opener"),
          [previousOpener] { THalvexBrowserFrame::SetChildWindowOpener(previousOpener); });
    // Unlike the hook and the opener, the cookie sink is cleared at stop, not restored.
    SetInternetCookieSink(&SetBrowserCookie);
    p.Add(QStringLiteral("cookie sink"), [] { SetInternetCookieSink(nullptr); });
}

} // namespace

extern "C" {

void halvex_web_initialize()
{
    webLifecycle().Start(buildWeb);
}

void halvex_web_finalize()
{
    webLifecycle().Stop();
}
}
