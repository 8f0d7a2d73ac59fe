#pragma once

#include "support/TestSupport.h"
#include "tests/lantor/FakeDravel.h"

#include <string>
#include <vector>

namespace halvex::test {

// Points HALVEX_AUTOMATION_REGISTRY at a file of a fresh temporary folder while it lives.
class RegistryScope
{
public:
    RegistryScope();
    ~RegistryScope();

    const std::string &file() const { return m_file; }
    const TempDir &dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::string m_file;
};

std::string realPath(const std::string &path);
// The registration tool run as a child process: its exit code.
int runRegistrationTool(const std::vector<std::string> &args);
// A child process's standard output; *exitCode gets its exit code.
std::string captureOutput(const std::vector<std::string> &argv, int *exitCode);

// The fake invoicing server's control functions, from the library file the registration
// names (so the test and the server objects share one loaded copy).
struct FakeDravel
{
    FakeDravel();
    ~FakeDravel();

    void reset() const { resetFn(); }
    void setValue(const char *progId, const char *member, const halvex::automation::VARIANT &value) const
    {
        setValueFn(progId, member, &value);
    }
    void fail(const char *progId, const char *member, const char *message) const
    {
        failFn(progId, member, message);
    }
    std::vector<std::string> log() const;
    int liveObjects() const { return liveObjectsFn(); }

    void *handle = nullptr;
    FakeDravelResetFunction resetFn = nullptr;
    FakeDravelSetValueFunction setValueFn = nullptr;
    FakeDravelFailFunction failFn = nullptr;
    FakeDravelLogSizeFunction logSizeFn = nullptr;
    FakeDravelLogLineFunction logLineFn = nullptr;
    FakeDravelLiveObjectsFunction liveObjectsFn = nullptr;
};

inline const std::string kLantorLibrary = HALVEX_LANTOR_LIBRARY;
inline const std::string kFakeDravelLibrary = HALVEX_FAKEDRAVEL_LIBRARY;
inline const std::string kRegistrationTool = HALVEX_AUTOMATIONREG;

} // namespace halvex::test
