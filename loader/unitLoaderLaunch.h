#pragma once

#include <QString>
#include <QStringList>

// Starting the main program from the loader: its arguments, where it lies, and stopping the
// running one first on "RESET".
namespace halvex::loader {

struct TLaunchPlan
{
    bool Reset = false;    // stop the running main program, start it without arguments
    QStringList Arguments; // each trimmed, passed as separate arguments
};

// Arguments are the loader's own (without the program name).
TLaunchPlan LaunchPlanOf(const QStringList &Arguments);

// "<root>bin/<name>" for the configured main program (a name the system's data writes, "x.exe",
// is this system's "x"); empty when the name is no plain file name, so the configuration can
// never start a program outside the root's "bin/".
QString MainProgramFile(const QString &RootPath, const QString &AppName);

// The single-instance lock file the main program holds while it runs (its PID on the first line).
QString MainProgramLockFile();

// Stops every running process of this user whose executable is ProgramFile, found under /proc.
// Returns once they have ended (bounded); false when one could not be stopped. Nothing running is
// success.
bool KillProcessByName(const QString &ProgramFile);

// Stops the main program ProgramFile: first the process whose PID its lock file names, then
// KillProcessByName. The same answer.
bool KillMainProgram(const QString &ProgramFile);

// Starts the main program detached in its folder; RESET stops the running one first. False when
// the name is refused, the main program could not hold its single-instance channel (no private
// runtime folder, a lock file that cannot be made) or could not be started; Cause then says why for
// the user, Detail in English for standard error and the log.
bool LaunchMainProgram(const QString &RootPath, const QString &AppName, const QStringList &Arguments,
                       QString *Cause = nullptr, QString *Detail = nullptr);

} // namespace halvex::loader
