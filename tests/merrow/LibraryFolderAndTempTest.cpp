// Where the sealing library writes, judged by the place and not by the spelling: its own folder reached
// through a link, a ".." or a bind mount is still its folder; and an opening's temporary file is private
// and does not outlive a killed call.

#include "merrow/MerrowTestSupport.h"
#include "support/TestSupport.h"
#include "support/ZipBytes.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;
using halvex::test::zipBytes;
using namespace merrow_test;

namespace {

class LibraryPlaces : public ::testing::Test
{
protected:
    LibraryPlaces()
        : m_env({{"HALVEX_REGISTRY_DIR", (m_dir.path() / "registry").string()},
                 {"XDG_DATA_HOME", (m_dir.path() / "data").string()},
                 {"TMPDIR", (m_dir.path() / "tmp").string()}})
    {
        fs::create_directories(m_dir.path() / "tmp");
        writeFile(path("public.key"), publicKeyFile(kFixedKey));
        writeFile(path("private.key"), privateKeyFile(kFixedKey));
        m_library = std::make_unique<MerrowLibrary>(module());
        writeFile(module() / "libhalvex_core.so", "the core library");
    }

    std::string path(const std::string &name) const { return (m_dir.path() / "files" / name).string(); }
    fs::path module() const { return m_dir.path() / "module"; }
    const MerrowLibrary &lib() const { return *m_library; }
    // A sealed zip whose one member would replace the core library beside the sealing library.
    std::string sealedPlant()
    {
        writeFile(path("plant.zip"), zipBytes({{"libhalvex_core.so", "planted"}}));
        EXPECT_EQ(lib().TQ_DatFile(path("plant.zip"), path("plant.tq"), path("public.key"), "#p"), 0);
        return path("plant.tq");
    }

    TempDir m_dir;
    EnvironmentFor m_env;
    std::unique_ptr<MerrowLibrary> m_library;
};

} // namespace

// The library's folder reached under other names is refused like the folder itself, and nothing is written.
TEST_F(LibraryPlaces, ALinkOrAnotherSpellingOfTheLibrarysFolderIsThatFolder)
{
    const std::string sealed = sealedPlant();
    fs::create_directories(path("sub"));
    fs::create_directory_symlink(module(), path("alias"));
    for (const std::string &dest : {path("alias/x"), path("sub/../../module/x"), path("alias/new/x")}) {
        SCOPED_TRACE(dest);
        EXPECT_EQ(lib().TW_ZipFile(sealed, dest, path("private.key")), -23);
        EXPECT_EQ(readFile(module() / "libhalvex_core.so"), "the core library");
        EXPECT_FALSE(fs::exists(module() / "new"));
    }
    EXPECT_EQ(lib().TW_ZipFile(sealed, path("elsewhere/x"), path("private.key")), 1)
        << "a library lands outside the library's folder";
    EXPECT_EQ(readFile(path("elsewhere/libhalvex_core.so")), "planted");
}

// A bind mount of the library's folder is that folder too. Mounts need a mount namespace of the
// test's own (root); where it is refused, the test is skipped.
TEST_F(LibraryPlaces, ABindMountOfTheLibrarysFolderIsThatFolder)
{
    const std::string sealed = sealedPlant();
    fs::create_directories(path("bind"));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(module().c_str(), path("bind").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        if (!fs::exists(path("bind/libhalvex_core.so")))
            ::_exit(78);
        ::_exit(lib().TW_ZipFile(sealed, path("bind/x"), path("private.key")) == -23 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace or bind mount here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the call through the bind mount was not refused";
    EXPECT_EQ(readFile(module() / "libhalvex_core.so"), "the core library");
}

// An opening killed while it writes leaves its temporary file, private to the user; the next call for
// that destination removes it. A live writer's file (here a stopped one) stays.
TEST_F(LibraryPlaces, AKilledOpeningsTemporaryFileIsPrivateAndSweptByTheNextCall)
{
    writeFile(path("big.txt"), std::string(3 << 20, 'z'));
    ASSERT_EQ(lib().TQ_DatFile(path("big.txt"), path("big.tq"), path("public.key"), "#b"), 0);
    writeFile(path("small.txt"), "small");
    ASSERT_EQ(lib().TQ_DatFile(path("small.txt"), path("small.tq"), path("public.key"), "#s"), 0);

    // A child opening big.tq with a file size limit of 1 MiB: the write past it raises SIGXFSZ,
    // whose handler kills or stops the child in the middle of its write.
    const auto openInChild = [&](void (*onLimit)(int)) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, onLimit);
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(lib().TW_DatFile(path("big.tq"), path("out.bin"), path("private.key")) == 0 ? 1 : 0);
        }
        return pid;
    };

    const pid_t killed = openInChild([](int) { ::kill(::getpid(), SIGKILL); });
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const auto left = namesStartingWith(path(""), "out.bin.tmp-" + std::to_string(killed) + "-");
    ASSERT_EQ(left.size(), 1u);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path(left.front()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GE(st.st_size, 1 << 19) << "the killed call had written decrypted content";

    const pid_t stopped = openInChild([](int) { ::raise(SIGSTOP); });
    ASSERT_EQ(::waitpid(stopped, &status, WUNTRACED), stopped);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;

    EXPECT_EQ(lib().TW_DatFile(path("small.tq"), path("out.bin"), path("private.key")), 0);
    EXPECT_EQ(readFile(path("out.bin")), "small");
    EXPECT_FALSE(fs::exists(path(left.front())));
    EXPECT_EQ(namesStartingWith(path(""), "out.bin.tmp-" + std::to_string(stopped) + "-").size(), 1u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(path("out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "the finished file is a plain one";

    // Continued, the child's write fails at its limit and its call removes its own file.
    ::kill(stopped, SIGCONT);
    ASSERT_EQ(::waitpid(stopped, &status, 0), stopped);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(namesStartingWith(path(""), "out.bin.tmp-").empty());
}
