/*
 * Each helper method passes straight through to the HalxPackageVersionDM data module with the same
 * arguments, so that module must exist before any call; the only added behaviour is a pause before
 * listing versions not yet downloaded. The list queries fill the caller's array rather than
 * returning one.
 */
#include "update/unitHalvexPackageVersion.h"

#include "update/dmHalxPackageVersion.h"

#include <QThread>

// Starts null, so it must be assigned before any helper method is reached through it.
THalvexPackageVersionHelper *HalvexPackageVersionHelper = nullptr;

void THalvexPackageVersionHelper::AddPackageVersion(const PackageVersion &Version)
{
    HalxPackageVersionDM->AddPackageVersion(Version);
}

std::unique_ptr<PackageVersion> THalvexPackageVersionHelper::GetPackageVersionByName(const QString &Name)
{
    // Ownership of the returned version passes to the caller.
    return HalxPackageVersionDM->GetPackageVersionByName(Name);
}

void THalvexPackageVersionHelper::GetUnInstalledPackageVersions(ArrayOfPackageVersion &Versions)
{
    HalxPackageVersionDM->GetUnInstalledPackageVersions(Versions);
}

void THalvexPackageVersionHelper::GetUnDownloadedPackageVersions(ArrayOfPackageVersion &Versions)
{
    // This sleep blocks the calling thread, so a caller on a UI thread stalls for the whole pause.
    QThread::msleep(200);
    HalxPackageVersionDM->GetUnDownloadedPackageVersions(Versions);
}

void THalvexPackageVersionHelper::GetAllPackageVersions(ArrayOfPackageVersion &Versions)
{
    HalxPackageVersionDM->GetAllPackageVersions(Versions);
}

void THalvexPackageVersionHelper::SetPackageVersionInstalled(const QString &Name, bool Installed)
{
    HalxPackageVersionDM->SetPackageVersionInstalled(Name, Installed);
}

void THalvexPackageVersionHelper::SetPackageVersionDownloaded(const QString &Name, bool Downloaded)
{
    HalxPackageVersionDM->SetPackageVersionDownloaded(Name, Downloaded);
}

void THalvexPackageVersionHelper::UpdatePackageVersion(const PackageVersion &Version)
{
    HalxPackageVersionDM->UpdatePackageVersion(Version);
}

void THalvexPackageVersionHelper::DeletePackageVersion(const QString &Name)
{
    HalxPackageVersionDM->DeletePackageVersion(Name);
}
