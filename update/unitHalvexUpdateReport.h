#pragma once

// Report templates (exported; no code path of the system calls them): fetched and placed like
// packages, under the report folder, without scripts or table rows. The report's version is
// recorded in "qvReport.ini" [Update] HasVersionNumber once its template is in place.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdateType.h"

#include <QIODevice>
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
    // A template's content as a package's (service or HTTP by its download mode), but shown to no
    // observer: no progress, no status line. Failures are logged and shown in a box as for packages.
    std::unique_ptr<QIODevice> GetPackageContentReport(const PackageVersion &Version);
    // The HTTP download alone, shown to no observer; raises on failure.
    std::unique_ptr<QIODevice> GetPackageContentViaHTTPReport(const PackageVersion &Version);
    // Checks FileName against the version's digest and places it with UnCompressReport.
    bool DoPatchFileReport(const PackageVersion &Version, const QString &FileName);
    // Unpacks or copies FileName into the report folder of the version's path (staged, like a
    // package's files, the digest checked again before anything is unpacked).
    bool UnCompressReport(const PackageVersion &Version, const QString &FileName);
    // The report folder of Path (created when missing): under "<root>qvReport/", or under the root
    // when the report version name holds "kfd". Empty when the path leaves that base.
    QString GetRealPathReport(const QString &Path);

private:
    THalvexPackageDownloader &FDownloader;
    THalvexPackageInstaller &FInstaller;
    std::mutex FLock; // guards the report version name
    QString FReportVersionName;
};
