/*
 * Fetches report templates from the update service and places them under a report folder, keeping
 * the last placed version in an ini file there. CheckUpdateAndGetAllPackagesReport asks the
 * service using the recorded version. HandlerUpdateInfoReport keeps only a newer successful answer
 * and passes each package to UpdatePackageReport. That method saves the content to a temp file,
 * checks its digest, installs files only and then records the version. GetRealPathReport sets the
 * shared report version name under FLock, so it must run before that name is read.
 */
#include "update/unitHalvexUpdateReport.h"

#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "update/unitHalvexPackageDownloader.h"
#include "update/unitHalvexPackageInstaller.h"
#include "update/unitHalvexUpdateService.h"

#include <QDir>
#include <QFile>

namespace {

namespace paths = halvex::platform::paths;

// Read and written in the report folder of an empty path, by both CheckUpdateReport and
// UpdatePackageReport.
const char *const kReportIni = "qvReport.ini";

} // namespace

// Only references are kept, so the downloader and installer must outlive this object.
THalvexUpdateReport::THalvexUpdateReport(THalvexPackageDownloader &Downloader,
                                         THalvexPackageInstaller &Installer)
    : FDownloader(Downloader), FInstaller(Installer)
{
}

QString THalvexUpdateReport::GetRealPathReport(const QString &Path)
{
    QString name;
    {
        // The name is set and copied under the lock; the rest of the method works on the copy.
        std::scoped_lock lock(FLock);
        if (FReportVersionName.isEmpty())
            FReportVersionName = QStringLiteral("qvntaxReport");
        // A non-empty main version name replaces the name on every call, so the default lasts only
        // while that name is empty; for example "X" gives "Xkfd".
        if (!HalvexSystemConfig->MainVersionName().isEmpty())
            FReportVersionName = HalvexSystemConfig->MainVersionName() + QStringLiteral("kfd");
        name = FReportVersionName;
    }
    // With that suffix the root itself is the base; otherwise the report layout folder under the
    // root is.
    const QString base = name.contains(QLatin1String("kfd"))
                             ? UpdateRootPath()
                             : UpdateRootPath() + LayoutName(paths::kReportDir);
    if (UpdateRootPath().isEmpty())
        return QString();
    QString folder = base;
    if (!Path.isEmpty()) {
        // Path is resolved against base; a result outside base gives nullopt and so an empty
        // folder.
        const std::optional<std::string> path = paths::normaliseForeignPath(
            QFile::encodeName(Path).toStdString(), QFile::encodeName(base).toStdString());
        if (!path)
            return QString();
        folder = AddDirSuffix(QFile::decodeName(QByteArray::fromStdString(*path)));
    }
    // QDir::mkdir makes only the last level and leaves an existing folder as it is.
    QDir().mkdir(folder);
    return folder;
}

std::unique_ptr<UpdateEntity> THalvexUpdateReport::CheckUpdateReport()
{
    try {
        halvex::platform::IniFile ini;
        // GetRealPathReport runs first here and sets the version name read below; a missing key
        // gives version 0.
        ini.load(QFile::encodeName(GetRealPathReport(QString()) + QLatin1String(kReportIni)).toStdString());
        const qint64 has = ini.readInteger("Update", "HasVersionNumber", 0);
        QString name;
        {
            std::scoped_lock lock(FLock);
            name = FReportVersionName;
        }
        return HalvexUpdateCoreServiceProxy->getRecentUpdateReport(nullptr, name, has);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("检查报表升级出错：") + QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
}

int THalvexUpdateReport::HandlerUpdateInfoReport(const UpdateEntity *Entity)
{
    // Nothing is done for a missing entity, a code other than "0" or a version not above the
    // configured one. With configured 5 and announced 7, every package is placed and records "7";
    // with 5 announced, none is.
    if (!Entity || Entity->errCode != QLatin1String("0") ||
        !(HalvexSystemConfig->CurrentUpadteVersion() < Entity->currentVersion))
        return 0;
    for (const std::unique_ptr<PackageVersion> &v : Entity->packageVersions)
        if (v)
            UpdatePackageReport(*v, QString::number(Entity->currentVersion));
    return 0;
}

int THalvexUpdateReport::CheckUpdateAndGetAllPackagesReport()
{
    try {
        std::unique_ptr<UpdateEntity> entity = CheckUpdateReport();
        // Any exception from the check or the handling is logged, so 0 comes back on every path.
        return HandlerUpdateInfoReport(entity.get());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("报表升级出错：") + QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

bool THalvexUpdateReport::UpdatePackageReport(const PackageVersion &Version, const QString &VersionText)
{
    try {
        // An empty name means the content could not be saved, so nothing is placed or recorded.
        const QString temp = FDownloader.SaveToTempFile(Version, GetPackageContentReport(Version));
        if (temp.isEmpty())
            return false;
        const bool placed = DoPatchFileReport(Version, temp);
        // The temp file is removed whether or not the template was placed.
        QFile::remove(temp);
        // Recorded only once the template is in place, so a failed one is fetched again.
        if (placed) {
            halvex::platform::IniFile ini;
            const std::string file =
                QFile::encodeName(GetRealPathReport(QString()) + QLatin1String(kReportIni)).toStdString();
            // The file is read before its one key is written, and the whole is saved back.
            ini.load(file);
            ini.writeString("Update", "HasVersionNumber", VersionText.toStdString());
            if (!ini.saveAs(file))
                LogError(QStringLiteral("无法写入文件：") +
                         QFile::decodeName(QByteArray::fromStdString(file)));
        }
        return placed;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("报表模板安装出错：") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

std::unique_ptr<QIODevice> THalvexUpdateReport::GetPackageContentReport(const PackageVersion &Version)
{
    // The guard lives through the download and is destroyed on return or on an exception.
    const THalvexPackageDownloader::TUnshownDownloads unshown;
    return FDownloader.GetPackageContent(Version);
}

std::unique_ptr<QIODevice> THalvexUpdateReport::GetPackageContentViaHTTPReport(const PackageVersion &Version)
{
    // The guard covers this download in the same way.
    const THalvexPackageDownloader::TUnshownDownloads unshown;
    return FDownloader.GetPackageContentViaHTTP(Version);
}

bool THalvexUpdateReport::DoPatchFileReport(const PackageVersion &Version, const QString &FileName)
{
    // On a digest mismatch the file's actual digest is logged and nothing is unpacked.
    if (!PackageFileMatches(Version.fileMD5, FileName)) {
        LogDigestMismatch(Version, PackageFileDigest(FileName));
        return false;
    }
    return UnCompressReport(Version, FileName);
}

bool THalvexUpdateReport::UnCompressReport(const PackageVersion &Version, const QString &FileName)
{
    // Only files are installed, into the folder of the version's local path, and any result but
    // Failed counts as placed.
    return FInstaller.Install(Version, FileName, TInstallKind::FilesOnly,
                              GetRealPathReport(Version.localPath)) != TPackageInstallResult::Failed;
}
