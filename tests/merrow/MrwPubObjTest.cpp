/*
 * Checks what loading the library does with its settings. Syscfg.ini's MultiClient chooses between
 * the module folder and a per-user folder as the work folder. A marker file turns logging on,
 * JsTime shapes the log lines, and an oversized log is deleted. An unwritable registry hive is
 * only logged, and the built file exports exactly four names. Each MerrowSettings test writes its
 * files before calling load(), because the library reads them while it is loaded.
 * causeLoggedFailure then forces one logged -13 through a broken key file.
 */
#include "merrow/MerrowTestSupport.h"
#include "platform/GbkCodec.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;
using namespace merrow_test;
namespace registry = halvex::platform::registry;

namespace {

// Registry key under which the library records AppPath and WorkPath for the current user.
constexpr const char *kAppKey = "SOFTWARE\\Qolv\\Qolv";

// A test's own module folder, per-user data folder and hive folder; the library is loaded by
// load() once the folders hold what the test wants to see at load time.
class MerrowSettings : public ::testing::Test
{
protected:
    MerrowSettings()
        : m_env({{"HALVEX_REGISTRY_DIR", (m_dir.path() / "registry").string()},
                 {"XDG_DATA_HOME", (m_dir.path() / "data").string()},
                 {"TMPDIR", m_dir.str()}})
    {
        writeFile(m_dir.path() / "public.key", publicKeyFile(kFixedKey));
        // A key file cut short right after its opening header. Sealing with it fails with -13,
        // which is the failure the log tests rely on.
        writeFile(m_dir.path() / "broken.key", "\x30\x05");
    }

    // A library that was loaded once stays mapped (its thread-local converters pin it), so a
    // fresh load needs a folder of its own.
    fs::path module() const { return m_dir.path() / ("module" + std::to_string(m_loads)); }
    // The per-user folder lies under XDG_DATA_HOME, which the fixture points into the test's
    // folder.
    fs::path userFolder() const { return m_dir.path() / "data/Corvalin"; }
    void load() { m_library = std::make_unique<MerrowLibrary>(module()); }

    // A failure the library logs: "En Error " and the cause.
    void causeLoggedFailure()
    {
        writeFile(m_dir.path() / "in.txt", "x");
        EXPECT_EQ(m_library->TQ_DatFile((m_dir.path() / "in.txt").string(),
                                        (m_dir.path() / "out.tq").string(),
                                        (m_dir.path() / "broken.key").string(), "#t"),
                  -13);
    }

    TempDir m_dir;
    EnvironmentFor m_env;
    std::unique_ptr<MerrowLibrary> m_library;
    int m_loads = 0;
};

TEST_F(MerrowSettings, WithoutMultiClientTheModuleFolderIsTheWorkFolder)
{
    // An empty "Merrow" file in the work folder is the marker that turns the log ~Merrow.txt on.
    writeFile(module() / "Merrow", "");
    load();
    causeLoggedFailure();

    // canonical resolves any link in the temporary path, so the comparison matches the resolved
    // folder the library stores, including its trailing "/".
    const std::string folder = fs::canonical(module()).string() + "/";
    EXPECT_EQ(registry::readString(registry::Root::CurrentUser, kAppKey, "AppPath"), folder);
    EXPECT_EQ(registry::readString(registry::Root::CurrentUser, kAppKey, "WorkPath"), folder);
    EXPECT_TRUE(fs::exists(module() / "~Merrow.txt"));
    // Without MultiClient no per-user folder is made at all.
    EXPECT_FALSE(fs::exists(userFolder()));
}

TEST_F(MerrowSettings, MultiClientUsesThePerUserFolderAndCopiesTheSettingsOnce)
{
    // With MultiClient=1 the work folder moves to userFolder, so the log marker is placed there
    // and not in the module folder.
    writeFile(module() / "Syscfg.ini", "[Comm]\r\nMultiClient=1\r\n");
    writeFile(module() / "scanparam.cfg", "scan");
    writeFile(userFolder() / "scanparam.cfg", "the user's own");
    writeFile(userFolder() / "Merrow", "");
    load();
    causeLoggedFailure();

    EXPECT_EQ(readFile(userFolder() / "Syscfg.ini"), "[Comm]\r\nMultiClient=1\r\n");
    // The settings are copied only where the user has no file yet: Syscfg.ini is copied in, while
    // the user's own scanparam.cfg keeps its content.
    EXPECT_EQ(readFile(userFolder() / "scanparam.cfg"), "the user's own");
    EXPECT_EQ(registry::readString(registry::Root::CurrentUser, kAppKey, "WorkPath"),
              userFolder().string() + "/");
    EXPECT_EQ(registry::readString(registry::Root::CurrentUser, kAppKey, "AppPath"),
              fs::canonical(module()).string() + "/");
    EXPECT_TRUE(fs::exists(userFolder() / "~Merrow.txt"));
    EXPECT_FALSE(fs::exists(module() / "~Merrow.txt"));
}

TEST_F(MerrowSettings, NoMarkerMeansNoLog)
{
    writeFile(module() / "bLog", ""); // the marker before the library names itself counts no more
    load();
    causeLoggedFailure();
    // Without the marker no log file of any name ending in ".txt" may appear in the module folder.
    for (const auto &e : fs::directory_iterator(module()))
        EXPECT_EQ(e.path().filename().string().find(".txt"), std::string::npos) << e.path();
}

TEST_F(MerrowSettings, LogLinesCarryTheTimeAndTheStepOnlyWithJsTime)
{
    struct Case
    {
        const char *what;
        const char *settings;
        std::regex line;
    };
    // Empty settings mean JsTime is on, and then each line carries a number after the
    // milliseconds. With JsTime=0 that field is absent. Each regex must match a whole line, CRLF
    // included.
    const Case cases[] = {
        {"JsTime by default", "",
         std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} \d+ En Error [^\r\n]+\r\n)")},
        {"JsTime 0", "[Comm]\r\nJsTime=0\r\n",
         std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} En Error [^\r\n]+\r\n)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Incremented before the case writes its files, so every case gets a module folder of its
        // own; a library loaded once stays mapped.
        ++m_loads;
        writeFile(module() / "Syscfg.ini", c.settings);
        writeFile(module() / "Merrow", "");
        load();
        causeLoggedFailure();
        causeLoggedFailure();
        const std::string log = readFile(module() / "~Merrow.txt");
        // Two failures give two lines. The split at the first '\n' checks each line against the
        // same pattern, so a second line in another format would also fail.
        const std::string first = log.substr(0, log.find('\n') + 1);
        EXPECT_TRUE(std::regex_match(first, c.line)) << log;
        EXPECT_TRUE(std::regex_match(log.substr(first.size()), c.line)) << log;
        // Drops this case's library object before the next case loads another copy from a new
        // folder.
        m_library.reset();
    }
}

TEST_F(MerrowSettings, AnOversizedLogIsDeletedAtLoad)
{
    struct Case
    {
        std::size_t size;
        bool kept;
    };
    // Boundary of the size check: a log of 1000000 bytes is kept untouched, and one of 1000001
    // bytes is gone after load.
    for (const Case &c : {Case{1000001, false}, Case{1000000, true}}) {
        SCOPED_TRACE(c.size);
        ++m_loads;
        writeFile(module() / "Merrow", "");
        writeFile(module() / "~Merrow.txt", std::string(c.size, 'l'));
        load();
        EXPECT_EQ(fs::exists(module() / "~Merrow.txt"), c.kept);
        if (c.kept) {
            EXPECT_EQ(fs::file_size(module() / "~Merrow.txt"), c.size);
        }
        m_library.reset();
    }
}

TEST_F(MerrowSettings, AHiveThatCannotBeWrittenIsLoggedAndTheExportsStillAnswer)
{
    // A plain file where the hive folder should be makes every registry write fail.
    writeFile(m_dir.path() / "registry", "a file where the hive folder should be");
    writeFile(module() / "bLog", ""); // logging while the object is made, into "~log.txt"
    load();

    writeFile(m_dir.path() / "in.txt", "still works");
    EXPECT_EQ(m_library->TQ_DatFile((m_dir.path() / "in.txt").string(), (m_dir.path() / "s.tq").string(),
                                    (m_dir.path() / "public.key").string(), "#h"),
              0);
    // The marker named in the comment above sends the load-time messages to ~log.txt, which is
    // where the failed registry writes are looked for.
    const std::string log = readFile(module() / "~log.txt");
    // The log is written in GBK, so the expected text is converted before it is searched for.
    EXPECT_NE(log.find(halvex::platform::utf8ToGbk("不能写 'WorkPath'")), std::string::npos) << log;
    EXPECT_NE(log.find(halvex::platform::utf8ToGbk("不能写 'AppPath'")), std::string::npos) << log;
}

TEST(MerrowLibraryFile, DefinesExactlyTheFourExports)
{
    // nm -D --defined-only lists the dynamic symbols the file defines. The name is the last
    // space-separated field of each line.
    const std::string command = "nm -D --defined-only '" + MerrowLibrary::builtLibrary() + "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    // A zero status needs nm to have run and exited cleanly, so a missing tool fails the test
    // instead of yielding an empty set.
    ASSERT_EQ(::pclose(pipe), 0);
    // The set is compared whole, so any fifth exported symbol fails as well as a missing one.
    EXPECT_EQ(names, (std::set<std::string>{"TQ_DatFile", "TQ_ZipFile", "TW_DatFile", "TW_ZipFile"}));
}

} // namespace
