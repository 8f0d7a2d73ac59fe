#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

// Process utilities: the running program and library, child processes started with an
// argument vector (never through a shell), and lookups of running programs under /proc.
namespace halvex::platform {

// The file of the running program (/proc/self/exe); empty when it cannot be read.
std::string currentExecutablePath();
// The file of the program or shared library that holds the code at address.
std::string modulePathOf(const void *address);

// Splits a command line the way Windows programs split theirs: blanks separate arguments,
// double quotes group, 2n backslashes before a quote give n backslashes, 2n+1 give n and a
// literal quote; other backslashes are kept as they are.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Finds the program a command line names and returns its argument vector with argv[0] the
// program's path: tokens are joined while the joined text names no file (an unquoted path
// with blanks, as Windows tries), "\" becomes "/", and a name the system's data writes
// ("x.exe") is tried as this system names it ("x"). A name without "/" is looked for in
// searchFolder first, then on PATH. Empty when nothing is found.
std::vector<std::string> resolveCommandLine(std::string_view commandLine, const std::string &searchFolder);

struct SpawnResult
{
    pid_t pid = -1; // -1 when the program could not be started
    int error = 0;  // errno of the failure
};

// Starts argv[0] (a path) with the arguments, in workDir when it is not empty, with the
// standard streams of this process and no other descriptors. A detached child runs in its
// own session and is no child of ours (nothing to reap; it outlives us). Exec failures are
// reported, not hidden in the child.
SpawnResult spawnProcess(const std::vector<std::string> &argv, const std::string &workDir, bool detached);

// Waits for a child of ours started without detaching; its exit code, 128 + the signal when
// a signal ended it, -1 when it cannot be waited for.
int waitForExit(pid_t pid);

bool processAlive(pid_t pid);
// The executable of a running process, without the " (deleted)" that Linux adds once the
// file was replaced; empty when it cannot be read (another user's process, no such process).
std::string processExecutable(pid_t pid);
// The real user id of a process; -1 when unknown.
long processUserId(pid_t pid);
// Processes of the given user whose executable is exactly path (this process excluded).
std::vector<pid_t> findProcessesByExecutable(const std::string &path, uid_t uid);
// Processes of the given user whose executable lies directly in folder (ending in "/") under name in
// any ASCII letter case, as Windows program names match; each with its executable.
std::vector<std::pair<pid_t, std::string>> findProcessesByProgramName(const std::string &folder,
                                                                      const std::string &name, uid_t uid);

// Asks a process to quit in the program's own way (the local channel); true when the
// request was delivered. Installed by the layer that owns that channel.
using QuitRequester = std::function<bool(pid_t pid)>;
void setQuitRequester(QuitRequester requester);

struct StopTimeouts
{
    std::chrono::milliseconds afterQuitRequest{3000};
    std::chrono::milliseconds afterTerm{3000};
    std::chrono::milliseconds afterKill{2000};
};

// Stops a process of ours or of our user: the quit request when one is installed, then
// SIGTERM, then SIGKILL, each followed by a bounded wait for the end. True when it ended.
// Only a process whose executable is expectedExecutable (when not empty) is touched, and it is
// checked again through a pid descriptor, so a reused pid is never signalled.
bool stopProcess(pid_t pid, const std::string &expectedExecutable, const StopTimeouts &timeouts = {});

// Waits (bounded) until the process has ended; true when it did.
bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout);

} // namespace halvex::platform
