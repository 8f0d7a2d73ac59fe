/*
 * Support for the Lantor tests, used in three ways. RegistryScope points the automation registry
 * variable at an HKCR.ini in its own temporary folder and clears the variable when it ends.
 * runRegistrationTool and captureOutput start child processes and return their exit codes.
 * FakeDravel loads the fake server library by its resolved path and binds its control functions
 * with dlsym. The resolved path matters because registration writes that path, so the test and the
 * server objects share one loaded copy.
 */
#include "tests/lantor/LantorTestSupport.h"

#include "platform/Process.h"
#include "platform/automation/ClassRegistry.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvex::test {

// m_file is built from m_dir.path(), which works only because m_dir is declared before m_file and
// is therefore constructed first.
RegistryScope::RegistryScope() : m_file((m_dir.path() / "HKCR.ini").string())
{
    ::setenv(automation::kAutomationRegistryVariable, m_file.c_str(), 1);
}

RegistryScope::~RegistryScope()
{
    ::unsetenv(automation::kAutomationRegistryVariable);
}

std::string realPath(const std::string &path)
{
    // realpath with a null buffer allocates the result, which std::free releases. If the path
    // cannot be resolved, for example because the file is missing, the path is returned as given.
    char *resolved = ::realpath(path.c_str(), nullptr);
    std::string out = resolved ? resolved : path;
    std::free(resolved);
    return out;
}

int runRegistrationTool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{kRegistrationTool};
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::SpawnResult child = platform::spawnProcess(argv, {}, false);
    // A failed spawn returns -1, which no test case expects, so it shows up as a mismatch rather
    // than passing for an exit code.
    return child.pid < 0 ? -1 : platform::waitForExit(child.pid);
}

std::string captureOutput(const std::vector<std::string> &argv, int *exitCode)
{
    int fds[2];
    // If pipe fails, an empty string is returned and *exitCode is left untouched.
    if (::pipe(fds) != 0)
        return {};
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    // In the child, standard output is redirected into the pipe and both pipe ends are closed. If
    // execv fails the child exits with 127. execv does not search PATH, so argv[0] must be a path,
    // as with /usr/bin/nm.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    // This loop reads until read returns 0, which happens only once every write end is closed. The
    // parent closes its own copy first; otherwise read would block forever after the child exits.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    // *exitCode becomes -1 when the child did not exit normally, for example when a signal killed
    // it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

FakeDravel::FakeDravel() : handle(::dlopen(realPath(kFakeDravelLibrary).c_str(), RTLD_NOW | RTLD_LOCAL))
{
    // If loading fails, the test is marked failed but the object stays alive with all function
    // pointers null, so none of its methods may be called.
    if (!handle) {
        ADD_FAILURE() << "cannot load the fake invoicing server: " << ::dlerror();
        return;
    }
    resetFn = reinterpret_cast<FakeDravelResetFunction>(::dlsym(handle, "FakeDravel_Reset"));
    setValueFn = reinterpret_cast<FakeDravelSetValueFunction>(::dlsym(handle, "FakeDravel_SetValue"));
    failFn = reinterpret_cast<FakeDravelFailFunction>(::dlsym(handle, "FakeDravel_Fail"));
    logSizeFn = reinterpret_cast<FakeDravelLogSizeFunction>(::dlsym(handle, "FakeDravel_LogSize"));
    logLineFn = reinterpret_cast<FakeDravelLogLineFunction>(::dlsym(handle, "FakeDravel_LogLine"));
    liveObjectsFn =
        reinterpret_cast<FakeDravelLiveObjectsFunction>(::dlsym(handle, "FakeDravel_LiveObjects"));
    // Each FakeDravel starts from the library's reset state, because the library may still hold
    // state left by an earlier test in the same process.
    reset();
}

FakeDravel::~FakeDravel()
{
    if (handle)
        ::dlclose(handle);
}

// The log is copied line by line by index, taking the size once at the start.
std::vector<std::string> FakeDravel::log() const
{
    std::vector<std::string> lines;
    for (size_t i = 0, n = logSizeFn(); i < n; ++i)
        lines.emplace_back(logLineFn(i));
    return lines;
}

} // namespace halvex::test
