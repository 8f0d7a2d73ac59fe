#pragma once

#include "framework/core/ui/dlgHalvexCustom.h"

// The close-only dialog: no caption, OK hidden and disabled, Cancel reads "关闭".
class HALVEX_CORE_EXPORT THalvexCustomInfoDialog : public THalvexCustomDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexCustomInfoDialog(QWidget *AOwner = nullptr);
};
