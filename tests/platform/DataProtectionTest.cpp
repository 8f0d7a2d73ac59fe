/*
 * Tests protectString and unprotectString against a configuration folder made for each test.
 * protectString seals a value with a user key kept in a key file under XDG_CONFIG_HOME, and
 * unprotectString opens it, passes clear text through, or fails on damaged or foreign values.
 * SetUp points XDG_CONFIG_HOME at a fresh temporary folder and TearDown unsets it, so every test
 * starts with no key file. Calling useConfigHome during a test switches to another user's key. The
 * tests also cover the key file's place, mode and size, a damaged or over-open key file, and
 * forked processes that race to create the key.
 */
#include "platform/DataProtection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace halvex::platform;
namespace fs = std::filesystem;

namespace {

// Each test gets its own configuration folder, so its own user key.
class DataProtectionTest : public ::testing::Test
{
protected:
    // The key file lives at <home>/halvex/protect.key, so folder "a" matches keyFile()'s default
    // argument.
    void SetUp() override { useConfigHome(m_home.path() / "a"); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // The third argument 1 overwrites, so a later call in the same test changes which key file the
    // next protect or unprotect call uses, unless the process already holds that key (see
    // KeyFileChecks).
    static void useConfigHome(const fs::path &folder) { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
    fs::path keyFile(const char *home = "a") const { return m_home.path() / home / "halvex" / "protect.key"; }

    // A refusal records a failure without aborting the test; the returned string is whatever
    // protectString left in stored.
    static std::string sealed(std::string_view clear)
    {
        std::string stored;
        EXPECT_TRUE(protectString(clear, &stored));
        return stored;
    }

    halvex::test::TempDir m_home;
};

TEST_F(DataProtectionTest, RoundTripWithANewKeyFile)
{
    // The third value is eight bytes with an embedded NUL, built with an explicit length so the
    // NUL does not end it.
    for (std::string clear : {std::string("secret"), std::string(), std::string("口令\0x", 8)}) {
        const std::string stored = sealed(clear);
        EXPECT_TRUE(isProtectedForm(stored));
        // The clear text must not appear in the stored form; find of an empty string always
        // matches at 0, so the \x01 byte is searched for instead.
        EXPECT_EQ(stored.find(clear.empty() ? "\x01" : clear), std::string::npos);
        // Prefilled so that the equality below proves the output is overwritten, not appended to.
        std::string back = "junk";
        EXPECT_EQ(unprotectString(stored, &back), UnprotectResult::Opened);
        EXPECT_EQ(back, clear);
    }
    EXPECT_NE(sealed("same"), sealed("same")); // a fresh nonce each time

    EXPECT_EQ(keyFile(), fs::path(protectKeyPath()));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
    // The key file is open to its owner only and holds exactly 32 bytes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(keyFile().parent_path().c_str(), &st), 0);
    // The folder that holds the key grants nothing to group or others.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(DataProtectionTest, ClearTextPassesUnchanged)
{
    std::string back;
    EXPECT_EQ(unprotectString("plain password", &back), UnprotectResult::Clear);
    EXPECT_EQ(back, "plain password");
    // Only the upper-case HVXP1: prefix marks the protected form, so this value comes back as it
    // stands.
    EXPECT_EQ(unprotectString("hvxp1:lower case is not the form", &back), UnprotectResult::Clear);
    EXPECT_FALSE(fs::exists(keyFile())) << "reading clear text needs no key";
}

TEST_F(DataProtectionTest, ForeignOrDamagedValuesOpenAsEmpty)
{
    const std::string stored = sealed("secret");
    std::string tampered = stored;
    // Changes one character near the end of the body, so the value keeps the protected prefix but
    // its contents differ.
    tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';

    struct Case
    {
        const char *what;
        std::string stored;
    } cases[] = {
        {"tampered", tampered},
        {"not Base64", "HVXP1:!!!!"},
        {"too short", "HVXP1:AAAA"},
        {"empty body", "HVXP1:"},
    };
    // Every failing case must also empty the output rather than leave the prefilled text.
    for (const Case &c : cases) {
        std::string back = "junk";
        EXPECT_EQ(unprotectString(c.stored, &back), UnprotectResult::Failed) << c.what;
        EXPECT_TRUE(back.empty()) << c.what;
    }

    // Another user's key (another configuration folder) cannot open it.
    useConfigHome(m_home.path() / "b");
    // The value sealed with folder a's key must not open with folder b's key file.
    std::string back = "junk";
    EXPECT_EQ(unprotectString(stored, &back), UnprotectResult::Failed);
    EXPECT_TRUE(back.empty());
    EXPECT_NE(keyFile("b"), keyFile("a"));
}

TEST_F(DataProtectionTest, KeyFileChecks)
{
    // A damaged key file is kept (a new key would lose every value) and nothing is protected.
    halvex::test::writeFile(keyFile(), "short");
    std::string stored;
    // protectString refuses rather than replace the five-byte key file, and the file keeps what
    // was written.
    EXPECT_FALSE(protectString("x", &stored));
    EXPECT_EQ(halvex::test::readFile(keyFile()), "short");

    // A key file that others could read is narrowed to its owner.
    useConfigHome(m_home.path() / "c");
    const std::string first = sealed("x");
    // The key file is widened to 0644 after use; the process keeps the key it loaded, so this file
    // would not be read again, hence the copy below.
    ASSERT_EQ(::chmod(keyFile("c").c_str(), 0644), 0);
    useConfigHome(m_home.path() / "c2"); // bypass the process's cache of the key by a copy
    fs::create_directories(keyFile("c2").parent_path());
    fs::copy_file(keyFile("c"), keyFile("c2"));
    ASSERT_EQ(::chmod(keyFile("c2").c_str(), 0644), 0);
    std::string back;
    // Opening through c2 loads the copied key, which sealed first, and that load narrows the file
    // back to 0600.
    EXPECT_EQ(unprotectString(first, &back), UnprotectResult::Opened);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(keyFile("c2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataProtectionTest, ProcessesStartingTogetherShareOneKey)
{
    // Several processes make the key at the same moment; every value opens afterwards.
    const int kChildren = 6;
    // Each child seals its own text with the key it finds or makes, writes the result to out<i>,
    // and exits with 1 on refusal.
    pid_t children[kChildren];
    for (int i = 0; i < kChildren; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            std::string stored;
            const bool ok = protectString("child " + std::to_string(i), &stored);
            halvex::test::writeFile(m_home.path() / ("out" + std::to_string(i)), stored);
            ::_exit(ok ? 0 : 1);
        }
    }
    // Every child is reaped before any output is read, so no out file is read half written.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The parent opens every child's value with the one key file left after the race, which works
    // only if all children used the same key.
    for (int i = 0; i < kChildren; ++i) {
        std::string back;
        EXPECT_EQ(unprotectString(halvex::test::readFile(m_home.path() / ("out" + std::to_string(i))), &back),
                  UnprotectResult::Opened);
        EXPECT_EQ(back, "child " + std::to_string(i));
    }
    // Only protect.key may remain in its folder, so no file used while creating the key may be
    // left behind.
    int leftovers = 0;
    for (const auto &entry : fs::directory_iterator(keyFile().parent_path()))
        leftovers += entry.path().filename() != "protect.key";
    EXPECT_EQ(leftovers, 0);
}

} // namespace
