/*
 * Tests a registry kept in INI files: each root is its own hive file in the folder named by
 * HALVEX_REGISTRY_DIR, such as HKCU.ini for the current user. Key and value names match without
 * regard to case, with backslashes between levels. The default value is stored as @, and the file
 * starts with a UTF-8 byte order mark. Keys can be created, listed and deleted along with their
 * subkeys. Writers in separate processes must not lose each other's values.
 */
#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = halvex::platform::registry;
using halvex::test::readFile;
using halvex::test::TempDir;
using reg::Root;

namespace {

class RegistryTest : public ::testing::Test
{
protected:
    // A fresh folder for each test, so every hive starts out with no file.
    void SetUp() override { ::setenv("HALVEX_REGISTRY_DIR", dir.str().c_str(), 1); }
    void TearDown() override { ::unsetenv("HALVEX_REGISTRY_DIR"); }
    TempDir dir;
};

TEST_F(RegistryTest, ValuesRoundTripWithCaseInsensitiveNames)
{
    EXPECT_EQ(reg::hivePath(Root::CurrentUser), dir.str() + "/HKCU.ini");
    EXPECT_EQ(reg::readString(Root::CurrentUser, "Software\\Halvex", "Path"), std::nullopt);
    // The trailing backslash is ignored and the key is stored as Software\Halvex. The empty name
    // is the default value, written as @.
    ASSERT_TRUE(reg::writeString(Root::CurrentUser, "Software\\Halvex\\", "Path", "/opt/halvex 税务"));
    ASSERT_TRUE(reg::writeString(Root::CurrentUser, "Software\\Halvex", "", "default"));
    EXPECT_EQ(reg::readString(Root::CurrentUser, "SOFTWARE\\halvex", "PATH"), "/opt/halvex 税务");
    EXPECT_EQ(reg::readString(Root::CurrentUser, "software\\\\halvex", ""), "default");
    // Names come back in their written case and order, the default value as an empty string.
    EXPECT_EQ(reg::valueNames(Root::CurrentUser, "Software\\Halvex"), (std::vector<std::string>{"Path", ""}));
    EXPECT_EQ(reg::readString(Root::LocalMachine, "Software\\Halvex", "Path"), std::nullopt)
        << "the hives are apart";

    // Both are refused and nothing is written: = would split the name, and a line break would
    // split the entry. So key K never comes to exist.
    EXPECT_FALSE(reg::writeString(Root::CurrentUser, "K", "a=b", "x")) << "a name a hive line cannot hold";
    EXPECT_FALSE(reg::writeString(Root::CurrentUser, "K", "n", "two\nlines"));
    EXPECT_FALSE(reg::keyExists(Root::CurrentUser, "K"));
    EXPECT_EQ(readFile(dir.path() / "HKCU.ini"),
              "\xEF\xBB\xBF[Software\\Halvex]\nPath=/opt/halvex 税务\n@=default\n");
}

TEST_F(RegistryTest, KeysAreCreatedListedAndDeletedWithTheirSubKeys)
{
    ASSERT_TRUE(reg::createKey(Root::LocalMachine, "SOFTWARE\\X\\Empty"));
    ASSERT_TRUE(reg::writeString(Root::LocalMachine, "SOFTWARE\\X\\Sub", "v", "1"));
    ASSERT_TRUE(reg::writeString(Root::LocalMachine, "SOFTWARE\\XY", "v", "2"));
    EXPECT_TRUE(reg::keyExists(Root::LocalMachine, "software\\x\\empty"));
    // Lists only direct children, not deeper ones; an empty key path lists the hive's top-level
    // keys.
    EXPECT_EQ(reg::subKeys(Root::LocalMachine, "Software\\X"), (std::vector<std::string>{"Empty", "Sub"}));
    EXPECT_EQ(reg::subKeys(Root::LocalMachine, ""), (std::vector<std::string>{"SOFTWARE"}));

    EXPECT_TRUE(reg::deleteValue(Root::LocalMachine, "SOFTWARE\\X\\Sub", "V"));
    // V finds the value written as v; a second delete finds nothing and returns false.
    EXPECT_FALSE(reg::deleteValue(Root::LocalMachine, "SOFTWARE\\X\\Sub", "V"));
    EXPECT_TRUE(reg::keyExists(Root::LocalMachine, "SOFTWARE\\X\\Sub")) << "the key outlives its values";

    // Removes the key and all its subkeys. Matching goes by whole path parts, so XY survives
    // although it starts with X.
    EXPECT_TRUE(reg::deleteKey(Root::LocalMachine, "software\\x"));
    EXPECT_FALSE(reg::keyExists(Root::LocalMachine, "SOFTWARE\\X\\Sub"));
    EXPECT_EQ(reg::readString(Root::LocalMachine, "SOFTWARE\\XY", "v"), "2")
        << "a sibling with the same prefix stays";
    EXPECT_FALSE(reg::deleteKey(Root::LocalMachine, "SOFTWARE\\X"));
}

TEST_F(RegistryTest, RootNamesCountCase)
{
    // Root names match case-sensitively, and any unknown name, including the empty one, falls back
    // to CurrentUser.
    EXPECT_EQ(reg::rootFromName("HKEY_LOCAL_MACHINE"), Root::LocalMachine);
    EXPECT_EQ(reg::rootFromName("hkey_local_machine"), Root::CurrentUser);
    EXPECT_EQ(reg::rootFromName("HKEY_CURRENT_USER"), Root::CurrentUser);
    EXPECT_EQ(reg::rootFromName(""), Root::CurrentUser);
}

TEST_F(RegistryTest, WritersInSeveralProcessesLoseNothing)
{
    constexpr int kProcesses = 3;
    constexpr int kValues = 10;
    std::vector<pid_t> children;
    // Three forked children each write ten distinct names into one shared key. They end with
    // _exit, so no test-framework teardown runs in a child. All thirty names must survive, which
    // proves no concurrent write overwrote another.
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kValues; ++i)
                ok = reg::writeString(Root::CurrentUser, "Shared",
                                      "p" + std::to_string(p) + "_" + std::to_string(i), "x") &&
                     ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(reg::valueNames(Root::CurrentUser, "Shared").size(), size_t(kProcesses * kValues));
}

} // namespace
