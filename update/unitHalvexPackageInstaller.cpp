#include "update/unitHalvexPackageInstaller.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/data/unitDatabaseAuthorizer.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/ArchiveExtract.h"
#include "platform/HalvexPaths.h"
#include "platform/Process.h"
#include "update/unitHalvexStagedInstall.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace paths = halvex::platform::paths;

// A verified package from the update service may unpack to more than the archive routines' default cap.
const qint64 kMaxExtractedBytes = 4LL * 1024 * 1024 * 1024;

// The bytes the package takes once unpacked; the file's own size when it is no archive that reads.
qint64 unpackedSize(const QString &FileName, const PackageVersion &Version)
{
    const qint64 fileSize = QFileInfo(FileName).size();
    std::optional<halvex::platform::archives::Format> format;
    if (Version.compressMode == QLatin1String("ZIP"))
        format = halvex::platform::archives::Format::Zip;
    else if (Version.compressMode == QLatin1String("RAR"))
        format = halvex::platform::archives::Format::Rar;
    if (!format)
        return fileSize;
    try {
        return std::max<qint64>(fileSize, halvex::platform::archives::archiveUnpackedBytes(
                                              QFile::encodeName(FileName).toStdString(), *format));
    } catch (const halvex::platform::archives::ArchiveError &) {
        return fileSize;
    }
}

bool canExecute(const std::string &path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// Why a command did not run: the start of its log line, and the same in the user's words.
struct TCommandCause
{
    QString Log;
    QString User;
};

// A Windows program ("MZ" header) is not a program of this system, whatever its mode says.
bool isWindowsProgram(const std::string &Path)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(Path)));
    return file.open(QIODevice::ReadOnly) && file.read(2) == "MZ";
}

TCommandCause windowsProgramCause()
{
    return {QStringLiteral("升级包命令是Windows程序，不是本系统的程序，未执行："),
            QStringLiteral("它是Windows程序，不能在本系统上运行")};
}

// Why the program a command names (Word, its first word) is not found inside Bin. The name may be
// the system's data's ("setup.exe" for "setup").
TCommandCause unresolvedCause(const std::string &Word, const std::string &Bin)
{
    const std::optional<std::string> path = paths::normaliseForeignPath(Word, Bin);
    if (Word.find('"') != std::string::npos || !path || !paths::isInside(*path, Bin))
        return {QStringLiteral("升级包命令不在程序目录中，未执行："), QStringLiteral("它不在程序目录中")};
    const fs::path named(*path);
    for (const fs::path &file :
         {named, named.parent_path() / paths::nativeProgramName(named.filename().string())}) {
        std::error_code ec;
        if (!fs::exists(file, ec))
            continue;
        if (fs::is_regular_file(file, ec) && isWindowsProgram(file.string()))
            return windowsProgramCause();
        if (fs::is_regular_file(file, ec) && !canExecute(file.string()))
            return {QStringLiteral("升级包命令的程序没有执行权限，未执行："),
                    QStringLiteral("程序没有执行权限")};
        return {QStringLiteral("升级包命令不是可执行的程序，未执行："), QStringLiteral("它不是可执行的程序")};
    }
    return {QStringLiteral("升级包命令的程序不存在，未执行："), QStringLiteral("程序不存在")};
}

// The interpreter a "#!" script names when it cannot be run; empty for any other program. A line
// ending in CR (a script saved with Windows line ends) names the interpreter with the CR, which the
// system looks for and does not find.
QByteArray missingInterpreter(const QString &Program)
{
    QFile file(Program);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray line = file.readLine(4096);
    if (!line.startsWith("#!"))
        return QByteArray();
    line = line.mid(2);
    if (line.endsWith('\n'))
        line.chop(1);
    qsizetype start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    qsizetype end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    const QByteArray interpreter = line.mid(start, end - start);
    std::error_code ec;
    return canExecute(interpreter.toStdString()) && fs::is_regular_file(interpreter.toStdString(), ec)
               ? QByteArray()
               : interpreter;
}

TCommandCause interpreterCause(QByteArray Interpreter)
{
    if (Interpreter.endsWith('\r')) {
        Interpreter.chop(1);
        const QString shown = QFile::decodeName(Interpreter);
        return {
            QStringLiteral("升级包命令的解释程序不存在（%1\\r：第一行以回车符结尾），未执行：").arg(shown),
            QStringLiteral("它的解释程序“%1”后带有回车符（脚本是Windows格式的换行），这样的解释程序不存在")
                .arg(shown)};
    }
    const QString shown = QFile::decodeName(Interpreter);
    return {QStringLiteral("升级包命令的解释程序不存在（%1），未执行：").arg(shown),
            QStringLiteral("它的解释程序“%1”不存在").arg(shown)};
}

// Starts a resolved command in its folder; why it did not start, or nothing.
std::optional<TCommandCause> startCommand(const std::vector<std::string> &Argv,
                                          const std::vector<std::string> &Words)
{
    const QString program = QFile::decodeName(QByteArray::fromStdString(Argv[0]));
    if (isWindowsProgram(Argv[0]))
        return windowsProgramCause();
    if (const QByteArray interpreter = missingInterpreter(program); !interpreter.isEmpty())
        return interpreterCause(interpreter);
    QStringList args{program};
    for (size_t i = 1; i < Words.size(); ++i)
        args << QFile::decodeName(QByteArray::fromStdString(Words[i]));
    if (LaunchProgram(args, QFileInfo(program).absolutePath()))
        return std::nullopt;
    return TCommandCause{QStringLiteral("升级包命令无法启动："), QStringLiteral("系统无法启动它")};
}

} // namespace

THalvexPackageInstaller::THalvexPackageInstaller(TVariantSource Variant) : FVariant(std::move(Variant)) {}

void THalvexPackageInstaller::takeScript(const QString &Packaged, const QString &RunAs, bool Keep) const
{
    if (!QFileInfo::exists(Packaged))
        return;
    QFile::remove(RunAs);
    if (Keep ? !QFile::rename(Packaged, RunAs) : !QFile::remove(Packaged))
        throw EHalvexError(QStringLiteral("无法移动文件：") + Packaged);
}

bool THalvexPackageInstaller::RecoverInterruptedInstall()
{
    if (UpdateRootPath().isEmpty())
        return false;
    // An install under way (here or in another process) is no interrupted one: it is left alone.
    const THalvexInstallLock held(UpdateFolder(), false);
    if (!held.Held())
        return false;
    return THalvexStagedInstall(UpdateFolder()).Recover();
}

void THalvexPackageInstaller::UnCompress(const QString &Source, const QString &Staging,
                                         const PackageVersion &Version) const
{
    // Exact comparisons: "zip" is a plain file.
    if (Version.compressMode == QLatin1String("ZIP"))
        UnCompressByZip(Source, Staging, kMaxExtractedBytes);
    else if (Version.compressMode == QLatin1String("RAR"))
        UnCompressByRAR(Source, Staging, kMaxExtractedBytes);
    else if (!QFile::copy(Source, Staging + Version.fileName) ||
             !QFile::setPermissions(Staging + Version.fileName,
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther))
        throw EHalvexError(QStringLiteral("无法复制文件：") + Source);
}

void THalvexPackageInstaller::refuseDataFiles(const QString &Staging, const QString &Dest) const
{
    const QString root = UpdateRootPath();
    const QString refused[] = {root + LayoutName(paths::kDatabaseFile),
                               root + LayoutName(paths::kDeploymentFile)};
    QDirIterator files(Staging, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString target = QDir::cleanPath(Dest + files.next().mid(Staging.size()));
        for (const QString &name : refused)
            if (target == name)
                throw EHalvexError(QStringLiteral("升级包不能替换本地数据文件：") + name);
    }
}

TPackageInstallResult THalvexPackageInstaller::Install(const PackageVersion &Version, const QString &FileName,
                                                       TInstallKind Kind, const QString &dest,
                                                       THalvexPackageFailures *Failures)
{
    const auto failed = [&Version, Failures](TPackageFailure Cause) {
        if (Failures)
            Failures->append(THalvexPackageFailure::Of(Version, Cause));
        return TPackageInstallResult::Failed;
    };
    if (UpdateRootPath().isEmpty() || dest.isEmpty() || !IsSafeFileName(Version.packageName) ||
        !IsSafeFileName(Version.fileName)) {
        LogError(QStringLiteral("升级包的名称或目录不合法：") + Version.packageName);
        return failed(TPackageFailure::BadPath);
    }
    if (!PackageFileMatches(Version.fileMD5, FileName)) {
        LogDigestMismatch(Version, PackageFileDigest(FileName));
        return failed(TPackageFailure::FileChanged);
    }
    const QString script = UpdateFolder() + Version.packageName + QStringLiteral("_dbupdate.sql");
    const QString folderScript =
        UpdateFolder() + Version.packageName + QStringLiteral("_update_dbupdate.sql");
    const std::vector<TPackageScriptStep> order = FVariant().ScriptOrder();
    const bool runsFolderScript =
        Kind == TInstallKind::Full &&
        std::find(order.begin(), order.end(), TPackageScriptStep::FolderDBUpdateScript) != order.end();
    // Held to the end, scripts and commands included: one install at a time, and no recovery of
    // another process touches this one.
    std::scoped_lock lock(FInstallLock);
    const THalvexInstallLock held(UpdateFolder(), true);
    if (!held.Held()) {
        LogError(QStringLiteral("升级包安装失败：") + Version.packageName +
                 QStringLiteral("：无法取得安装锁"));
        return failed(TPackageFailure::InstallFailed);
    }
    {
        THalvexStagedInstall staged(UpdateFolder());
        staged.Recover();
        staged.OnStep = OnInstallStep;
        staged.ProgramFolder = UpdateRootPath() + LayoutName(paths::kBinDir);
        QString staging;
        // What a failure of the step under way tells the user (a full disk aside).
        TPackageFailure cause = TPackageFailure::InstallFailed;
        try {
            staging = staged.NewStagingFolder();
            if (Version.compressMode == QLatin1String("ZIP") || Version.compressMode == QLatin1String("RAR"))
                cause = TPackageFailure::Archive;
            UnCompress(FileName, staging, Version);
            cause = TPackageFailure::InstallFailed;
            // The package's database script is run, not placed; the loader's pass leaves it for the
            // full install, which extracts it again.
            takeScript(staging + LayoutName(paths::kRootDbUpdateScript), script, Kind == TInstallKind::Full);
            // The loader's revision also runs the package's "update/dbupdate.sql"; elsewhere it is a
            // file of the package like any other.
            if (runsFolderScript)
                takeScript(staging + LayoutName(paths::kDbUpdateScript), folderScript, true);
            refuseDataFiles(staging, dest);
            staged.Place(staging, dest);
        } catch (const std::exception &e) {
            // The extraction takes back what it wrote: the disk is asked whether it has room for
            // the whole package.
            if (FolderLowOnSpace(UpdateFolder(), unpackedSize(FileName, Version)))
                cause = TPackageFailure::NoSpaceToInstall;
            if (!staging.isEmpty())
                QDir(staging).removeRecursively();
            QFile::remove(script);
            QFile::remove(folderScript);
            const auto *halvex = dynamic_cast<const EHalvexError *>(&e);
            LogError(QStringLiteral("升级包安装失败：") + Version.packageName + QStringLiteral("：") +
                     (halvex ? halvex->Message() : QString::fromLocal8Bit(e.what())));
            return failed(cause);
        }
    }
    if (Kind == TInstallKind::FilesOnly)
        return TPackageInstallResult::Installed;
    QFile::remove(FileName);

    return runScripts(Version, order, script, folderScript, Failures)
               ? TPackageInstallResult::Installed
               : TPackageInstallResult::InstalledScriptFailed;
}

bool THalvexPackageInstaller::runScripts(const PackageVersion &Version,
                                         const std::vector<TPackageScriptStep> &Order, const QString &Script,
                                         const QString &FolderScript, THalvexPackageFailures *Failures)
{
    bool scriptsOk = true;
    bool commandsOk = true;
    QStringList notRun;
    for (TPackageScriptStep step : Order) {
        switch (step) {
        case TPackageScriptStep::FolderDBUpdateScript:
            scriptsOk &= ExecuteDBUpdateScript(FolderScript);
            break;
        case TPackageScriptStep::DBUpdateScript:
            scriptsOk &= ExecuteDBUpdateScript(Script);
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
            commandsOk = ExecuteShellCommands(Version.shellCommand, &notRun);
            break;
        }
    }
    if (Failures) {
        if (!scriptsOk)
            Failures->append(THalvexPackageFailure::Of(Version, TPackageFailure::Script));
        for (const QString &line : notRun)
            Failures->append(THalvexPackageFailure::Of(Version, TPackageFailure::Command, line));
    }
    return scriptsOk && commandsOk;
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
    // The script came from the update server: it may not touch the key, the cipher or other files.
    // Nor run for ever: a statement past the time limit is interrupted and the script rolled back.
    std::optional<halvex::db::UpdateScriptAuthorizer> guard;
    if (HalvexDM && QFileInfo::exists(script))
        guard.emplace(HalvexDM->Connection(), ScriptTimeLimit);
    const bool ran = HalvexMiscHelper->ExecuteDBScriptFile(script) != TDBScriptUpdateResult::Failed;
    if (guard && guard->TimedOut())
        LogError(
            QStringLiteral("数据库升级脚本运行超过 %1 秒，已停止：").arg(ScriptTimeLimit.count() / 1000.0) +
            script);
    return ran;
}

bool THalvexPackageInstaller::ExecuteShellCommands(const QString &Commands, QStringList *NotRun)
{
    if (Commands.isEmpty())
        return true;
    const std::string bin = QFile::encodeName(UpdateRootPath()).toStdString() + std::string(paths::kBinDir);
    bool all = true;
    for (const QString &command : SplitString(Commands, QStringLiteral(","))) {
        // "setup.exe /S": the first word (quoted when it holds blanks) is the program, the rest
        // its arguments, passed as a vector.
        const std::vector<std::string> words =
            halvex::platform::splitCommandLine(QFile::encodeName(command.trimmed()).toStdString());
        const std::vector<std::string> argv =
            words.empty()
                ? words
                : ResolveProgramInFolder(QFile::decodeName(QByteArray::fromStdString(words[0])), bin);
        std::optional<TCommandCause> cause;
        if (words.empty())
            cause = TCommandCause{QStringLiteral("升级包命令为空，未执行："), QStringLiteral("命令为空")};
        else if (argv.empty())
            cause = unresolvedCause(words[0], bin);
        else
            cause = startCommand(argv, words);
        if (!cause)
            continue;
        LogError(cause->Log + command);
        if (NotRun)
            NotRun->append(QStringLiteral("命令“%1”没有执行：%2").arg(command.trimmed(), cause->User));
        all = false;
    }
    return all;
}
