/*
 * Keeps one process-wide login view; SetHalvexLoginView swaps it and hands back the old one for
 * restoring. LoginWarn shows a warning captioned kLoginCaption, owned by the view's window, or by
 * none when the view is null.
 */
#include "framework/main/login/unitLoginView.h"

#include "framework/core/unit/system/unitPresenter.h"

#include <utility>

IHalvexLoginView::~IHalvexLoginView() = default;

namespace {
IHalvexLoginView *g_loginView = nullptr;
} // namespace

IHalvexLoginView *HalvexLoginView()
{
    return g_loginView;
}

IHalvexLoginView *SetHalvexLoginView(IHalvexLoginView *View)
{
    return std::exchange(g_loginView, View);
}

QWidget *LoginMessageOwner(IHalvexLoginView *View)
{
    return View ? View->MessageOwner() : nullptr;
}

int LoginWarn(IHalvexLoginView *View, const QString &Text, int Buttons)
{
    return PresentMessage(TMessageKind::Warning, QString::fromUtf8(kLoginCaption), Text, Buttons,
                          LoginMessageOwner(View));
}
