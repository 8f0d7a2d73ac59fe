#pragma once

#include "HalvexCoreExport.h"

#include <QString>
#include <functional>

class QWidget;

// Makes the frame or pop-up form of a module class by its registered name (null when there is
// none). The catalogue keeps and shares what was made but makes no widgets itself: the window layer
// installs the factory. Set returns the previous one.
using THalvexModuleWidgetFactory = std::function<QWidget *(const QString &ClassName)>;
HALVEX_CORE_EXPORT THalvexModuleWidgetFactory SetModuleWidgetFactory(THalvexModuleWidgetFactory Factory);
HALVEX_CORE_EXPORT QWidget *CreateModuleWidget(const QString &ClassName);
