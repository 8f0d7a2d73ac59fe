#pragma once

// Report templates (exported; no code path of the system calls them): fetched and placed like
// packages, under the report folder, without scripts or table rows. The report's version is
// recorded in "qvReport.ini" [Update] HasVersionNumber once its template is in place.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdateType.h"

#include <QString>

#include <memory>
#include <mutex>

class THalvexPackageDownloader;
class THalvexPackageInstaller;

class HALVEX_UPDATE_EXPORT THalvexUpdateReport
{
public:
    THalvexUpdateReport(THalvexPackageDownloader &Downloader, THalvexPackageInstaller &Installer);
    THalvexUpdateReport(const THalvexUpdateReport &) = delete;
    THalvexUpdateReport &operator=(const THalvexUpdateReport &) = delete;

    std::unique_ptr<UpdateEntity> CheckUpdateReport();
    // Places every announced template; 0, and the configuration is not changed.
    int HandlerUpdateInfoReport(const UpdateEntity *Entity);
    int CheckUpdateAndGetAllPackagesReport();
    bool UpdatePackageReport(const PackageVersion &Version, const QString &VersionText);
    // The report folder of Path (created when missing): under "<root>qvReport/", or under the root
    // when the report version name holds "kfd". Empty when the path leaves that base.
    QString GetRealPathReport(const QString &Path);

private:
    THalvexPackageDownloader &FDownloader;
    THalvexPackageInstaller &FInstaller;
    std::mutex FLock; // guards the report version name
    QString FReportVersionName;
};
