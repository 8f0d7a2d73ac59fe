/*
 * The browser hook is kept in one atomic pointer. The hook interface gives default bodies to its
 * optional calls: notification content is ignored, and no column is made.
 */
#include "framework/core/unit/app/unitBrowserHook.h"

#include <atomic>

namespace {
std::atomic<IHalvexBrowserHook *> g_browserHook{nullptr};
}

IHalvexBrowserHook::~IHalvexBrowserHook() = default;

void IHalvexBrowserHook::ShowNotificationContent(const QString &url)
{
    Q_UNUSED(url);
}

IHalvexBrowserColumn *IHalvexBrowserHook::CreateBrowserColumn(QWidget *parent)
{
    Q_UNUSED(parent);
    return nullptr;
}

IHalvexBrowserColumn::~IHalvexBrowserColumn() = default;

IHalvexBrowserHook *BrowserHook()
{
    return g_browserHook.load();
}

IHalvexBrowserHook *SetBrowserHook(IHalvexBrowserHook *hook)
{
    // The exchange is atomic, so each of two racing setters gets a different previous hook.
    return g_browserHook.exchange(hook);
}
