#include "HalvexWebPackage.h"

#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/ui/formHalvexBrowser.h"
#include "framework/core/ui/frameBrowser.h"
#include "framework/core/unit/unitBrowserHook.h"
#include "framework/core/unit/unitHalvexClasses.h"

namespace {

class THalvexWebBrowserHook : public IHalvexBrowserHook
{
public:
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
};

THalvexWebBrowserHook WebBrowserHook;
IHalvexBrowserHook *PreviousBrowserHook = nullptr;
bool Initialized = false;

} // namespace

extern "C" {

void halvex_web_initialize()
{
    if (Initialized)
        return;
    Initialized = true;
    RegisterHalvexClass<THalvexBrowserFrame>(QStringLiteral("THalvexBrowserFrame"));
    RegisterHalvexClass<THalvexBrowserForm>(QStringLiteral("THalvexBrowserForm"));
    PreviousBrowserHook = SetBrowserHook(&WebBrowserHook);
    SetInternetCookieSink(&SetBrowserCookie);
}

void halvex_web_finalize()
{
    if (!Initialized)
        return;
    Initialized = false;
    SetInternetCookieSink(nullptr);
    SetBrowserHook(PreviousBrowserHook);
    PreviousBrowserHook = nullptr;
    HalvexClasses().UnregisterClass(QStringLiteral("THalvexBrowserForm"));
    HalvexClasses().UnregisterClass(QStringLiteral("THalvexBrowserFrame"));
}
}
