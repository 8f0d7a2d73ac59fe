#pragma once

// The local table PackageVersion: every package version the update service announced, with its
// download and install state (INSTALLED, DOWNLOADED). Key: PACKAGE_NAME. Every statement binds its
// values; no operation depends on what an earlier one left behind.

#include "framework/core/dm/dmCustom.h"
#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdateType.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class THalvexDataSet;

class HALVEX_UPDATE_EXPORT THalxPackageVersionDM : public TCustomDM
{
public:
    // Appends a row from Version with INSTALLED and DOWNLOADED False (a row of that name already
    // there is an error of the key).
    void AddPackageVersion(const PackageVersion &Version);
    // A new object from the row of that name; nullptr when none.
    std::unique_ptr<PackageVersion> GetPackageVersionByName(const QString &Name);
    // Rows in table order.
    void GetUnInstalledPackageVersions(ArrayOfPackageVersion &Versions);
    void GetUnDownloadedPackageVersions(ArrayOfPackageVersion &Versions);
    void GetAllPackageVersions(ArrayOfPackageVersion &Versions);
    void SetPackageVersionInstalled(const QString &Name, bool Installed);
    void SetPackageVersionDownloaded(const QString &Name, bool Downloaded);
    // Rewrites the row of that name (INSTALLED and DOWNLOADED back to False, so it is downloaded and
    // installed again), or deletes it when Version is marked deleted; nothing without such a row.
    void UpdatePackageVersion(const PackageVersion &Version);
    void DeletePackageVersion(const QString &Name);

    // Copies between the current row and an object (all stored columns; INSTALLED and DOWNLOADED are
    // never written from an object). A null Version makes a new one.
    static std::unique_ptr<PackageVersion>
    DataSetToPackageVersion(const THalvexDataSet &DataSet, std::unique_ptr<PackageVersion> Version = nullptr);
    // The row of Version as the column names, in the order rows are written, and the values bound to
    // them; the force-update flag too when the table keeps it.
    void PackageVersionToDataSet(const PackageVersion &Version, QStringList &Names,
                                 QVariantList &Values) const;

    // Whether the running program keeps the force-update flag (the loader does); handed in by the
    // update engine when its variant is set.
    static void SetKeepsForceUpdate(bool Keeps);

private:
    // The running program keeps the force-update flag and the table has its column.
    bool storesForceUpdate() const;
    void selectInto(const QString &Where, ArrayOfPackageVersion &Versions);
};

// Created by the update package's start, freed by its end.
extern HALVEX_UPDATE_EXPORT THalxPackageVersionDM *HalxPackageVersionDM;
