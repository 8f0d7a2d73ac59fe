#pragma once

// A root with the built loader in bin/ and the argument recorder as its main program (bin/Halvex), a real
// database, and folders of its own for the runtime, settings and registry, so that the loaders of several
// roots can run at once. The loader's readable log is the root's bin/HalvexLog.txt. A CorePackage must live
// around it (the configuration the test writes goes to the database of the root made last).

#include "support/ArgRecorder.h"
#include "support/TestDatabase.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace halvex::test {

class FakePlatformServer;

class LoaderRoot
{
public:
    LoaderRoot();

    // Starts the loader with its arguments and the root's environment plus env (names and values); its
    // standard error goes to errors when that is given. Call it from one thread: the environment is the
    // process's while the child starts.
    pid_t start(const std::vector<std::string> &args, const std::filesystem::path &errors = {},
                const std::vector<std::pair<const char *, std::string>> &env = {});
    // Waits for a loader started here, killed once the bound has passed; its exit code.
    static int finish(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(60));
    int run(const std::vector<std::string> &args, const std::filesystem::path &errors = {})
    {
        return finish(start(args, errors));
    }

    // What the main program was started with (waits a little for it).
    std::optional<ArgRecord> record() const { return waitForArgRecord(recordFile); }
    // bin/HalvexLog.txt.
    QString log() const;
    // The server becomes the support service, which the loader asks at start-up.
    void checkAgainst(const FakePlatformServer &server);

    TestDatabase db;
    TempDir scratch;
    std::filesystem::path root = db.rootPath().toStdString();
    std::filesystem::path recordFile = scratch.path() / "record";
    std::string loader = (root / "bin" / "HalvexLoader").string();
    std::string mainProgram = (root / "bin" / "Halvex").string();
};

// The fake platform server with the service key of the test roots.
std::unique_ptr<FakePlatformServer> makeSupportServer();
// Update version 5 announcing version 7 of the package "forms" (forms.dat, placed as it is in app/) with
// the digest of bytes: in download mode 0 when fileUrl is empty (the test scripts the content), else in
// mode 1 from fileUrl.
void announceForms(FakePlatformServer &server, const std::string &bytes, const std::string &fileUrl = {});
// Bytes that no compression makes smaller, the same for the same seed.
std::string noiseBytes(size_t size, unsigned seed = 1);

} // namespace halvex::test
