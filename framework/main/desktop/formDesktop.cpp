#include "framework/main/desktop/formDesktop.h"

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopGeometry.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {
THalvexClassRegistrar<THalvexDesktopForm> g_registerDesktopForm("THalvexDesktopForm");
}

THalvexDesktopForm::THalvexDesktopForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowTitle(QStringLiteral("Quessa工作桌面"));
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    FStatusBar = new QStatusBar(this);
    for (int width : {180, 250, 180, 180, 100}) {
        auto *panel = new QLabel(FStatusBar);
        // The panels' widths must not hold the window wider than its configured width.
        panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        panel->setMaximumWidth(width);
        FStatusBar->addWidget(panel);
    }
    FStatusBar->addWidget(new QWidget(FStatusBar), 1); // the container panel
    FLayout->addWidget(FStatusBar);
    FMoves.Follow(*this, {}); // the steps only tell the user's move; the snap waits for its end
    if (HalvexSystemConfig) {
        resize(HalvexSystemConfig->DesktopFormWidth(), HalvexSystemConfig->DesktopFormHeight());
        if (HalvexSystemConfig->IsAutoMaxDesktopForm())
            setWindowState(Qt::WindowMaximized);
    }
}

THalvexDesktopForm::~THalvexDesktopForm() = default;

IHalvexDesktopFormOwner::~IHalvexDesktopFormOwner() = default;

void THalvexDesktopForm::SetDesktopFrame(THalvexDesktopFrame *Frame)
{
    FDesktopFrame = Frame;
    if (Frame)
        FLayout->insertWidget(0, Frame, 1);
}

bool THalvexDesktopForm::event(QEvent *event)
{
    if (const halvex::msg::THalvexMessage *message = halvex::msg::AsHalvexMessage(event);
        message && message->Msg == halvex::msg::WM_MOVEDESKTOPFORM) {
        move(int(message->WParam), int(message->LParam));
        show();
        return true;
    }
    const bool result = THalvexCustomForm::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        WarnIfContentCut(*this);
    return result;
}

void THalvexDesktopForm::moveEvent(QMoveEvent *event)
{
    THalvexCustomForm::moveEvent(event);
    FMoves.Moved(*this);
    // Qt reports a move once it happened; the snap then corrects the place. The window manager's and
    // the program's own moves of this window are no drag.
    if (FAttaching || !FMoves.ByUser() || !MainForm || !MainForm->isVisible() || !HalvexSystemConfig ||
        !HalvexSystemConfig->LayoutMagnetic())
        return;
    QRect rect = FrameRect(*this);
    TryAttachMainForm(rect);
}

void THalvexDesktopForm::TryAttachMainForm(QRect &Rect)
{
    if (!MainForm || (Manager && Manager->MainFormHidesAtEdge()))
        return;
    // Frame rectangles throughout, as the main window's docking compares them. A window manager's edge
    // resistance stops a drag flush at the main window's edge but not level with it: that snaps too.
    const QRect own = FrameRect(*this);
    const QRect main = FrameRect(*MainForm);
    const TRelativePosType relative = CalcFormRelativePos(own, main);
    if (relative == RePosHaveSpace || (IsAttached(relative) && own.top() != main.top())) {
        if (const auto snapped =
                SnapBeside(QRect(Rect.topLeft(), FrameRect(*this).size()), FrameRect(*MainForm), true))
            Rect = *snapped;
    }
    if (Rect.topLeft() != pos()) {
        FAttaching = true;
        move(Rect.topLeft());
        FAttaching = false;
    }
}

void THalvexDesktopForm::changeEvent(QEvent *event)
{
    THalvexCustomForm::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !MainForm)
        return;
    // Only a maximise or restore of the window manager's (its button, a caption double click) takes
    // the main window along; the program's own, as when the main window is minimised, does not.
    if (!event->spontaneous())
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    if (isMaximized() && !(change->oldState() & Qt::WindowMaximized))
        DoMaximizeMsg();
    else if (!isMaximized() && (change->oldState() & Qt::WindowMaximized))
        DoRestoreMsg();
}

bool THalvexDesktopForm::DoMaximizeMsg()
{
    if (!MainForm || !MainForm->isVisible() || !Manager)
        return false;
    if (!isMaximized()) {
        Manager->InitiMagneticMode(true);
        return true;
    }
    Manager->InitiDeskTopMode(Qt::TopEdge);
    if (HalvexSystemConfig)
        MainForm->move(HalvexSystemConfig->CalcMFromIniLeftByIniRight(MainForm->width()), MainForm->y());
    return true;
}

bool THalvexDesktopForm::DoRestoreMsg()
{
    if (!MainForm || !MainForm->isVisible() || !Manager || isMaximized())
        return false;
    Manager->InitiMagneticMode(true);
    return true;
}

bool THalvexDesktopForm::CloseQuery()
{
    if (FDesktopFrame && FDesktopFrame->CountVisibleModules() > 0 &&
        ShowQuestion(QStringLiteral("确定关闭所有工作区吗？"), mbsYesNo, this) != mrYes)
        return false;
    try {
        DoBeforeCloseForm(true);
    } catch (const EAbort &) {
        return false;
    }
    return true;
}

void THalvexDesktopForm::DoBeforeCloseForm(bool ForceClose)
{
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    if (FDesktopFrame)
        FDesktopFrame->CloseAllModules(ForceClose);
}
