#pragma once

#include "framework/main/settings/frameSettingPage.h"
#include "framework/main/settings/unitConfigGrid.h"

// The editable rows of the configuration table (the service addresses among them) on a property grid.
class HALVEX_MAIN_EXPORT THalvexSettingServicePage : public THalvexSettingPage
{
    Q_OBJECT
public:
    explicit THalvexSettingServicePage(QWidget *Parent = nullptr);

    THalvexConfigGrid &ConfigGrid() { return FConfigGrid; }
    void HookChanges() override;

private:
    THalvexPropertyGrid *vgPrefs = nullptr;
    THalvexConfigGrid FConfigGrid{nullptr};
};
