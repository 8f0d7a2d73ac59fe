/*
 * Builds the OK/Cancel dialog base: a stretching client panel, a sunken line, and a fixed-width
 * column holding the two buttons. Enter and Esc reach the buttons through the base form's default
 * and cancel buttons. Each click runs a virtual handler inside HalvexGuard, so a descendant can
 * override btnOKClick or btnCancelClick to check its input before the modal result is set.
 */
#include "framework/core/ui/dlgHalvexCustom.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Registered by name, so CreateInstance and the class registry can build this dialog from a
// string.
THalvexClassRegistrar<THalvexCustomDialog> g_registerCustomDialog("THalvexCustomDialog");
constexpr int kBevelWidth = 105;
} // namespace

THalvexCustomDialog::THalvexCustomDialog(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(521, 287);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    layout->addWidget(pnlClient, 1);

    // The bevel's left line.
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    bvlDialog = new QFrame(this);
    bvlDialog->setObjectName(QStringLiteral("bvlDialog"));
    bvlDialog->setFixedWidth(kBevelWidth);
    auto *column = new QVBoxLayout(bvlDialog);
    column->setContentsMargins(15, 12, 15, 12);
    btnOK = new QPushButton(QStringLiteral("确认"), bvlDialog);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消"), bvlDialog);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button : {btnOK, btnCancel}) {
        button->setFixedSize(75, 25);
        column->addWidget(button);
    }
    // The stretch under the buttons keeps them at the top of the column, whatever the dialog's
    // height.
    column->addStretch(1);
    layout->addWidget(bvlDialog);

    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    // Clicks go through the virtual handlers rather than SetButtonModalResult, so an override can
    // decline to set a result and keep the dialog open.
    connect(btnOK, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { btnCancelClick(); }); });
}

void THalvexCustomDialog::btnOKClick()
{
    SetModalResult(mrOk);
}

void THalvexCustomDialog::btnCancelClick()
{
    SetModalResult(mrCancel);
}
