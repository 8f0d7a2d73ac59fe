#include "update/unitHalvexPackageInstaller.h"

#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/config/unitHalvexException.h"
#include "framework/core/unit/config/unitHalvexGlobals.h"
#include "framework/core/unit/config/unitHalvexMisc.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"
#include "update/unitHalvexStagedInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

namespace paths = halvex::platform::paths;

// A verified package from the update service may unpack to more than the archive routines' default cap.
const qint64 kMaxExtractedBytes = 4LL * 1024 * 1024 * 1024;

} // namespace

THalvexPackageInstaller::THalvexPackageInstaller(TVariantSource Variant) : FVariant(std::move(Variant)) {}

bool THalvexPackageInstaller::RecoverInterruptedInstall()
{
    if (UpdateRootPath().isEmpty())
        return false;
    std::scoped_lock lock(FInstallLock);
    return THalvexStagedInstall(UpdateFolder()).Recover();
}

void THalvexPackageInstaller::extract(const QString &Source, const QString &Staging,
                                      const PackageVersion &Version) const
{
    // Exact comparisons: "zip" is a plain file.
    if (Version.compressMode == QLatin1String("ZIP"))
        UnZipfile(Source, Staging, QByteArray(), kMaxExtractedBytes);
    else if (Version.compressMode == QLatin1String("RAR"))
        UnCompressByRAR(Source, Staging, kMaxExtractedBytes);
    else if (!QFile::copy(Source, Staging + Version.fileName))
        throw EHalvexError(QStringLiteral("无法复制文件：") + Source);
}

TPackageInstallResult THalvexPackageInstaller::Install(const PackageVersion &Version, const QString &FileName,
                                                       TInstallKind Kind, const QString &dest)
{
    if (UpdateRootPath().isEmpty() || dest.isEmpty() || !IsSafeFileName(Version.packageName) ||
        !IsSafeFileName(Version.fileName)) {
        LogError(QStringLiteral("升级包的名称或目录不合法：") + Version.packageName);
        return TPackageInstallResult::Failed;
    }
    if (!PackageFileMatches(Version.fileMD5, FileName))
        return TPackageInstallResult::Failed;
    const QString script = UpdateFolder() + Version.packageName + QStringLiteral("_dbupdate.sql");
    {
        std::scoped_lock lock(FInstallLock);
        THalvexStagedInstall staged(UpdateFolder());
        staged.Recover();
        staged.OnStep = OnInstallStep;
        QString staging;
        try {
            staging = staged.NewStagingFolder();
            extract(FileName, staging, Version);
            // The package's database script is run, not placed; the loader's pass leaves it for the
            // full install, which extracts it again.
            const QString packaged = staging + LayoutName(paths::kRootDbUpdateScript);
            if (QFileInfo::exists(packaged)) {
                QFile::remove(script);
                if (Kind == TInstallKind::FilesOnly ? !QFile::remove(packaged)
                                                    : !QFile::rename(packaged, script))
                    throw EHalvexError(QStringLiteral("无法移动文件：") + packaged);
            }
            staged.Place(staging, dest);
        } catch (const std::exception &e) {
            if (!staging.isEmpty())
                QDir(staging).removeRecursively();
            QFile::remove(script);
            const auto *halvex = dynamic_cast<const EHalvexError *>(&e);
            LogError(QStringLiteral("升级包安装失败：") + Version.packageName + QStringLiteral("：") +
                     (halvex ? halvex->Message() : QString::fromLocal8Bit(e.what())));
            return TPackageInstallResult::Failed;
        }
    }
    if (Kind == TInstallKind::FilesOnly)
        return TPackageInstallResult::Installed;
    QFile::remove(FileName);

    bool scriptsOk = true;
    for (TPackageScriptStep step : FVariant().ScriptOrder()) {
        switch (step) {
        case TPackageScriptStep::DBUpdateScript:
            scriptsOk &= ExecuteDBUpdateScript(script);
            break;
        case TPackageScriptStep::SqlCommand:
            if (!Version.sqlCommand.isEmpty()) {
                const QString sql = UpdateFolder() + Version.packageName + QStringLiteral("_sqlCommand.sql");
                QSaveFile out(sql);
                const QByteArray text = Version.sqlCommand.toUtf8();
                scriptsOk &= out.open(QIODevice::WriteOnly) && out.write(text) == text.size() &&
                             out.commit() && ExecuteDBUpdateScript(sql);
            }
            break;
        case TPackageScriptStep::ShellCommand:
            scriptsOk &= ExecuteShellCommands(Version.shellCommand);
            break;
        }
    }
    return scriptsOk ? TPackageInstallResult::Installed : TPackageInstallResult::InstalledScriptFailed;
}

QString THalvexPackageInstaller::GetRealPath(const QString &Path) const
{
    const QString root = UpdateRootPath();
    if (Path.isEmpty())
        return root;
    const std::optional<std::string> path = paths::normaliseForeignPath(
        QFile::encodeName(Path).toStdString(), QFile::encodeName(root).toStdString());
    if (!path)
        return QString();
    return AddDirSuffix(QFile::decodeName(QByteArray::fromStdString(*path)));
}

int THalvexPackageInstaller::ExecuteDBScript(const QStringList &Lines)
{
    return HalvexMiscHelper->ExecuteDBScript(Lines);
}

bool THalvexPackageInstaller::ExecuteDBUpdateScript(const QString &Path)
{
    const QString script = Path.isEmpty() ? UpdateRootPath() + LayoutName(paths::kDbUpdateScript) : Path;
    return HalvexMiscHelper->ExecuteDBScriptFile(script) != TDBScriptUpdateResult::Failed;
}

bool THalvexPackageInstaller::ExecuteShellCommands(const QString &Commands)
{
    if (Commands.isEmpty())
        return true;
    const std::string bin = QFile::encodeName(UpdateRootPath()).toStdString() + std::string(paths::kBinDir);
    bool all = true;
    for (const QString &command : SplitString(Commands, QStringLiteral(","))) {
        const std::vector<std::string> argv = ResolveProgramInFolder(command, bin);
        if (argv.empty()) {
            LogError(QStringLiteral("升级包命令不在程序目录中，未执行：") + command);
            all = false;
            continue;
        }
        const QString program = QFile::decodeName(QByteArray::fromStdString(argv[0]));
        all &= LaunchProgram({program}, QFileInfo(program).absolutePath());
    }
    return all;
}
