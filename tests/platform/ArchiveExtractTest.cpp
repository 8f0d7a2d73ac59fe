/*
 * Tests that extracting a zip into a folder removes leftover staging folders named after an ended
 * process id, but keeps those of a running process and those whose name holds no process id. The
 * ended id comes from a reaped child and the live one from the test's parent.
 */
#include "platform/ArchiveExtract.h"
#include "platform/Process.h"
#include "support/TestSupport.h"
#include "support/ZipBytes.h"

#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
namespace archives = halvex::platform::archives;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

// A process that has ended and was reaped: its id names no process.
pid_t endedProcess()
{
    const halvex::platform::SpawnResult child = halvex::platform::spawnProcess({"/bin/true"}, {}, false);
    EXPECT_GT(child.pid, 0);
    EXPECT_EQ(halvex::platform::waitForExit(child.pid), 0);
    return child.pid;
}

TEST(ArchiveExtract, StagingFoldersOfEndedProcessesAreSweptAndOthersKept)
{
    TempDir dir;
    const fs::path target = dir.path() / "target";
    const std::string dead = ".extract-" + std::to_string(endedProcess()) + "-aB3dE9";
    // The parent outlives this test, so its id stays live during the extraction.
    const std::string live = ".extract-" + std::to_string(::getppid()) + "-Zx81Qq";
    writeFile(target / dead / "half-written.bin", "left by a killed extraction");
    writeFile(target / live / "in-progress.bin", "another process is still at it");
    writeFile(target / ".extract-Ab12Cd" / "x", "a name without a process id is not ours to judge");
    writeFile(dir.path() / "in.zip", halvex::test::zipBytes({{"new.txt", "fresh"}}));

    archives::extractArchive((dir.path() / "in.zip").string(), target.string(), archives::Format::Zip, {},
                             false, 1 << 20);

    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(target))
        names.insert(e.path().filename().string());
    // Exact set equality also proves nothing else was left or added beside the extracted file.
    EXPECT_EQ(names, (std::set<std::string>{live, ".extract-Ab12Cd", "new.txt"}));
    EXPECT_EQ(readFile(target / "new.txt"), "fresh");
}

} // namespace
