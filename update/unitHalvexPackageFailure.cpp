/*
 * Maps each package failure cause to a stable key, a group and a user text through the single
 * kCauses table, and builds the texts shown to the user from it. rowOf finds a cause's row by
 * linear search. PackageFailureFromKey searches the same table by key. A row's group picks the
 * heading under which PackageFailuresText lists the failure, and InstallOutcomeText puts its
 * outcome sentence in front of that text.
 */
#include "update/unitHalvexPackageFailure.h"

#include "update/unitHalvexUpdateType.h"

#include <QStringList>

namespace {

// What became of the package, in the order the texts tell them.
enum class TFailureGroup
{
    NotSaved,
    NotInstalled,
    Script,
    Command
};

// Key is what PackageFailureKey writes and PackageFailureFromKey reads back, so keys must stay
// unique and unchanged. Text is UTF-8 and is decoded with fromUtf8.
struct TCauseRow
{
    TPackageFailure Cause;
    const char *Key;
    TFailureGroup Group;
    const char *Text;
};

// Each of the fourteen causes has exactly one row here. The group of a row, not its position,
// decides where its lines are shown.
const TCauseRow kCauses[] = {
    {TPackageFailure::BadName, "bad-name", TFailureGroup::NotSaved, "升级包名称不合法，没有下载"},
    {TPackageFailure::Download, "download", TFailureGroup::NotSaved, "从升级服务器下载失败，没有保存"},
    {TPackageFailure::TimedOut, "timed-out", TFailureGroup::NotSaved,
     "网络连接超时（长时间没有收到数据），没有保存"},
    {TPackageFailure::Empty, "empty", TFailureGroup::NotSaved, "升级服务器给出的升级包内容为空，没有保存"},
    {TPackageFailure::Checksum, "checksum", TFailureGroup::NotSaved,
     "升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存"},
    {TPackageFailure::NoSpaceToSave, "no-space-to-save", TFailureGroup::NotSaved,
     "本机磁盘空间不足，没有保存"},
    {TPackageFailure::SaveFailed, "save-failed", TFailureGroup::NotSaved, "升级包无法保存到本机"},
    {TPackageFailure::FileChanged, "file-changed", TFailureGroup::NotInstalled,
     "已下载的升级包校验失败（与升级服务器公布的不一致），没有安装"},
    {TPackageFailure::Archive, "archive", TFailureGroup::NotInstalled,
     "升级包无法解压（文件已损坏或不是可以识别的压缩格式），没有安装"},
    {TPackageFailure::NoSpaceToInstall, "no-space-to-install", TFailureGroup::NotInstalled,
     "本机磁盘空间不足，没有安装"},
    {TPackageFailure::BadPath, "bad-path", TFailureGroup::NotInstalled,
     "升级包的名称或安装目录不合法，没有安装"},
    {TPackageFailure::InstallFailed, "install-failed", TFailureGroup::NotInstalled, "升级包没有安装成功"},
    {TPackageFailure::Script, "script", TFailureGroup::Script,
     "数据库升级脚本执行出错，数据库没有改动，请与系统管理员联系"},
    {TPackageFailure::Command, "command", TFailureGroup::Command, "命令没有执行"},
};

// The order of these entries is the order of the sections in PackageFailuresText.
const struct
{
    TFailureGroup Group;
    const char *Heading;
} kHeadings[] = {
    {TFailureGroup::NotSaved, "以下升级包没有下载成功，下次检查更新时将重新下载："},
    {TFailureGroup::NotInstalled, "以下升级包没有安装成功，将在下次启动时再次安装："},
    {TFailureGroup::Script, "以下升级包的数据库升级脚本没有执行成功："},
    {TFailureGroup::Command, "以下升级包的命令没有执行："},
};

const TCauseRow &rowOf(TPackageFailure Cause)
{
    for (const TCauseRow &row : kCauses)
        if (row.Cause == Cause)
            return row;
    // Index 1 is the Download row, so reordering the table changes this fallback.
    return kCauses[1]; // every cause has its row; a download error is the plainest
}

} // namespace

QString PackageVersionLabel(const PackageVersion &Version)
{
    const QString name = Version.displayName.isEmpty() ? Version.packageName : Version.displayName;
    // With displayName empty, packageName "core" and versionNo "2.1", the label is "core（版本:
    // 2.1）"; with versionNo empty it is just "core".
    return Version.versionNo.isEmpty() ? name : QStringLiteral("%1（版本: %2）").arg(name, Version.versionNo);
}

THalvexPackageFailure THalvexPackageFailure::Of(const PackageVersion &Version, TPackageFailure Cause,
                                                const QString &Detail)
{
    return {Version.packageName, PackageVersionLabel(Version), Cause, Detail};
}

QString THalvexPackageFailure::Line() const
{
    // A non-empty Detail replaces the table text entirely, as the Command lines do with their own
    // reason.
    return Label + QStringLiteral("：") + (Detail.isEmpty() ? PackageFailureText(Cause) : Detail);
}

QString PackageFailureText(TPackageFailure Cause)
{
    return QString::fromUtf8(rowOf(Cause).Text);
}

QString PackageFailureKey(TPackageFailure Cause)
{
    return QString::fromLatin1(rowOf(Cause).Key);
}

// When no key matches, Cause is left untouched and false is returned.
bool PackageFailureFromKey(const QString &Key, TPackageFailure &Cause)
{
    for (const TCauseRow &row : kCauses)
        if (Key == QLatin1String(row.Key)) {
            Cause = row.Cause;
            return true;
        }
    return false;
}

bool PackageNotSaved(TPackageFailure Cause)
{
    // True for the first seven causes, BadName through SaveFailed.
    return rowOf(Cause).Group == TFailureGroup::NotSaved;
}

QString PackageFailuresText(const THalvexPackageFailures &Failures)
{
    QStringList parts;
    // Headings form the outer loop, so failures are regrouped by section while each section keeps
    // the input order. For example, a Script failure listed before a Download failure still
    // appears after it.
    for (const auto &[group, heading] : kHeadings) {
        QStringList lines;
        for (const THalvexPackageFailure &f : Failures)
            if (rowOf(f.Cause).Group == group)
                lines << f.Line();
        if (!lines.isEmpty())
            parts << QString::fromUtf8(heading) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    // Sections are joined by a single newline, with no blank line between them.
    return parts.join(QLatin1Char('\n'));
}

QString DownloadFailuresText(const THalvexPackageFailures &Failures)
{
    QStringList lines;
    for (const THalvexPackageFailure &f : Failures)
        lines << f.Line();
    // No grouping or headings here: every line follows the prefix, separated by "；".
    return QStringLiteral("下载升级包文件出错：") + lines.join(QStringLiteral("；"));
}

QString InstallOutcomeText(int Installed, const THalvexPackageFailures &Failures)
{
    // With no failures and nothing installed, the result is an empty string.
    if (Failures.isEmpty())
        return Installed > 0 ? QStringLiteral("系统已经升级到最新版本。") : QString();
    return (Installed > 0 ? QStringLiteral("系统已经升级，但") : QStringLiteral("系统没有升级，")) +
           PackageFailuresText(Failures);
}
