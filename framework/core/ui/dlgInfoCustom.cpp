/*
 * Turns the OK/Cancel dialog into a dialog that can only be closed.
 */
#include "framework/core/ui/dlgInfoCustom.h"

#include <QPushButton>

namespace {
THalvexClassRegistrar<THalvexCustomInfoDialog> g_registerInfoDialog("THalvexCustomInfoDialog");
} // namespace

THalvexCustomInfoDialog::THalvexCustomInfoDialog(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setWindowTitle(QString());
    btnOK->setVisible(false);
    btnOK->setEnabled(false);
    btnCancel->setText(QStringLiteral("关闭"));
    // With no default button, Enter presses nothing; Esc still presses the renamed Cancel.
    SetDefaultButton(nullptr);
}
