/*
 * A single frameless tool window for the whole application, created on demand by Ensure and held
 * through a QPointer, that borrows a control and shows it at given screen coordinates. ShowControl
 * first gives back any control it already holds, records the new control's parent and moves the
 * control into the bordered panel. It also watches the control's own window for moves so the
 * pop-up follows that window. The pop-up hides when it loses activation, and hideEvent and the
 * destructor both hand the control back through ReturnControl. The last control and position are
 * kept so that ShowLastFloatControl can reopen it.
 */
#include "framework/main/widgets/formFloatControl.h"

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitHalvexClasses.h"

#include <QApplication>
#include <QFrame>
#include <QLayout>
#include <QMoveEvent>
#include <QVBoxLayout>

namespace {
// The class is registered under its name, so the factory can create it by name.
THalvexClassRegistrar<THalvexFloatControlForm> g_registerFloatForm("THalvexFloatControlForm");
// The QPointer turns null when the window is deleted, and Ensure then makes a new one.
QPointer<THalvexFloatControlForm> HalvexFloatControlForm;

void PlaceIn(QWidget *Control, QWidget *Parent)
{
    Control->setParent(Parent);
    // When the parent has no layout, the control keeps its previous geometry, now relative to the
    // new parent.
    if (QLayout *layout = Parent->layout())
        layout->addWidget(Control);
    Control->show();
}
} // namespace

THalvexFloatControlForm::THalvexFloatControlForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // The extra 2 px in each direction covers the 1 px layout margins on both sides.
    resize(245 + 2, 475 + 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    pnlFloadt = new QFrame(this);
    pnlFloadt->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *inner = new QVBoxLayout(pnlFloadt);
    inner->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(pnlFloadt);
}

THalvexFloatControlForm::~THalvexFloatControlForm()
{
    ReturnControl();
}

THalvexFloatControlForm *THalvexFloatControlForm::Instance()
{
    return HalvexFloatControlForm;
}

THalvexFloatControlForm *THalvexFloatControlForm::Ensure()
{
    if (!HalvexFloatControlForm)
        HalvexFloatControlForm = NewHalvexForm<THalvexFloatControlForm>(nullptr);
    return HalvexFloatControlForm;
}

void THalvexFloatControlForm::ReturnControl()
{
    // If the control or its former parent has been deleted, nothing is reparented, but both
    // pointers are cleared either way.
    if (FCurrentControl && FCurrentParentControl)
        PlaceIn(FCurrentControl, FCurrentParentControl);
    FCurrentControl = nullptr;
    FCurrentParentControl = nullptr;
}

void THalvexFloatControlForm::ShowControl(QWidget *Control, int X, int Y)
{
    if (!Control)
        return;
    THalvexFloatControlForm *form = Ensure();
    // The previous control goes back to its own parent before another is taken.
    form->ReturnControl();
    // window() is read before reparenting, so it is the window the control came from; only the
    // newest such window is watched.
    if (QWidget *host = Control->window(); host != form && host != form->FHost) {
        if (form->FHost)
            form->FHost->removeEventFilter(form);
        form->FHost = host;
        host->installEventFilter(form);
    }
    form->FCurrentControl = Control;
    form->FCurrentParentControl = Control->parentWidget();
    // With FSetBorder the control goes into the raised panel; otherwise the panel is hidden and
    // the control goes straight into the form.
    form->pnlFloadt->setVisible(form->FSetBorder);
    PlaceIn(Control, form->FSetBorder ? static_cast<QWidget *>(form->pnlFloadt) : form);
    if (auto *frame = qobject_cast<THalvexCustomFrame *>(Control)) {
        frame->SetActive(false);
        frame->SetActive(true);
    }
    form->FLastFloatControl = Control;
    form->FLastFloatControlPosX = X;
    form->FLastFloatControlPosY = Y;
    form->show();
    // Placed after showing: the base form centres a window when it first shows.
    form->setGeometry(X, Y, form->width(), Control->height());
    // Active, so that a click anywhere else takes the activation and hides it: a window manager does
    // not activate a tool window that shows.
    form->raise();
    form->activateWindow();
}

void THalvexFloatControlForm::HideControl()
{
    if (HalvexFloatControlForm)
        HalvexFloatControlForm->hide();
}

int THalvexFloatControlForm::GetFloatFormWidth()
{
    return Ensure()->width();
}

void THalvexFloatControlForm::ShowLastFloatControl()
{
    if (HalvexFloatControlForm && HalvexFloatControlForm->FLastFloatControl)
        ShowControl(HalvexFloatControlForm->FLastFloatControl, HalvexFloatControlForm->FLastFloatControlPosX,
                    HalvexFloatControlForm->FLastFloatControlPosY);
}

// The window the control came from moved (the window manager or a drag moved it): the float window
// keeps its place beside it.
bool THalvexFloatControlForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FHost && event->type() == QEvent::Move) {
        const auto *move = static_cast<QMoveEvent *>(event);
        // Worked example: the host moves from (100,50) to (130,40), giving a delta of (30,-10).
        // The stored position shifts even while the pop-up is hidden, so ShowLastFloatControl
        // reopens it beside the moved window.
        const QPoint delta = move->pos() - move->oldPos();
        FLastFloatControlPosX += delta.x();
        FLastFloatControlPosY += delta.y();
        if (isVisible() && !delta.isNull())
            this->move(pos() + delta);
    }
    return THalvexCustomForm::eventFilter(watched, event);
}

void THalvexFloatControlForm::changeEvent(QEvent *event)
{
    THalvexCustomForm::changeEvent(event);
    // Hiding leads to hideEvent, which hands the control back.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        hide();
}

void THalvexFloatControlForm::hideEvent(QHideEvent *event)
{
    THalvexCustomForm::hideEvent(event);
    ReturnControl();
}
