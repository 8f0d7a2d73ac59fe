#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

class QCheckBox;
class QLabel;
class QLayout;
class QPushButton;
class QRadioButton;

// The registry key (under the current user) of the close question's "do not ask again".
HALVEX_MAIN_EXPORT QString CloseTrayRegistryKey(const QString &MainVersionName);

// The close question: what the main window's close box shall do, and whether to ask again.
// OK goes on with the close and has stored the choice; Cancel stores nothing.
class HALVEX_MAIN_EXPORT TSetCloseTrayForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSetCloseTrayForm(QWidget *AOwner = nullptr);

    QLabel *img1 = nullptr;
    QRadioButton *rdoMin = nullptr;
    QRadioButton *rdoExit = nullptr;
    QCheckBox *chkTx = nullptr;
    QPushButton *btnConfirm = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    QLayout *BuildChoices();
    QLayout *BuildButtons();
    void btnConfirmClick();
};

// Not used by the system: the main window makes its own instance.
extern HALVEX_MAIN_EXPORT QPointer<TSetCloseTrayForm> SetCloseTrayForm;
