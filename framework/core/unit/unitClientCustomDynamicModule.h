#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/unitHalvexDynamicModule.h"

// Entries marked by a category type and a module type (101 each) instead of the Dynamic column;
// product packages create it.
class HALVEX_CORE_EXPORT TClientCustomDynamicModuleHelper : public THalvexDynamicModuleHelper
{
public:
    // IsDynamicModule exactly when the global value of "SYSTEM.ISDYNAMICMODULE" is "true".
    TClientCustomDynamicModuleHelper();

    int CategoryType() const { return FCategoryType; }
    void SetCategoryType(int Value) { FCategoryType = Value; }
    int ModuleType() const { return FModuleType; }
    void SetModuleType(int Value) { FModuleType = Value; }

    bool GetDynamicModuleFromLocal() override;
    void DeleteAllLocalDynamicModules() override;
    void DeleteAllLocalDynamicCategorys() override;
    void SetCategoryDefaultValue(THalvexDynamicCategory &Category) override;
    void SetModuleDefaultValue(THalvexDynamicModule &Module) override;

private:
    qint32 FCategoryType = 101;
    qint32 FModuleType = 101;
};
