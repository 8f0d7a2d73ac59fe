/*
 * Checks that UnZipfile extracts through a staging step. A failure from the size limit, from
 * damaged data or from two entries clashing on one flattened name throws EHalvexError. An existing
 * target is then left exactly as it was, and a target folder the call had to create is removed. A
 * success overwrites same-named files, adds new ones and leaves every other file in place. The
 * tests also pin the default extraction limit and show that a limit passed to one call overrides
 * the global one.
 */
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestSupport.h"
#include "support/ZipBytes.h"

#include "unit/CodecTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using codec_test::q;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;
using halvex::test::zipBytes;

namespace {

// Every file below a folder with its content, hidden ones included.
std::map<std::string, std::string> contentBelow(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        files[fs::relative(e.path(), dir).string()] = e.is_directory() ? "<dir>" : readFile(e.path());
    return files;
}

} // namespace

TEST(ArchiveStaging, AFailedExtractionLeavesTheTargetAsItWas)
{
    const std::string big(100000, 'x');
    std::string damaged = zipBytes({{"first.txt", "fine"}, {"keep.txt", std::string(5000, 'n')}});
    damaged[damaged.find(std::string(100, 'n')) + 50] = 'X'; // the second entry's CRC no longer fits

    struct Case
    {
        const char *what;
        std::string zip;
        qint64 limit;
    };
    // The bomb's four 100000-byte entries total 400000 bytes, so the 250000 limit is passed only
    // at the third entry, after two whole entries already fit.
    const Case cases[] = {
        {"a multi-entry bomb stops at the size limit",
         zipBytes({{"a.txt", big}, {"keep.txt", big}, {"c.txt", big}, {"d.txt", big}}), 250000},
        {"a damaged second entry", damaged, 0},
        {"two entries on one name once folders are dropped", zipBytes({{"a/x.txt", "1"}, {"b/x.txt", "2"}}),
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path target = dir.path() / "target";
        writeFile(target / "keep.txt", "old");
        fs::create_directories(target / "sub");
        // The snapshot includes the empty sub folder, so a rollback that removed it would show.
        const auto before = contentBelow(target);
        writeFile(dir.path() / "in.zip", c.zip);
        EXPECT_THROW(UnZipfile(q(dir.path() / "in.zip"), q(target), "", c.limit), EHalvexError);
        EXPECT_EQ(contentBelow(target), before);
        // The second run aims at a folder that does not exist yet.
        EXPECT_THROW(UnZipfile(q(dir.path() / "in.zip"), q(dir.path() / "fresh"), "", c.limit), EHalvexError);
        EXPECT_FALSE(fs::exists(dir.path() / "fresh")) << "a folder made for the extraction goes again";
    }
}

TEST(ArchiveStaging, SuccessReplacesAndAddsFilesAndKeepsTheRest)
{
    TempDir dir;
    const fs::path target = dir.path() / "target";
    writeFile(target / "keep.txt", "old");
    writeFile(target / "other.txt", "untouched");
    writeFile(dir.path() / "in.zip", zipBytes({{"dir/keep.txt", "new"}, {"added.txt", "a"}}));

    EXPECT_TRUE(UnZipfile(q(dir.path() / "in.zip"), q(target), ""));

    // dir/keep.txt lands as keep.txt because folders inside the archive are dropped, which is also
    // why the clash case above collides.
    const std::map<std::string, std::string> expected{
        {"keep.txt", "new"}, {"other.txt", "untouched"}, {"added.txt", "a"}};
    EXPECT_EQ(contentBelow(target), expected) << "no staging folder stays behind";
}

TEST(ArchiveStaging, TheDefaultLimitFitsPackagesAndCallersMayRaiseIt)
{
    TempDir dir;
    const std::string data(300000, 'z');
    writeFile(dir.path() / "in.zip", zipBytes({{"a.bin", data}}));
    const qint64 before = ArchiveExtractLimit();
    EXPECT_EQ(before, 256LL * 1024 * 1024);
    SetArchiveExtractLimit(200000);
    EXPECT_THROW(UnZipfile(q(dir.path() / "in.zip"), q(dir.path() / "out"), ""), EHalvexError);
    // The per-call limit of 400000 wins over the lowered global 200000, so the 300000-byte entry
    // fits.
    EXPECT_TRUE(UnZipfile(q(dir.path() / "in.zip"), q(dir.path() / "out"), "", 400000));
    // EXPECT failures do not leave the test, so the global limit is put back whatever the checks
    // above gave.
    SetArchiveExtractLimit(before);
    EXPECT_EQ(readFile(dir.path() / "out/a.bin"), data);
}
