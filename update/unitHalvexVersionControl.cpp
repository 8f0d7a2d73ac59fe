/*
 * Fills the Version records the system update frame reads. Init loads them once through Refresh,
 * which reloads the main program's record; the per-module map is filled only by a separate call to
 * LoadModuleVersionInfo.
 */
#include "update/unitHalvexVersionControl.h"

#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

THalvexVersionControl *HalvexVersionControl = nullptr;

namespace {
// The main program's id when the configuration names none.
constexpr int kDefaultMainAppID = 88;
} // namespace

void THalvexVersionControl::Init()
{
    // FIsInit is set only after Refresh returns, so a Refresh that exits by exception leaves Init
    // able to run again.
    if (FIsInit)
        return;
    Refresh();
    FIsInit = true;
}

void THalvexVersionControl::Refresh()
{
    LoadVersionInfo();
}

void THalvexVersionControl::LoadVersionInfo()
{
    LoadMainVersionInfo();
    LoadUpdateModuleInfo();
}

QString THalvexVersionControl::BuildOf(const QString &VersionText)
{
    // For "5.1.0.1234" the split gives four parts and index 3 is "1234"; "5.1.0.1234.7" also
    // yields "1234".
    const QStringList parts = VersionText.split(QLatin1Char('.'));
    return parts.size() > 3 ? parts.at(3) : QString();
}

void THalvexVersionControl::LoadMainVersionInfo()
{
    Version &main = *FMainVersion;
    main.moduleType = QStringLiteral("APPLICATION");
    bool ok = false;
    // ok stays false when HalvexSystemConfig is null, so a missing configuration also falls back
    // to kDefaultMainAppID.
    const int id = HalvexSystemConfig ? HalvexSystemConfig->MainAppID().trimmed().toInt(&ok) : 0;
    main.moduleID = ok ? id : kDefaultMainAppID;
    main.version = HalvexGlobals ? HalvexGlobals->Version : QString();
    main.build = BuildOf(main.version);
}

void THalvexVersionControl::LoadUpdateModuleInfo() {}

void THalvexVersionControl::LoadModuleVersionInfo()
{
    HalvexModuleHelper->Init();
    // Clearing first drops modules no longer in the catalogue. A repeated ModuleID replaces the
    // earlier record and frees it.
    FModuleVersions.clear();
    for (const auto &module : HalvexModuleHelper->Modules) {
        auto v = std::make_unique<Version>();
        v->moduleType = QStringLiteral("MODULE");
        v->moduleID = module->ModuleID;
        v->version = QString::number(module->Version);
        v->moduleName = module->ModuleName;
        v->viewName = module->DisplayName();
        v->summary = module->Description;
        FModuleVersions[module->ModuleID] = std::move(v);
    }
}
