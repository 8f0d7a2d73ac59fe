#pragma once

#include "HalvexCoreExport.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The one replaceable launcher: every program the system starts for the user, every web address
// it opens in the desktop's browser and every document it hands to the desktop's opener goes
// through it (no other code spawns programs for the user or calls QDesktopServices). Hosts keep
// the desktop launcher; tests install a recording fake (tests/support/RecordingLauncher.h).
// Main thread only.
class HALVEX_CORE_EXPORT IHalvexLauncher
{
public:
    virtual ~IHalvexLauncher();
    // Starts Argv[0] (an absolute path, never looked up on PATH) with the other arguments, in
    // WorkDir when it is not empty, as a detached process. False when it could not be started.
    virtual bool StartProgram(const QStringList &Argv, const QString &WorkDir) = 0;
    // Opens an http or https address in the desktop's browser.
    virtual bool OpenUrl(const QString &Url) = 0;
    // Opens a local file the user chose with the desktop's opener.
    virtual bool OpenDocument(const QString &FileName) = 0;
};

// Starts programs with the platform's spawn (argument vector, own session) and opens addresses
// and documents with QDesktopServices.
class HALVEX_CORE_EXPORT THalvexDesktopLauncher : public IHalvexLauncher
{
public:
    bool StartProgram(const QStringList &Argv, const QString &WorkDir) override;
    bool OpenUrl(const QString &Url) override;
    bool OpenDocument(const QString &FileName) override;
};

// The current launcher; the desktop one until another is set.
HALVEX_CORE_EXPORT IHalvexLauncher &Launcher();
// Replaces the current launcher (not owned; the caller keeps it alive while it is set) and returns
// the previous one, so that a caller can put it back. Null restores the desktop launcher.
HALVEX_CORE_EXPORT IHalvexLauncher *SetLauncher(IHalvexLauncher *launcher);

// True for an absolute http or https address with a host: the only addresses the system opens.
HALVEX_CORE_EXPORT bool isHttpUrl(const QString &Url);
// The trimmed text as a web address: "http://" put in front when it names no scheme, so that a
// bare host name ("www.example.com") opens as the site it names.
HALVEX_CORE_EXPORT QString WebAddressOf(const QString &Text);
// The web address a user's link names: an http or https address, or a bare host name from "www."
// (as http); empty when it names none.
HALVEX_CORE_EXPORT QString UserLinkWebAddress(const QString &URL);

// The checked ways in: each refuses what the rules forbid (logged, false) and hands the rest to
// the current launcher. A program must be given by an absolute path; an address must pass
// isHttpUrl; a document must be an existing file. An address no browser opened (none on the
// machine) is told to the user in one warning box.
// The program that text from outside (a server reply, a catalogue row) names, resolved inside
// Folder only (a path relative to it, or an absolute one inside it; "x.exe" finds "x"), never on
// PATH: the argument vector of that one path, empty when refused. The whole text is one name.
HALVEX_CORE_EXPORT std::vector<std::string> ResolveProgramInFolder(const QString &Text,
                                                                   const std::string &Folder);
HALVEX_CORE_EXPORT bool LaunchProgram(const QStringList &Argv, const QString &WorkDir = QString());
HALVEX_CORE_EXPORT bool LaunchUrl(const QString &Url);
HALVEX_CORE_EXPORT bool LaunchDocument(const QString &FileName);
