/*
 * Drives sealing and opening end to end through the loaded library. Plain sealing is checked
 * against the known sample and the independent writer of MerrowTestSupport, then against damaged
 * sealed files and damaged key files, each with its expected code and an untouched destination.
 * Zipped opening is checked with zips built member by member by zipOfMembers, and with treeOf
 * snapshots taken before and after each call, so any stray write shows as a difference. Child
 * processes stopped or killed by SIGXFSZ partway through an unzip show which later calls sweep
 * leftover private folders in TMPDIR and staging folders beside the destination, and which ones
 * they keep.
 */
#include "merrow/MerrowTestSupport.h"
#include "support/TestSupport.h"
#include "support/ZipBytes.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/file.h>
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

// Decoded once from the hex sample in MerrowTestKeys.h; every test that needs the known file
// copies it from here.
const std::string kKnownSealed = fromHex(kKnownSealedHex);

// Only the direct entries of dir are listed. A set makes before-and-after comparisons independent
// of directory order.
std::set<std::string> namesIn(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A private module folder, registry hive folder and temporary folder, with the library loaded
// from the module folder and the fixed key files in place.
class Sealing : public ::testing::Test
{
protected:
    // TMPDIR points at a folder of the test's own, which zipped calls use for their private
    // folders and which the tests expect to be empty after each call.
    Sealing()
        : m_env({{"HALVEX_REGISTRY_DIR", (m_dir.path() / "registry").string()},
                 {"XDG_DATA_HOME", (m_dir.path() / "data").string()},
                 {"TMPDIR", (m_dir.path() / "tmp").string()}})
    {
        fs::create_directories(m_dir.path() / "tmp");
        writeFile(path("public.key"), publicKeyFile(kFixedKey));
        writeFile(path("private.key"), privateKeyFile(kFixedKey));
        // The module folder is the library's own folder, where a bare or empty destination sends
        // zipped members.
        m_library = std::make_unique<MerrowLibrary>(m_dir.path() / "module");
    }

    std::string path(const std::string &name) const { return (m_dir.path() / "files" / name).string(); }
    const MerrowLibrary &lib() const { return *m_library; }
    fs::path tmp() const { return m_dir.path() / "tmp"; }

    TempDir m_dir;
    EnvironmentFor m_env;
    std::unique_ptr<MerrowLibrary> m_library;
};

TEST_F(Sealing, TheKnownFileOpensAndTheIndependentWriterAgreesWithIt)
{
    // With the sample's session key, the independent writer must give the sample byte for byte.
    // The library must then open that same sample back to its content.
    EXPECT_EQ(expectedSealedFile("k3Y#9!aZ", "0123456789", "#ABC", kFixedKey), kKnownSealed);
    writeFile(path("known.tq"), kKnownSealed);
    ASSERT_EQ(lib().TW_DatFile(path("known.tq"), path("out.txt"), path("private.key")), 0);
    EXPECT_EQ(readFile(path("out.txt")), "0123456789");
}

TEST_F(Sealing, SealedBytesAreExactlyTheFormat)
{
    struct Case
    {
        const char *what;
        std::string content;
        std::string tag;
    };
    // Traced through expectedSealedFile: 10 bytes give 16 of ciphertext and a total of 48 + 32 +
    // 16. 70004 bytes give the CRC only their first 4468. 16 bytes stay 16. A 40-byte tag after
    // "#" is cut to 27.
    const Case cases[] = {
        {"10 bytes: 16 of ciphertext, total 64 + R", "0123456789", "#ABC"},
        {"the empty file: plain length 0, no ciphertext", "", "#ABC"},
        {"a body above 64 KB: the CRC counts its length mod 65536", std::string(70001, 'q') + "end", "#x"},
        {"whole blocks get no extra block; a long tag is cut to 27 bytes and its zero",
         std::string(16, '\x07'), "#" + std::string(40, 'T')},
        {"a tag of one character stores nothing", "a\0b", "#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in.bin"), c.content);
        ASSERT_EQ(lib().TQ_DatFile(path("in.bin"), path("sealed.tq"), path("public.key"), c.tag), 0);
        const std::string sealed = readFile(path("sealed.tq"));
        // Because sessionKeyOf keeps no leading zeros, a length of exactly 8 also shows that the
        // key had no leading zero byte. Each byte must be printable ASCII, from 0x21 to 0x7E.
        const std::string key = sessionKeyOf(sealed, kFixedKey);
        ASSERT_EQ(key.size(), 8u);
        for (char ch : key)
            EXPECT_TRUE(ch >= 0x21 && ch <= 0x7E) << "session key " << key;
        // The session key is the only random input, so once it is known the whole file must match
        // the independent writer exactly.
        EXPECT_EQ(sealed, expectedSealedFile(key, c.content, c.tag, kFixedKey));

        ASSERT_EQ(lib().TW_DatFile(path("sealed.tq"), path("opened.bin"), path("private.key")), 0);
        EXPECT_EQ(readFile(path("opened.bin")), c.content);
    }
}

TEST_F(Sealing, EverySealingHasItsOwnSessionKey)
{
    writeFile(path("in.txt"), "same content");
    std::set<std::string> keys;
    // The same content is sealed five times into the same file. Five distinct recovered keys mean
    // no sealing reuses a session key.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(lib().TQ_DatFile(path("in.txt"), path("s.tq"), path("public.key"), "#t"), 0);
        keys.insert(sessionKeyOf(readFile(path("s.tq")), kFixedKey));
    }
    EXPECT_EQ(keys.size(), 5u);
}

TEST_F(Sealing, DamagedSealedFilesGiveTheirCodeAndLeaveTheDestination)
{
    // A copy of the known sample with bytes overwritten at offset; the length stays the same,
    // since replace swaps an equal count.
    auto patched = [](std::size_t offset, std::string bytes) {
        std::string s = kKnownSealed;
        s.replace(offset, bytes.size(), bytes);
        return s;
    };
    // The total length field is rewritten and the last byte dropped, so that the ciphertext is not
    // a whole number of 8-byte blocks and -25 is expected rather than the -23 a bare truncation
    // gives.
    std::string notBlocks = patched(4, std::string("\x5F\0\0\0", 4));
    notBlocks.pop_back();
    writeFile(path("other.key"), privateKeyFile(kOtherKey));
    // The numbers are written as 32 bytes, without the leading zero byte of the system's 33-byte
    // form.
    writeFile(path("short-numbers.key"),
              keyFileBytes(fromHex(kFixedKey.modulus), fromHex(kFixedKey.privateExp)));

    struct Case
    {
        const char *what;
        std::string sealed;
        const char *key;
        std::set<int> codes;
        const char *content; // expected output for success
    };
    // A wrong private exponent decrypts the RSA block to unpredictable bytes, so which later check
    // fails first varies; each of the listed codes is accepted. The last two cases succeed, which
    // shows that magic, version and CRC are not checked and that a zero plain length writes the
    // trimmed text.
    const Case cases[] = {
        {"another key pair", kKnownSealed, "other.key", {-24, -26, -27}, nullptr},
        {"the sealing key cannot open", kKnownSealed, "public.key", {-24, -26, -27}, nullptr},
        {"key numbers of 32 bytes are refused", kKnownSealed, "short-numbers.key", {-23}, nullptr},
        {"ciphertext not whole blocks", notBlocks, "private.key", {-25}, nullptr},
        {"shorter than a header", kKnownSealed.substr(0, 40), "private.key", {-23}, nullptr},
        {"cut inside the RSA block", kKnownSealed.substr(0, 60), "private.key", {-23}, nullptr},
        {"cut inside the ciphertext", kKnownSealed.substr(0, 90), "private.key", {-23}, nullptr},
        {"RSA length beyond the file", patched(9, "\xFF\xFF"), "private.key", {-23}, nullptr},
        {"RSA length 0", patched(9, std::string(2, '\0')), "private.key", {-24}, nullptr},
        {"total length beyond the file", patched(4, "\xFF\xFF\xFF\xFF"), "private.key", {-23}, nullptr},
        {"total length inside the header",
         patched(4, std::string("\x0A\0\0\0", 4)),
         "private.key",
         {-23},
         nullptr},
        {"plain length beyond the content",
         patched(12, std::string("\xE8\x03\0\0", 4)),
         "private.key",
         {-28},
         nullptr},
        {"magic, version and CRC are not checked",
         patched(0, "XX\x07\x07") + "",
         "private.key",
         {0},
         "0123456789"},
        {"plain length 0 keeps the trimmed text",
         patched(12, std::string(4, '\0')),
         "private.key",
         {0},
         "0123456789"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("damaged.tq"), c.sealed);
        // The destination is filled with "old" first, so a failure must leave it as it was and a
        // success must replace it.
        writeFile(path("dest.txt"), "old");
        const int code = lib().TW_DatFile(path("damaged.tq"), path("dest.txt"), path(c.key));
        EXPECT_TRUE(c.codes.count(code)) << "code " << code;
        EXPECT_EQ(readFile(path("dest.txt")), c.content ? c.content : "old");
    }
    // A missing sealed file gives -21 and a missing key file -22. These codes differ from the
    // sealing side's -11 and -12.
    EXPECT_EQ(lib().TW_DatFile(path("missing.tq"), path("dest.txt"), path("private.key")), -21);
    EXPECT_EQ(lib().TW_DatFile(path("damaged.tq"), path("dest.txt"), path("missing.key")), -22);
}

TEST_F(Sealing, KeyFilesAreReadByTheirLengthsAndRefusedWhenDamaged)
{
    const std::string good = publicKeyFile(kFixedKey);
    std::string pastEnd = good;
    // The damaged bytes serve as both the public and the private file of their case.
    pastEnd.replace(pastEnd.size() - 69, 1, "\x84"); // the first number's length: 4 bytes, far past the end
    struct Case
    {
        const char *what;
        std::string publicFile;
        std::string privateFile;
        int sealCode;
        int openCode;
    };
    // The same defect gives different codes on each side: sealing says -17 for numbers of the
    // wrong shape and -13 for an unreadable file, while opening says -23 for both. A long-form
    // outer length is accepted on both sides.
    const Case cases[] = {
        {"long-form outer length", publicKeyFile(kFixedKey, 300), privateKeyFile(kFixedKey, 300), 0, 0},
        {"numbers of 32 bytes", keyFileBytes(fromHex(kFixedKey.modulus), fromHex(kFixedKey.publicExp)),
         keyFileBytes(fromHex(kFixedKey.modulus), fromHex(kFixedKey.privateExp)), -17, -23},
        {"a 3-byte exponent", keyFileBytes(keyNumber(kFixedKey.modulus), fromHex("010001")),
         keyFileBytes(keyNumber(kFixedKey.modulus), fromHex("010001")), -17, -23},
        {"an even modulus",
         keyFileBytes(keyNumber(std::string(63, '2') + "4"), keyNumber(kFixedKey.publicExp)),
         keyFileBytes(keyNumber(std::string(63, '2') + "4"), keyNumber(kFixedKey.privateExp)), -17, -23},
        {"cut in half", good.substr(0, good.size() / 2), privateKeyFile(kFixedKey).substr(0, 60), -13, -23},
        {"a length past the end", pastEnd, pastEnd, -13, -23},
        {"empty", "", "", -13, -23},
    };
    writeFile(path("in.txt"), "payload");
    writeFile(path("known.tq"), kKnownSealed);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("c-public.key"), c.publicFile);
        writeFile(path("c-private.key"), c.privateFile);
        EXPECT_EQ(lib().TQ_DatFile(path("in.txt"), path("out.tq"), path("c-public.key"), "#t"), c.sealCode);
        // The opening reads the fixed known.tq and not the file just sealed, so each code depends
        // only on its own side's key file.
        EXPECT_EQ(lib().TW_DatFile(path("known.tq"), path("out.txt"), path("c-private.key")), c.openCode);
        fs::remove(path("out.tq"));
        fs::remove(path("out.txt"));
    }
    EXPECT_EQ(lib().TQ_DatFile(path("missing.txt"), path("out.tq"), path("public.key"), "#t"), -11);
    EXPECT_EQ(lib().TQ_DatFile(path("in.txt"), path("out.tq"), path("missing.key"), "#t"), -12);
    // Neither a missing source (-11) nor a missing key (-12) leaves an output file behind.
    EXPECT_FALSE(fs::exists(path("out.tq")));
}

TEST_F(Sealing, ZippedSealingKeepsTheUsersFilesAndOpensIntoTheDestinationsFolder)
{
    writeFile(path("x.txt"), "zipped content");
    writeFile(path("x.zip"), "the user's own zip");
    const auto before = namesIn(path(""));

    // The intermediate zip must not be made beside the source: the user's own x.zip keeps its
    // content, and the folder gains nothing but x.tq.
    ASSERT_EQ(lib().TQ_ZipFile(path("x.txt"), path("x.tq"), path("public.key"), "#Z"), 0);
    EXPECT_EQ(readFile(path("x.zip")), "the user's own zip");
    auto after = namesIn(path(""));
    after.erase("x.tq");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(tmp())) << "the intermediate zip is gone";

    // The member keeps its stored name in the destination's folder; the name part of DestFile
    // is not used (the original's unzip takes only the folder).
    EXPECT_EQ(lib().TW_ZipFile(path("x.tq"), path("out/renamed.txt"), path("private.key")), 1);
    EXPECT_EQ(readFile(path("out/x.txt")), "zipped content");
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"x.txt"});
    EXPECT_TRUE(fs::is_empty(tmp()));

    // A destination ending in "/" is that folder.
    EXPECT_EQ(lib().TW_ZipFile(path("x.tq"), path("folder/"), path("private.key")), 1);
    EXPECT_EQ(readFile(path("folder/x.txt")), "zipped content");

    // A bare destination name means the library's own folder.
    EXPECT_EQ(lib().TW_ZipFile(path("x.tq"), "bare.txt", path("private.key")), 1);
    EXPECT_EQ(readFile(m_dir.path() / "module/x.txt"), "zipped content");
    EXPECT_FALSE(fs::exists(m_dir.path() / "module/bare.txt"));
}

// A member of a test zip: a file (with its mode), a stored folder, a symbolic link or a device.
struct Member
{
    // Device is never written as a device: zipOfMembers stores it as a file and then patches its
    // mode.
    enum Kind
    {
        File,
        Folder,
        Link,
        Device
    };
    std::string name;
    std::string bytes; // a file's content, a link's target
    Kind kind = File;
    int mode = 0644;
};

std::string zipOfMembers(const std::vector<Member> &members)
{
    std::string out;
    // The archive is written into out through halvex::test::zipWriterInto with libarchive calls.
    archive *w = halvex::test::zipWriterInto(out);
    for (const Member &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        // Folders always get mode 0755 and size 0. Only file members carry data, and a link keeps
        // its target in the entry and not as data.
        archive_entry_set_filetype(e, m.kind == Member::Folder ? AE_IFDIR
                                      : m.kind == Member::Link ? AE_IFLNK
                                                               : AE_IFREG);
        archive_entry_set_perm(e, mode_t(m.kind == Member::Folder ? 0755 : m.mode));
        if (m.kind == Member::Link)
            archive_entry_set_symlink(e, m.bytes.c_str());
        archive_entry_set_size(e, m.kind == Member::File ? la_int64_t(m.bytes.size()) : 0);
        archive_write_header(w, e);
        if (m.kind == Member::File)
            archive_write_data(w, m.bytes.data(), m.bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
    // The zip writer stores no devices: a device member is a file whose Unix mode in the
    // central directory says character device.
    for (const Member &m : members) {
        if (m.kind != Member::Device)
            continue;
        const std::string header = std::string("PK\x01\x02", 4);
        // Walks every central-directory header, read little-endian: name length at offset 28, name
        // at 46. Each header whose name matches is patched, not just the first.
        for (std::size_t at = out.find(header); at != std::string::npos; at = out.find(header, at + 4)) {
            const std::size_t nameLength =
                std::uint8_t(out[at + 28]) | std::size_t(std::uint8_t(out[at + 29])) << 8;
            if (out.compare(at + 46, nameLength, m.name) != 0)
                continue;
            // Setting "made by" to Unix makes the external attributes at offset 38 carry a Unix
            // mode in their upper 16 bits.
            out[at + 5] = 3; // made by Unix
            const std::uint32_t mode = std::uint32_t(S_IFCHR | 0644) << 16;
            for (int i = 0; i < 4; ++i)
                out[at + 38 + std::size_t(i)] = char(mode >> (8 * i));
        }
    }
    return out;
}

// Everything below root by relative path: a folder, a link and its target, or a file's content
// with its execute bit (a large one by its size, inode and time of change, which any writing or
// replacing changes).
std::map<std::string, std::string> treeOf(const fs::path &root)
{
    std::map<std::string, std::string> tree;
    // recursive_directory_iterator does not follow directory links, so a link is listed once as a
    // link and its target's contents are not.
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) {
            tree[rel] = "link to " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            tree[rel] = "folder";
        } else {
            struct stat st
            {
            };
            ::lstat(e.path().c_str(), &st);
            // Files of up to 256 bytes are compared by content. Larger ones, such as the loaded
            // libMerrow.so, are compared by size, inode and change time, so a rewrite or
            // replacement of them shows without reading them. An owner execute bit adds "program
            // ".
            tree[rel] = ((st.st_mode & S_IXUSR) ? "program " : "") +
                        (st.st_size <= 256
                             ? readFile(e.path())
                             : std::to_string(st.st_size) + " bytes, inode " + std::to_string(st.st_ino) +
                                   ", changed " + std::to_string(st.st_ctim.tv_sec) + "." +
                                   std::to_string(st.st_ctim.tv_nsec));
        }
    }
    return tree;
}

// What TW_ZipFile does with a sealed zip: every member into the folder part of DestFile (the
// library's folder for a DestFile without "/"), or nothing at all.
TEST_F(Sealing, ASealedZipUnpacksEveryMemberIntoTheDestinationsFolderOrNothing)
{
    // The module folder gets a library, an executable and a plugins subfolder, so that cases can
    // aim members at them.
    const fs::path module = m_dir.path() / "module";
    writeFile(module / "libhalvex_core.so", "the core library");
    writeFile(module / "halvex", "#!/bin/sh\n");
    fs::permissions(module / "halvex", fs::perms::owner_exec, fs::perm_options::add);
    writeFile(module / "plugins/readme.txt", "plugins");
    writeFile(path("out/existing.txt"), "mine");
    writeFile(path("elsewhere.txt"), "not in the destination");
    // A link in the destination folder pointing to a file outside it.
    fs::create_symlink(path("elsewhere.txt"), path("out/linked.txt"));
    // A hard link sharing the loaded library's inode, so a member named mirror in out/ would write
    // into libMerrow.so itself.
    fs::create_hard_link(module / "libMerrow.so", path("out/mirror"));
    // 300 bytes is more than the 255 bytes a Linux file name may hold.
    const std::string climbing(300, 'n');

    struct Case
    {
        const char *what;
        std::vector<Member> members;
        std::string dest;
        int code;
        std::map<std::string, std::string> written; // below the test's folder; empty for a refusal
    };
    // Paths in written are relative to the test folder: "files/..." below path(), "module/..." for
    // the library's folder. A refusal expects the whole tree unchanged, so the harmless report.txt
    // beside a bad member must not land either.
    const Case cases[] = {
        {"two members with a sub-folder both land",
         {{"report.txt", "report"}, {"docs/readme.txt", "readme"}},
         path("out/x"),
         2,
         {{"files/out/report.txt", "report"},
          {"files/out/docs", "folder"},
          {"files/out/docs/readme.txt", "readme"}}},
        {"a stored folder is a member too",
         {{"docs/", "", Member::Folder}, {"docs/readme.txt", "readme"}},
         path("out/x"),
         2,
         {{"files/out/docs", "folder"}, {"files/out/docs/readme.txt", "readme"}}},
        {"an existing file of the destination's folder is replaced",
         {{"existing.txt", "new"}},
         path("out/x"),
         1,
         {{"files/out/existing.txt", "new"}}},
        {"a missing destination folder is made",
         {{"report.txt", "report"}},
         path("new/deeper/x"),
         1,
         {{"files/new", "folder"},
          {"files/new/deeper", "folder"},
          {"files/new/deeper/report.txt", "report"}}},
        {"programs and libraries outside the library's folder land",
         {{"tool", "#!/bin/sh\n", Member::File, 0755}, {"libextra.so", "lib"}},
         path("out/x"),
         2,
         {{"files/out/tool", "program #!/bin/sh\n"}, {"files/out/libextra.so", "lib"}}},
        {"a member climbing out with \"..\"",
         {{"report.txt", "report"}, {"../evil.txt", "outside"}},
         path("out/x"),
         -23,
         {}},
        {"a \"..\" that would stay inside",
         {{"report.txt", "report"}, {"docs/../sneaky.txt", "x"}},
         path("out/x"),
         -23,
         {}},
        {"an absolute member name",
         {{"report.txt", "report"}, {path("abs.txt"), "absolute"}},
         path("out/x"),
         -23,
         {}},
        {"a link member",
         {{"report.txt", "report"}, {"passwd", "/etc/passwd", Member::Link}},
         path("out/x"),
         -23,
         {}},
        {"a device member", {{"report.txt", "report"}, {"null", "", Member::Device}}, path("out/x"), -23, {}},
        {"a member over a link of the destination's folder",
         {{"linked.txt", "through the link"}},
         path("out/x"),
         -23,
         {}},
        {"a name the folder cannot hold",
         {{"report.txt", "report"}, {climbing, "too long"}},
         path("out/x"),
         -23,
         {}},
        {"a member both file and folder",
         {{"docs", "a file"}, {"docs/readme.txt", "readme"}},
         path("out/x"),
         -23,
         {}},
        {"a refusal leaves no destination folder made for it",
         {{"report.txt", "report"}, {"../evil.txt", "x"}},
         path("new/x"),
         -23,
         {}},
        {"an archive without members", {}, path("out/x"), -23, {}},
        {"the library's own file under another name", {{"mirror", "planted"}}, path("out/x"), -23, {}},
        {"a member named like the library", {{"libMerrow.so", "planted"}}, "x", -23, {}},
        {"an empty DestFile unpacks into the library's folder",
         {{"report.txt", "report"}},
         "",
         1,
         {{"module/report.txt", "report"}}},
        {"an empty DestFile and a member named like a library of its folder",
         {{"report.txt", "report"}, {"libhalvex_core.so", "planted"}},
         "",
         -23,
         {}},
        {"a member replacing a program of the library's folder", {{"halvex", "planted"}}, "", -23, {}},
        {"a new program in the library's folder", {{"tool", "#!/bin/sh\n", Member::File, 0755}}, "", -23, {}},
        {"a new library below the library's folder", {{"plugins/libplug.so", "planted"}}, "", -23, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("case.zip"), zipOfMembers(c.members));
        ASSERT_EQ(lib().TQ_DatFile(path("case.zip"), path("case.tq"), path("public.key"), "#c"), 0);
        // The expected tree is this snapshot with the case's writes laid over it, so any other
        // change anywhere below the test folder fails the comparison.
        const auto before = treeOf(m_dir.path());
        EXPECT_EQ(lib().TW_ZipFile(path("case.tq"), c.dest, path("private.key")), c.code);
        auto expected = before;
        for (const auto &[name, content] : c.written)
            expected[name] = content;
        EXPECT_EQ(treeOf(m_dir.path()), expected);
        // TMPDIR must be empty after every call, whether it succeeded or was refused.
        EXPECT_TRUE(fs::is_empty(tmp()));
        // Back to the state before the case, also after a failed expectation, so that no case
        // hides behind what an earlier one left.
        for (const auto &[name, content] : treeOf(m_dir.path())) {
            if (!before.count(name))
                fs::remove_all(m_dir.path() / name);
        }
        // Only replaced small files need their old value restored. For them treeOf's value is the
        // file's content, so writing it back restores "mine" in existing.txt.
        for (const auto &[name, content] : c.written) {
            if (before.count(name))
                writeFile(m_dir.path() / name, before.at(name));
        }
    }
}

// A root's update and data folders are live: the loader acts on an install journal or a pending script
// found there, and the database and its key live in data/. TW_ZipFile writes nothing there, whatever
// way the destination or a member reaches them, and everything else still lands.
TEST_F(Sealing, ASealedZipWritesNothingIntoARootsUpdateOrDataFolder)
{
    // The deployment file in data/ marks this folder as a root; its update/ folder starts empty.
    const fs::path root = m_dir.path() / "files" / "root";
    writeFile(root / "data" / "halvex.deploy", "[Deployment]\n");
    writeFile(root / "bin" / "Halvex", "the program");
    fs::create_directories(root / "update");
    // A link outside the root leading into its update folder.
    fs::create_directory_symlink(root / "update", path("uplink"));
    const std::string journal = "HALVEX-INSTALL 1\nstate placing\nfile 1 Halvex\n";
    struct Case
    {
        const char *what;
        std::vector<Member> members;
        std::string dest;
        int code;
    };
    // The first case mixes three members aimed at update/, and all of them are refused. The last
    // case uses the same root with another subfolder and succeeds.
    const Case cases[] = {
        {"an install journal, a backup and a pending script from the root",
         {{"update/install.journal", journal},
          {"update/staging-0123456789AB.backup/Halvex", "#!/bin/sh\n", Member::File, 0755},
          {"update/dbupdate.sql", "delete from SystemConfig"}},
         (root / "x").string(),
         -23},
        {"into the update folder", {{"dbupdate.sql", "x"}}, (root / "update/x").string(), -23},
        {"into the data folder", {{"HalvexDB.db", "x"}}, (root / "data/x").string(), -23},
        {"into the update folder through a link", {{"dbupdate.sql", "x"}}, path("uplink/x"), -23},
        {"a member whose folder is the data folder",
         {{"data/halvex.deploy", "[Deployment]\n"}},
         (root / "x").string(),
         -23},
        {"elsewhere in the root", {{"docs/readme.txt", "readme"}}, (root / "x").string(), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("case.zip"), zipOfMembers(c.members));
        ASSERT_EQ(lib().TQ_DatFile(path("case.zip"), path("case.tq"), path("public.key"), "#c"), 0);
        const auto before = treeOf(root);
        EXPECT_EQ(lib().TW_ZipFile(path("case.tq"), c.dest, path("private.key")), c.code);
        // A refusal is checked by the root's tree staying unchanged, and the one success by its
        // readme landing.
        if (c.code < 0)
            EXPECT_EQ(treeOf(root), before);
        else
            EXPECT_EQ(readFile(root / "docs" / "readme.txt"), "readme");
        EXPECT_TRUE(fs::is_empty(tmp()));
    }
}

// The library's own root (the folder above the "bin/" it lies in) is a root even without a deployment
// file there.
TEST(SealingInARoot, TheLibrarysOwnRootsUpdateFolderIsLive)
{
    TempDir dir;
    const EnvironmentFor env({{"HALVEX_REGISTRY_DIR", (dir.path() / "registry").string()},
                              {"XDG_DATA_HOME", (dir.path() / "share").string()},
                              {"TMPDIR", (dir.path() / "tmp").string()}});
    fs::create_directories(dir.path() / "tmp");
    fs::create_directories(dir.path() / "root" / "update");
    writeFile(dir.path() / "public.key", publicKeyFile(kFixedKey));
    writeFile(dir.path() / "private.key", privateKeyFile(kFixedKey));
    // Loaded from root/bin, so root is the library's own root without any deployment file in it.
    const MerrowLibrary lib(dir.path() / "root" / "bin");
    writeFile(dir.path() / "case.zip", zipOfMembers({{"update/dbupdate.sql", "x"}}));
    ASSERT_EQ(lib.TQ_DatFile((dir.path() / "case.zip").string(), (dir.path() / "case.tq").string(),
                             (dir.path() / "public.key").string(), "#c"),
              0);
    EXPECT_EQ(lib.TW_ZipFile((dir.path() / "case.tq").string(), (dir.path() / "root" / "x").string(),
                             (dir.path() / "private.key").string()),
              -23);
    // Besides the -23, the update folder must stay empty.
    EXPECT_TRUE(fs::is_empty(dir.path() / "root" / "update"));
}

// A process that has ended and was reaped: its id names no process.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    // The child exits at once and the parent reaps it, so the returned id can serve as the owner
    // of leftover folders whose process has ended.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A child process that runs TW_ZipFile on a sealed zip whose member is larger than 1 MiB with a
// file size limit of 1 MiB: writing the member raises SIGXFSZ in the middle of the unzip, whose
// handler does what the test asks (a real kill, or a stop). The decrypted zip itself is small.
class ZippedCallInChild
{
public:
    ZippedCallInChild(const MerrowLibrary &lib, const std::string &sealed, const std::string &dest,
                      const std::string &key, void (*onLimit)(int))
    {
        m_pid = ::fork();
        // Only the child runs the call and exits with 0 when TW_ZipFile returns -23, which is what
        // a write refused at the size limit gives once the handler returns.
        if (m_pid == 0) {
            ::signal(SIGXFSZ, onLimit);
            // Soft and hard limits of 1 MiB. A write past them raises SIGXFSZ, and if the handler
            // returns, the write fails with EFBIG.
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const int code = lib.TW_ZipFile(sealed, dest, key);
            ::_exit(code == -23 ? 0 : 1);
        }
    }
    // A child the test left (a failed assertion) is killed, so it never holds the run.
    ~ZippedCallInChild()
    {
        // Skips a failed fork (-1) and a child already reaped. SIGKILL also ends a stopped child.
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ZippedCallInChild(const ZippedCallInChild &) = delete;
    ZippedCallInChild &operator=(const ZippedCallInChild &) = delete;

    pid_t pid() const { return m_pid; }
    // The child's next change: its end, or (WUNTRACED) a stop.
    int wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, WUNTRACED);
        // A stop leaves m_ended false, so the destructor still kills a child that is only stopped.
        m_ended = !WIFSTOPPED(status);
        return status;
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
};

TEST_F(Sealing, AKilledZippedCallLeavesNothingOnceTheLibraryRunsAgain)
{
    writeFile(path("big.txt"), std::string(4 << 20, 'z'));
    ASSERT_EQ(lib().TQ_ZipFile(path("big.txt"), path("big.tq"), path("public.key"), "#b"), 0);
    // The sealed zip must stay under the limit, so that SIGXFSZ comes while the member is unzipped
    // and not while the decrypted zip is written.
    ASSERT_LT(fs::file_size(path("big.tq")), 1u << 20) << "the member must compress";
    writeFile(path("small.txt"), "small");
    ASSERT_EQ(lib().TQ_ZipFile(path("small.txt"), path("small.tq"), path("public.key"), "#s"), 0);

    ZippedCallInChild child(lib(), path("big.tq"), path("killed/x"), path("private.key"),
                            [](int) { ::kill(::getpid(), SIGKILL); });
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    // What the killed call left: its private folder with the decrypted zip, and the unzip's
    // staging folder with part of the member in the destination's folder.
    const std::string owner = std::to_string(child.pid());
    // Private folders are named merrow-<pid>-<suffix> in TMPDIR, and the staging folder
    // .extract-<pid>-<suffix> lies in the destination's folder. Both are found through the child's
    // pid.
    const auto privateFolders = namesStartingWith(tmp(), "merrow-" + owner + "-");
    ASSERT_EQ(privateFolders.size(), 1u);
    EXPECT_TRUE(fs::exists(tmp() / privateFolders.front() / "big.zip"));
    ASSERT_EQ(namesStartingWith(path("killed"), ".extract-" + owner + "-").size(), 1u);

    // The library's next zipped call, into another folder, removes both.
    EXPECT_EQ(lib().TW_ZipFile(path("small.tq"), path("other/x"), path("private.key")), 1);
    EXPECT_EQ(readFile(path("other/small.txt")), "small");
    EXPECT_TRUE(fs::is_empty(tmp()));
    // The killed/ folder itself stays and is only emptied.
    EXPECT_TRUE(fs::is_empty(path("killed")));
}

TEST_F(Sealing, ALiveZippedCallInAnotherProcessKeepsItsFolders)
{
    writeFile(path("big.txt"), std::string(4 << 20, 'z'));
    ASSERT_EQ(lib().TQ_ZipFile(path("big.txt"), path("big.tq"), path("public.key"), "#b"), 0);
    writeFile(path("small.txt"), "small");
    ASSERT_EQ(lib().TQ_ZipFile(path("small.txt"), path("small.tq"), path("public.key"), "#s"), 0);

    // Stopped in the middle of its unzip: alive, holding its private folder.
    ZippedCallInChild child(lib(), path("big.tq"), path("busy/x"), path("private.key"),
                            [](int) { ::raise(SIGSTOP); });
    const int stopped = child.wait();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
    const std::string owner = std::to_string(child.pid());

    // Both an opening and a sealing run while the child is stopped, and neither may remove the
    // live child's folders.
    EXPECT_EQ(lib().TW_ZipFile(path("small.tq"), path("other/x"), path("private.key")), 1);
    EXPECT_EQ(lib().TQ_ZipFile(path("small.txt"), path("again.tq"), path("public.key"), "#s"), 0);
    const auto privateFolders = namesStartingWith(tmp(), "merrow-" + owner + "-");
    ASSERT_EQ(privateFolders.size(), 1u);
    EXPECT_TRUE(fs::exists(tmp() / privateFolders.front() / "big.zip"));
    EXPECT_EQ(namesStartingWith(path("busy"), ".extract-" + owner + "-").size(), 1u);

    // Continued, the child's call ends (refused by its size limit) and removes its own folders.
    ::kill(child.pid(), SIGCONT);
    const int ended = child.wait();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "status " << ended;
    EXPECT_TRUE(fs::is_empty(tmp()));
    // Unlike the killed case, the finished call also removes the busy/ folder it made.
    EXPECT_FALSE(fs::exists(path("busy")));
}

TEST_F(Sealing, LeftoverPrivateFoldersGoOnlyWhenTheirLockIsFreeAndTheirProcessEnded)
{
    const std::string dead = std::to_string(endedProcess());
    const std::string stale = "merrow-" + dead + "-aB3dE9";
    writeFile(tmp() / stale / "x.zip", "decrypted");
    // .destination names the folder where the stale staging folder lies. The sweep removes that
    // staging folder there and leaves the user's mine.txt beside it.
    writeFile(tmp() / stale / ".destination", path("stale/"));
    const std::string staging = ".extract-" + dead + "-Zz9Yy8";
    writeFile(path("stale/" + staging + "/half.bin"), "decrypted member");
    writeFile(path("stale/mine.txt"), "the user's");
    const std::string locked = "merrow-" + dead + "-Lk4Jh2"; // held, as by a call in another pid namespace
    writeFile(tmp() / locked / "x.zip", "in use");
    // getppid names a process that is alive, so its folder is kept even though nothing locks it.
    const std::string live = "merrow-" + std::to_string(::getppid()) + "-Qw5Er6"; // made, not yet locked
    writeFile(tmp() / live / "x.zip", "in use");
    const std::string legacy = "merrow-AbC123"; // no process to judge by
    writeFile(tmp() / legacy / "x.zip", "unknown");
    const std::string notAFolder = "merrow-" + dead + "-Fi7le0";
    writeFile(tmp() / notAFolder, "a file");

    // An exclusive flock on the folder, held across the sealing call, keeps it even though its pid
    // has ended.
    const int fd = ::open((tmp() / locked).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    writeFile(path("small.txt"), "small");
    EXPECT_EQ(lib().TQ_ZipFile(path("small.txt"), path("small.tq"), path("public.key"), "#s"), 0);
    ::close(fd);

    // Of the five leftovers only the stale one goes: the locked, live, pid-less and non-folder
    // entries all stay.
    EXPECT_EQ(namesIn(tmp()), (std::set<std::string>{locked, live, legacy, notAFolder}));
    EXPECT_EQ(namesIn(path("stale")), std::set<std::string>{"mine.txt"});

    // Once free, the next zipped call (an opening too) removes the held one.
    EXPECT_EQ(lib().TW_ZipFile(path("small.tq"), path("out/x"), path("private.key")), 1);
    EXPECT_EQ(namesIn(tmp()), (std::set<std::string>{live, legacy, notAFolder}));
}

TEST_F(Sealing, ZippedFailuresAreCodesNotSuccess)
{
    // Missing source: nothing is zipped.
    EXPECT_EQ(lib().TQ_ZipFile(path("none.txt"), path("n.tq"), path("public.key"), "#n"), -19);
    EXPECT_TRUE(fs::is_empty(tmp()));
    EXPECT_FALSE(fs::exists(path("none.zip")));

    // A sealed zip whose entry would leave the destination folder.
    writeFile(path("evil.zip"), zipBytes({{"../evil.txt", "outside"}, {"fine.txt", "inside"}}));
    ASSERT_EQ(lib().TQ_DatFile(path("evil.zip"), path("evil.tq"), path("public.key"), "#e"), 0);
    // The whole archive is refused, so fine.txt does not land even though its own name is
    // harmless.
    EXPECT_EQ(lib().TW_ZipFile(path("evil.tq"), path("out/x"), path("private.key")), -23);
    EXPECT_FALSE(fs::exists(path("evil.txt")));
    EXPECT_FALSE(fs::exists(path("out/fine.txt")));
    EXPECT_TRUE(fs::is_empty(tmp()));

    // The zip step's sealing failure is passed on; an unopenable file is the opening code.
    writeFile(path("x.txt"), "content");
    // A missing key during the sealing step comes back as the plain step's -12.
    EXPECT_EQ(lib().TQ_ZipFile(path("x.txt"), path("x.tq"), path("missing.key"), "#n"), -12);
    writeFile(path("garbage.tq"), "not sealed at all");
    // A file that is not sealed at all is refused as a whole with -23.
    EXPECT_EQ(lib().TW_ZipFile(path("garbage.tq"), path("out/x"), path("private.key")), -23);
}

} // namespace
