#pragma once

// Moves the files of a prepared staging folder into their target folder so that no mix of old and
// new files can remain: every replaced file goes to a backup folder first, and a journal in the
// update folder records the install before anything moves. An install that stops part way (an
// error, a killed process, a power cut) is rolled back at once or, after a crash, by Recover() at
// the next start of the engine or the loader. Files are replaced by rename, never overwritten in
// place, so a running program keeps the file it has open. Only a journal this installation signed is
// obeyed, and only inside the root, never through a link.

#include "update/HalvexUpdateExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

class HALVEX_UPDATE_EXPORT THalvexStagedInstall
{
public:
    // UpdateDir: the root's update folder, where the journal, staging and backup folders live;
    // it must be on the same file system as the targets (they lie inside the root).
    explicit THalvexStagedInstall(const QString &UpdateDir);

    // A new empty staging folder under the update folder. Raises EHalvexError when it cannot be made.
    QString NewStagingFolder() const;
    // Moves every file below Staging to the same relative path below Dest (created as needed).
    // On a failure every file is put back as it was and EHalvexError is raised. The staging
    // folder is removed in every case.
    void Place(const QString &Staging, const QString &Dest) const;
    // Rolls back an install the journal shows as interrupted while files were moving, or finishes
    // the clean-up of one whose files were all placed; removes staging folders left behind. True
    // when there was a journal. Not to be called while another Place runs on the same folder.
    bool Recover() const;
    QString JournalFile() const;

    // Called before each step of Place with the step's number (counting from 0), so tests can stop
    // an install at every point.
    std::function<void(int Step)> OnStep;
    // The folder programs run from (with "/"): a file placed below it that is a program (an ELF
    // image or a "#!" script) can be executed by whoever can read it, whatever bits its package
    // gave it. Empty: none.
    QString ProgramFolder;
    // Signs the journal Place writes and is checked before Recover obeys one: the loaded deployment's
    // InstallJournalKey. Empty (no deployment loaded): Place fails and Recover obeys no journal.
    QByteArray JournalKey;

private:
    QString FUpdateDir;
};

// "<update>/install.lock": one install at a time across processes. An install waits for it and
// holds it for its whole run; a recovery only tries it and leaves the files alone while another
// process holds it or waits for it. The file is removed by its last holder.
//
// While an install waits it holds the update folder's own lock, which a try must take first: so a
// waiting install only waits for the present holder, and recoveries that follow each other closely
// cannot keep taking the lock from under it.
class HALVEX_UPDATE_EXPORT THalvexInstallLock
{
public:
    // How long an install waits by default: another install holds the lock to its end, scripts included.
    static constexpr std::chrono::milliseconds kDefaultWait = std::chrono::minutes(10);

    // Wait: wait up to WaitLimit, sleeping until the holder leaves; else only try.
    THalvexInstallLock(const QString &UpdateDir, bool Wait,
                       std::chrono::milliseconds WaitLimit = kDefaultWait);
    ~THalvexInstallLock();
    THalvexInstallLock(const THalvexInstallLock &) = delete;
    THalvexInstallLock &operator=(const THalvexInstallLock &) = delete;
    bool Held() const { return FFd >= 0; }

private:
    std::string FPath;
    int FFd = -1;
};
