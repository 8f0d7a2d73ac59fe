#pragma once

// Why a package was not saved or not wholly installed, in the user's words: one table of causes and
// their texts, and the texts built from it for the status window, the loader's note and box, and
// the next login window.

#include "update/HalvexUpdateExport.h"

#include <QList>
#include <QString>

class PackageVersion;

enum class TPackageFailure
{
    // Not saved: the next check announces it again.
    BadName,
    Download,
    TimedOut, // no data for the network's time limit
    Empty,
    Checksum,
    NoSpaceToSave,
    SaveFailed,
    // Not installed: the next start installs it again.
    FileChanged, // the saved file no longer matches its digest
    Archive,
    NoSpaceToInstall,
    BadPath,
    InstallFailed,
    // Installed, but not wholly: never run again.
    Script,
    Command // Detail names the command and why it did not run
};

// A package as the user knows it: its display name (else its name) and its version number.
HALVEX_UPDATE_EXPORT QString PackageVersionLabel(const PackageVersion &Version);

struct HALVEX_UPDATE_EXPORT THalvexPackageFailure
{
    QString Name;  // packageName
    QString Label; // PackageVersionLabel
    TPackageFailure Cause = TPackageFailure::Download;
    QString Detail;

    static THalvexPackageFailure Of(const PackageVersion &Version, TPackageFailure Cause,
                                    const QString &Detail = QString());
    // "<label>：<the cause's text, or Detail>".
    QString Line() const;
    bool operator==(const THalvexPackageFailure &) const = default;
};

using THalvexPackageFailures = QList<THalvexPackageFailure>;

// The cause's text ("升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存").
HALVEX_UPDATE_EXPORT QString PackageFailureText(TPackageFailure Cause);
// A stable name of the cause for files ("checksum"), and back; false for an unknown name.
HALVEX_UPDATE_EXPORT QString PackageFailureKey(TPackageFailure Cause);
HALVEX_UPDATE_EXPORT bool PackageFailureFromKey(const QString &Key, TPackageFailure &Cause);
// True for the causes of a package that was not saved.
HALVEX_UPDATE_EXPORT bool PackageNotSaved(TPackageFailure Cause);

// The lines under their headings, those not saved first, then those not installed, failed scripts and
// commands that did not run; empty when there are none.
HALVEX_UPDATE_EXPORT QString PackageFailuresText(const THalvexPackageFailures &Failures);
// "下载升级包文件出错：" with each package and its cause, for the status window's line.
HALVEX_UPDATE_EXPORT QString DownloadFailuresText(const THalvexPackageFailures &Failures);
// What an install tells the user and the next login window: "系统已经升级到最新版本。" only when
// nothing failed; "系统已经升级，但" and the failures when Installed packages went in; the
// failures after "系统没有升级，" when none did.
HALVEX_UPDATE_EXPORT QString InstallOutcomeText(int Installed, const THalvexPackageFailures &Failures);
