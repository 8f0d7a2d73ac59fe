#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

class QCheckBox;
class QLabel;
class QPushButton;

// The notice after an offline login that some functions need an online login. "不再提醒"
// stores "SYSTEM.MESSAGESHOWFORM" at every click: "-1" checked, "1" unchecked.
class HALVEX_MAIN_EXPORT TOfflineHintForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOfflineHintForm(QWidget *AOwner = nullptr);

    // Whether the hint is due after an offline login (the setting is above 0).
    static bool ShouldShow();

    QLabel *lblMessage = nullptr;
    QCheckBox *chbTsxx = nullptr;
    QPushButton *btnConfirm = nullptr;
};
