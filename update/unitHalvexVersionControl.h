#pragma once

// What the system update frame shows about the running main program (and, when asked, the modules
// of the catalogue).

#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "update/HalvexUpdateExport.h"

#include <QString>

#include <map>
#include <memory>

enum THalvexModuleType
{
    omtApplication,
    omtTemplate
};

class HALVEX_UPDATE_EXPORT THalvexVersionControl
{
public:
    // The first call runs Refresh; later calls do nothing.
    void Init();
    void Refresh();
    void LoadVersionInfo();
    // Main program: moduleType "APPLICATION"; moduleID the configured main application id (88 when
    // it is empty or no number); version the application version text; build its fourth "."-part.
    void LoadMainVersionInfo();
    void LoadUpdateModuleInfo();
    // One record per catalogue module (moduleType "MODULE"), keyed by module id.
    void LoadModuleVersionInfo();

    // The build part of a version text "a.b.c.d" (empty with three parts or fewer).
    static QString BuildOf(const QString &VersionText);

    const Version &MainVersion() const { return *FMainVersion; }
    const std::map<int, std::unique_ptr<Version>> &TemplateVersions() const { return FTemplateVersions; }
    const std::map<int, std::unique_ptr<Version>> &ModuleVersions() const { return FModuleVersions; }
    bool IsInit() const { return FIsInit; }

private:
    std::unique_ptr<Version> FMainVersion = std::make_unique<Version>();
    std::map<int, std::unique_ptr<Version>> FTemplateVersions;
    std::map<int, std::unique_ptr<Version>> FModuleVersions;
    bool FIsInit = false;
};

// Created by the update package's start, freed by its end.
extern HALVEX_UPDATE_EXPORT THalvexVersionControl *HalvexVersionControl;
