/*
 * The single notification window and the registration of its classes by name.
 * HalvexNotificationForm is a QPointer, so it reads null after the window is destroyed, and
 * ShowNotificationContent then makes a new one. Each address shown replaces the window's browser
 * frame with a new one.
 */
#include "framework/web/formHalvexNotification.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/web/frameHalvexNotificationBrowser.h"

#include <QVBoxLayout>

QPointer<THalvexNotificationForm> HalvexNotificationForm;

namespace {
THalvexClassRegistrar<THalvexNotificationForm> g_registerHalvexNotificationForm("THalvexNotificationForm");
THalvexClassRegistrar<THalvexNotificationBrowserFrame> frameRegistrar("THalvexNotificationBrowserFrame");
} // namespace

THalvexNotificationForm::THalvexNotificationForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowTitle(QStringLiteral("通知公告"));
    resize(924, 661);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void THalvexNotificationForm::NewBrowserFrame()
{
    // The old frame is made inactive, taken out of the layout and unparented before its deferred
    // delete, so it no longer shows or counts as a child of the window.
    if (FBrowserFrame) {
        FBrowserFrame->SetActive(false);
        FBrowserFrame->hide();
        layout()->removeWidget(FBrowserFrame);
        FBrowserFrame->setParent(nullptr);
        FBrowserFrame->deleteLater();
    }
    auto *frame = new THalvexNotificationBrowserFrame(this);
    frame->afterConstruction();
    // Closing the frame closes the whole window.
    frame->OnClose = [this](qintptr) { Close(); };
    // The frame's busy animation is kept hidden in this window.
    frame->gifLoader->hide();
    frame->SetParentForm(this);
    layout()->addWidget(frame);
    frame->wbMain->setFocus();
    FBrowserFrame = frame;
}

void THalvexNotificationForm::ShowNotificationContent(const QString &url)
{
    // The window is made on first use, or again after it was destroyed.
    if (!HalvexNotificationForm)
        HalvexNotificationForm = NewHalvexForm<THalvexNotificationForm>();
    THalvexNotificationForm *form = HalvexNotificationForm;
    form->NewBrowserFrame();
    form->FBrowserFrame->SetURL(url);
    form->FBrowserFrame->SetActive(true);
    // A maximised window stays maximised; any other window is brought back to its normal size
    // first.
    if (!form->isMaximized())
        form->showNormal();
    form->show();
}
