/*
 * Test support for running the loader in a root of its own. The constructor copies the built
 * loader and the argument recorder into the root's bin. start spawns the loader under environment
 * variables that point its runtime, settings and registry at the root's scratch folder, and finish
 * reaps it within a time bound. checkAgainst writes the support-service settings into this root's
 * database by pointing the global HalvexDM at it for the two writes. The free helpers build the
 * fake server, script its update announcement and make repeatable filler bytes.
 */
#include "loader/LoaderRoot.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Process.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/UpdateReplies.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <random>

namespace fs = std::filesystem;

namespace halvex::test {

LoaderRoot::LoaderRoot()
{
    fs::copy_file(HALVEX_LOADER_PROGRAM, loader);
    fs::copy_file(argRecorderPath(), mainProgram);
}

pid_t LoaderRoot::start(const std::vector<std::string> &args, const fs::path &errors,
                        const std::vector<std::pair<const char *, std::string>> &env)
{
    std::vector<std::string> argv{loader};
    // With an errors path the loader runs under /bin/sh, whose exec keeps the same pid and sends
    // standard error to the path held in HALVEX_TEST_ERRORS. The loader becomes $0, so args
    // {"autoupdate=True"} give sh -c script loader autoupdate=True.
    if (!errors.empty())
        argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$HALVEX_TEST_ERRORS\"", loader};
    argv.insert(argv.end(), args.begin(), args.end());
    // The settings are held until start returns, so they are in force while the child is spawned.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    const auto set = [&scoped](const char *name, const char *value) {
        scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("HALVEX_TEST_ERRORS", errors.string().c_str());
    set("HALVEX_RECORD_FILE", recordFile.string().c_str());
    set("XDG_RUNTIME_DIR", scratch.str().c_str());
    set("XDG_CONFIG_HOME", (scratch.path() / "config").string().c_str());
    set("HALVEX_REGISTRY_DIR", (scratch.path() / "registry").string().c_str());
    set("QT_QPA_PLATFORM", "offscreen");
    // The readable log stays in the root's bin/, where a user finds it.
    set("HALVEX_LOG_DIR", nullptr);
    // These are set after the root's own values, so a name given here is set last.
    for (const auto &[name, value] : env)
        set(name, value.c_str());
    const halvex::platform::SpawnResult r = halvex::platform::spawnProcess(argv, std::string(), false);
    // A failed spawn is recorded but its pid is still returned; finish turns a pid of 0 or less
    // into -1.
    EXPECT_GT(r.pid, 0);
    return r.pid;
}

int LoaderRoot::finish(pid_t pid, std::chrono::seconds bound)
{
    if (pid <= 0)
        return -1;
    // After the bound the child is killed, and waitForExit then reaps it for its exit code.
    if (!halvex::platform::waitForProcessEnd(pid, bound))
        ::kill(pid, SIGKILL);
    return halvex::platform::waitForExit(pid);
}

QString LoaderRoot::log() const
{
    return GbkDecode(QByteArray::fromStdString(readFile(root / "bin" / "HalvexLog.txt")));
}

void LoaderRoot::checkAgainst(const FakePlatformServer &server)
{
    // Into this root's database, whichever root was made last.
    THalvexDM *const current = HalvexDM;
    // The global database is swapped only around the two writes, so it is left as it was.
    HalvexDM = &db.dm();
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"),
                                       QString::fromStdString(server.baseUrl()));
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.CHECKUPDATEONSTARTUP"), QStringLiteral("1"));
    HalvexDM = current;
}

std::unique_ptr<FakePlatformServer> makeSupportServer()
{
    FakeServerOptions options;
    options.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
    return std::make_unique<FakePlatformServer>(options);
}

void announceForms(FakePlatformServer &server, const std::string &bytes, const std::string &fileUrl)
{
    server.script(
        "halvex.updateService", "getRecentUpdate",
        packageAnnouncement("5", {{"packageName", "forms"},
                                  {"displayName", "表单模板"},
                                  {"versionNo", "1.0"},
                                  {"fileName", "forms.dat"},
                                  {"compressMode", "NONE"},
                                  {"localPath", "app"},
                                  {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString()},
                                  {"downloadMode", fileUrl.empty() ? "0" : "1"},
                                  {"fileUrl", fileUrl},
                                  {"versionId", "7"}}));
}

std::string noiseBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

} // namespace halvex::test
