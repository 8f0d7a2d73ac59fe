/*
 * Process helpers built on Linux interfaces: /proc links and files give a process's executable,
 * real user id and run state, and command lines are split Windows-style and resolved by joining
 * tokens and searching a folder, then PATH. spawnProcess forks and execs, and the child reports a
 * grandchild pid or a start errno over a close-on-exec pipe, so the parent sees exec failures.
 * stopProcess escalates from an installed quit requester to SIGTERM and SIGKILL. It addresses the
 * process through a pid descriptor when the kernel offers one and waits by polling that descriptor
 * or /proc.
 */
#include "platform/Process.h"

#include "platform/HalvexPaths.h"
#include "platform/HookHolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <link.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace halvex::platform {

namespace {

// Linux appends this to a /proc exe link once the file is removed or replaced; both exe readers
// strip it.
constexpr std::string_view kDeletedSuffix = " (deleted)";

// readlink without a fixed limit: grows the buffer until the link fits.
std::string readLink(const std::string &link)
{
    // readlink neither terminates nor reports truncation, so only a result shorter than the buffer
    // is known to be complete; a 4096-byte result in a 4096-byte buffer retries with 8192.
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// A directory with its execute bit passes access() but fails S_ISREG, so only regular files count.
bool isExecutableFile(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string absoluteFromCwd(const std::string &path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? paths::withTrailingSlash(cwd.get()) + path : path;
}

std::string findProgram(std::string name, const std::string &searchFolder)
{
    for (char &c : name) {
        if (c == '\\')
            c = '/';
    }
    // Backslashes were already turned into slashes; the name is tried as given, then its native
    // form, but only when paths::nativeProgramName returns something different.
    std::vector<std::string> variants{name};
    if (std::string native = paths::nativeProgramName(name); native != name)
        variants.push_back(native);
    for (const std::string &v : variants) {
        if (v.empty())
            continue;
        // A name holding a slash is a path and is never searched; a relative one is taken from the
        // current directory.
        if (v.find('/') != std::string::npos) {
            const std::string full = absoluteFromCwd(v);
            if (isExecutableFile(full))
                return paths::lexicallyNormal(full);
            continue;
        }
        if (!searchFolder.empty() && isExecutableFile(paths::withTrailingSlash(searchFolder) + v))
            return paths::withTrailingSlash(searchFolder) + v;
        const char *pathVar = std::getenv("PATH");
        std::string_view rest = pathVar ? pathVar : "";
        // Each colon-separated PATH entry is tried in order; empty and relative entries are
        // skipped, so "." on PATH never finds a program.
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string dir(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (!dir.empty() && dir.front() == '/' && isExecutableFile(paths::withTrailingSlash(dir) + v))
                return paths::withTrailingSlash(dir) + v;
        }
    }
    return {};
}

// quoted is set by any double quote in the token, so "" alone yields an empty token that still
// counts as an argument.
struct Token
{
    std::string text;
    bool quoted = false;
};

// One pass: blanks and tabs end a token only outside quotes, and quotes toggle quoting without
// being copied. Backslash runs are counted first: before a quote, 4 give 2 and the quote then
// toggles, while 3 give 1 plus a literal quote; elsewhere every backslash is kept.
std::vector<Token> tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        Token t;
        bool inQuotes = false;
        while (i < n && (inQuotes || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    t.text.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        t.text += '"';
                        ++i;
                    }
                } else {
                    t.text.append(slashes, '\\');
                }
                continue;
            }
            // Quotes open and close mid-token, so a"b c"d is one argument, ab cd.
            if (line[i] == '"') {
                t.quoted = true;
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            t.text += line[i++];
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// pidfd_open and pidfd_send_signal through syscall(): older C libraries lack the wrappers.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Returns -1 with errno set on failure, including ENOSYS when the headers lack the call;
    // callers then work by pid.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int signalPidFd(int pidfd, pid_t pid, int sig)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#endif
    (void)pidfd;
    return ::kill(pid, sig);
}

bool isZombieOrGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state letter follows the last closing parenthesis and a blank, because the command name
    // inside the parentheses may itself hold blanks or parentheses; an unreadable stat file counts
    // as gone.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool waitEnd(int pidfd, pid_t pid, std::chrono::milliseconds timeout)
{
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // A pid descriptor turns readable when the process ends; the time left is recomputed
            // on each turn, so an EINTR retry does not extend the wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (rc > 0)
                return true;
            if (rc == 0)
                return false;
            if (errno != EINTR)
                break;
        }
    }
    // Without a pid descriptor: look at /proc in short steps until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checked every 10 ms; a zombie counts as ended, since it no longer runs.
    while (!isZombieOrGone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Owns a pid descriptor; get() is -1 when pidfd_open failed, and the errno from that failure is
// still set right after construction, where stopProcess reads it.
class PidFd
{
public:
    explicit PidFd(pid_t pid) : m_fd(openPidFd(pid)) {}
    ~PidFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PidFd(const PidFd &) = delete;
    PidFd &operator=(const PidFd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

HookHolder<bool(pid_t)> &quitRequester()
{
    static HookHolder<bool(pid_t)> h;
    return h;
}

// What the child side of spawnProcess reports through the status pipe.
struct ChildReport
{
    int kind; // 1: pid of the detached grandchild, 2: errno of a failed start
    int value;
};

// One 8-byte record per write, below PIPE_BUF, so records from the intermediate child and the
// grandchild never interleave.
void writeReport(int fd, int kind, int value)
{
    const ChildReport r{kind, value};
    ssize_t ignored = ::write(fd, &r, sizeof r);
    (void)ignored;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execChild(char *const *argv, const char *workDir, int reportFd)
{
    // The signal mask and handlers inherited from this process are reset, so the program starts
    // with the defaults.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);
    if (workDir && ::chdir(workDir) != 0) {
        writeReport(reportFd, 2, errno);
        ::_exit(127);
    }
    // No descriptor but the standard streams reaches the program (the report pipe closes on exec).
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // close_range here marks descriptors close-on-exec rather than closing them, so the report
        // pipe survives until exec; if it fails, descriptors are marked one by one up to the
        // open-file limit, capped at 65536.
        const long maxFd = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (maxFd > 0 && maxFd < 65536 ? maxFd : 65536); ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execv(argv[0], argv);
    // execv returns only on failure; its errno goes to the parent, and exit code 127 marks the
    // failed start.
    writeReport(reportFd, 2, errno);
    ::_exit(127);
}

} // namespace

std::string currentExecutablePath()
{
    std::string exe = readLink("/proc/self/exe");
    if (exe.ends_with(kDeletedSuffix))
        exe.resize(exe.size() - kDeletedSuffix.size());
    return exe;
}

std::string modulePathOf(const void *address)
{
    Dl_info info{};
    link_map *map = nullptr;
    // RTLD_DL_LINKMAP returns the link map of the object holding address; 0 means no loaded object
    // contains it.
    if (::dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    // The main program's link map has no name; its real file is /proc/self/exe.
    if (!map || !map->l_name || !map->l_name[0])
        return currentExecutablePath();
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(map->l_name, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string(map->l_name);
}

std::vector<std::string> splitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> args;
    for (Token &t : tokenize(commandLine))
        args.push_back(std::move(t.text));
    return args;
}

std::vector<std::string> resolveCommandLine(std::string_view commandLine, const std::string &searchFolder)
{
    std::vector<Token> tokens = tokenize(commandLine);
    if (tokens.empty())
        return {};
    // An unquoted program path with blanks: try the shortest joined prefix that names a file.
    const size_t maxJoin = tokens[0].quoted ? 1 : tokens.size();
    std::string candidate;
    // Only an unquoted first token is joined with the tokens after it, and joining stops at a
    // quoted one. For /opt/my tool/run -v the candidates are /opt/my, then /opt/my tool/run; the
    // first that is an executable wins, and the remaining tokens become its arguments.
    for (size_t k = 0; k < maxJoin; ++k) {
        if (k > 0 && tokens[k].quoted)
            break;
        candidate += (k ? " " : "") + tokens[k].text;
        if (std::string program = findProgram(candidate, searchFolder); !program.empty()) {
            std::vector<std::string> argv{program};
            for (size_t i = k + 1; i < tokens.size(); ++i)
                argv.push_back(std::move(tokens[i].text));
            return argv;
        }
    }
    return {};
}

SpawnResult spawnProcess(const std::vector<std::string> &argv, const std::string &workDir, bool detached)
{
    SpawnResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    // Everything the child needs is prepared before fork: it may not allocate afterwards.
    std::vector<char *> cargv;
    // cargv borrows the buffers of argv's strings; no copies are made.
    cargv.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    const char *dir = workDir.empty() ? nullptr : workDir.c_str();

    int fds[2];
    // Both ends are close-on-exec: a successful exec closes the child's write end, so the parent
    // reads end of file without a report, and that marks success.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        result.error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (child == 0) {
        ::close(fds[0]);
        // The child becomes a session leader and forks again; it reports the grandchild's pid and
        // exits, so the grandchild is no child of ours and is not waited for here.
        if (detached) {
            ::setsid();
            const pid_t grandchild = ::fork();
            if (grandchild < 0) {
                writeReport(fds[1], 2, errno);
                ::_exit(127);
            }
            if (grandchild > 0) {
                writeReport(fds[1], 1, grandchild);
                ::_exit(0);
            }
        }
        execChild(cargv.data(), dir, fds[1]);
    }
    ::close(fds[1]);
    // A plain start already knows its pid; a detached one learns it only from a kind 1 report and
    // otherwise stays -1.
    pid_t started = detached ? -1 : child;
    int failure = 0;
    ChildReport r{};
    // Reads until end of file, which comes once every write end is closed: the child's at exec or
    // exit, and in a detached start also the grandchild's at its exec. A grandchild's exec errno
    // is therefore seen as well. A short read also ends the loop.
    for (;;) {
        const ssize_t n = ::read(fds[0], &r, sizeof r);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof r))
            break;
        if (r.kind == 1)
            started = r.value;
        else if (r.kind == 2)
            failure = r.value;
    }
    ::close(fds[0]);
    // The intermediate child exits right after its report and is reaped here; a plain child is
    // reaped only when its start failed, and otherwise runs on for waitForExit.
    if (detached) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (failure != 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (failure != 0 || started <= 0) {
        result.error = failure ? failure : ECHILD;
        return result;
    }
    result.pid = started;
    return result;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    for (;;) {
        // EINTR is retried; any other failure, such as a pid that is not our child, gives -1. A
        // signal that ends the child gives 128 plus its number, so SIGKILL (9) gives 137.
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool processAlive(pid_t pid)
{
    return pid > 0 && !isZombieOrGone(pid);
}

std::string processExecutable(pid_t pid)
{
    std::string exe = readLink("/proc/" + std::to_string(pid) + "/exe");
    if (exe.ends_with(kDeletedSuffix))
        exe.resize(exe.size() - kDeletedSuffix.size());
    return exe;
}

long processUserId(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The Uid line lists the real, effective, saved and filesystem ids; strtol reads the
        // first, the real id.
        if (line.rfind("Uid:", 0) == 0)
            return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return -1;
}

namespace {

// Calls visit(pid, executable) for each live process of the user but this one.
template <class Visit> void forEachProcessOf(uid_t uid, Visit visit)
{
    struct DirCloser
    {
        void operator()(DIR *d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc)
        return;
    const pid_t self = ::getpid();
    // Only all-digit entry names are processes; this process, other users' processes, unreadable
    // executables and zombies are skipped, and the user is checked before the exe link is read.
    while (dirent *e = ::readdir(proc.get())) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0' || pid == self)
            continue;
        if (processUserId(static_cast<pid_t>(pid)) != static_cast<long>(uid))
            continue;
        const std::string exe = processExecutable(static_cast<pid_t>(pid));
        if (!exe.empty() && !isZombieOrGone(static_cast<pid_t>(pid)))
            visit(static_cast<pid_t>(pid), exe);
    }
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::vector<pid_t> findProcessesByExecutable(const std::string &path, uid_t uid)
{
    std::vector<pid_t> found;
    if (path.empty())
        return found;
    forEachProcessOf(uid, [&](pid_t pid, const std::string &exe) {
        if (exe == path)
            found.push_back(pid);
    });
    return found;
}

std::vector<std::pair<pid_t, std::string>> findProcessesByProgramName(const std::string &folder,
                                                                      const std::string &name, uid_t uid)
{
    std::vector<std::pair<pid_t, std::string>> found;
    if (folder.empty() || folder.back() != '/' || name.empty() || name.find('/') != std::string::npos)
        return found;
    forEachProcessOf(uid, [&](pid_t pid, const std::string &exe) {
        // With a folder ending in a slash and a name without one, the length check and the prefix
        // leave exactly one path component, which is compared without regard to case: folder
        // /opt/a/ and name tool match /opt/a/Tool.
        if (exe.size() == folder.size() + name.size() && exe.starts_with(folder) &&
            equalIgnoringAsciiCase(std::string_view(exe).substr(folder.size()), name))
            found.emplace_back(pid, exe);
    });
    return found;
}

void setQuitRequester(QuitRequester requester)
{
    quitRequester().set(std::move(requester));
}

bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout)
{
    PidFd fd(pid);
    return waitEnd(fd.get(), pid, timeout);
}

bool stopProcess(pid_t pid, const std::string &expectedExecutable, const StopTimeouts &timeouts)
{
    if (pid <= 0 || pid == ::getpid())
        return false;
    PidFd fd(pid);
    // pidfd_open failing with ESRCH means the process is already gone, which counts as stopped;
    // other failures leave -1, and the calls below fall back to the pid.
    if (fd.get() < 0 && errno == ESRCH)
        return true;
    // Checked after the descriptor exists: from here on it names this very process.
    if (processUserId(pid) != static_cast<long>(::getuid()))
        return !processAlive(pid);
    if (!expectedExecutable.empty() && processExecutable(pid) != expectedExecutable)
        return false;
    if (isZombieOrGone(pid))
        return true;

    const QuitRequester requester = quitRequester().get();
    if (requester && requester(pid) && waitEnd(fd.get(), pid, timeouts.afterQuitRequest))
        return true;
    // A failed signal counts as stopped only with ESRCH, meaning the process is gone; any other
    // error returns false without going further.
    if (signalPidFd(fd.get(), pid, SIGTERM) != 0)
        return errno == ESRCH;
    if (waitEnd(fd.get(), pid, timeouts.afterTerm))
        return true;
    if (signalPidFd(fd.get(), pid, SIGKILL) != 0)
        return errno == ESRCH;
    // After SIGKILL the last wait decides; with the default timeouts the whole stop waits at most
    // about 8 seconds.
    return waitEnd(fd.get(), pid, timeouts.afterKill);
}

} // namespace halvex::platform
