#pragma once

#include "framework/core/ui/formHalvexCustom.h"

class QFrame;
class QPushButton;

// The OK/Cancel dialog base: a client area for the descendant's controls and a bevelled column at
// the right with "确认" (default button, result OK) and "取消" (cancel button, result Cancel).
class HALVEX_CORE_EXPORT THalvexCustomDialog : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexCustomDialog(QWidget *AOwner = nullptr);

    QWidget *pnlClient = nullptr; // the descendant's controls go here
    QFrame *bvlDialog = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    virtual void btnOKClick();
    virtual void btnCancelClick();
};
