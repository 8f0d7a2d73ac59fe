#pragma once

// The facade through which the update engine stores and reads package versions; every operation
// passes through to HalxPackageVersionDM.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdateType.h"

#include <QString>

#include <memory>

class HALVEX_UPDATE_EXPORT THalvexPackageVersionHelper
{
public:
    void AddPackageVersion(const PackageVersion &Version);
    std::unique_ptr<PackageVersion> GetPackageVersionByName(const QString &Name);
    void GetUnInstalledPackageVersions(ArrayOfPackageVersion &Versions);
    // Waits 200 ms first, so that a download finishing at the same moment is recorded before.
    void GetUnDownloadedPackageVersions(ArrayOfPackageVersion &Versions);
    void GetAllPackageVersions(ArrayOfPackageVersion &Versions);
    void SetPackageVersionInstalled(const QString &Name, bool Installed);
    void SetPackageVersionDownloaded(const QString &Name, bool Downloaded);
    void UpdatePackageVersion(const PackageVersion &Version);
    void DeletePackageVersion(const QString &Name);
};

// Created by the update package's start, freed by its end.
extern HALVEX_UPDATE_EXPORT THalvexPackageVersionHelper *HalvexPackageVersionHelper;
