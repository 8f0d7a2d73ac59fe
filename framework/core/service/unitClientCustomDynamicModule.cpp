/*
 * Configures the dynamic-module helper for the client. At construction it reads a global setting
 * that turns dynamic modules on, and its local read and delete operations work on rows selected by
 * this helper's module type and category type. Modules and categories it creates get the base
 * class's defaults with Dynamic cleared.
 */
#include "framework/core/service/unitClientCustomDynamicModule.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"

TClientCustomDynamicModuleHelper::TClientCustomDynamicModuleHelper()
{
    // Dynamic modules are on only when the setting equals "true" exactly, with matching case. A
    // missing system configuration leaves them off.
    SetIsDynamicModule(HalvexSystemConfig && HalvexSystemConfig->GetGlobalValue(ConfigKeyName(
                                                 "SYSTEM.ISDYNAMICMODULE")) == QLatin1String("true"));
}

bool TClientCustomDynamicModuleHelper::GetDynamicModuleFromLocal()
{
    // This always reports success. Any failure has to come from ReadLocalRows as an exception.
    ReadLocalRows("ModuleType", FModuleType, "CatType", FCategoryType);
    return true;
}

void TClientCustomDynamicModuleHelper::DeleteAllLocalDynamicModules()
{
    DeleteModuleRows("ModuleType", FModuleType);
}

void TClientCustomDynamicModuleHelper::DeleteAllLocalDynamicCategorys()
{
    DeleteCategoryRows("CatType", FCategoryType);
}

void TClientCustomDynamicModuleHelper::SetCategoryDefaultValue(THalvexDynamicCategory &Category)
{
    THalvexDynamicModuleHelper::SetCategoryDefaultValue(Category);
    // The base class's defaults are applied first, then Dynamic is forced to false. The module
    // setter below does the same.
    Category.Dynamic = false;
}

void TClientCustomDynamicModuleHelper::SetModuleDefaultValue(THalvexDynamicModule &Module)
{
    THalvexDynamicModuleHelper::SetModuleDefaultValue(Module);
    Module.Dynamic = false;
}
