#pragma once

#include "framework/core/ui/formHalvexCustom.h"

// The tool-window base (a small window with a tool-window border).
class HALVEX_CORE_EXPORT THalvexToolForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexToolForm(QWidget *AOwner = nullptr);
};
