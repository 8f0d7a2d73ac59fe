#include "merrow/MerrowTestSupport.h"
#include "support/TestSupport.h"
#include "support/ZipBytes.h"

#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;
using halvex::test::zipBytes;
using namespace merrow_test;

namespace {

const std::string kKnownSealed = fromHex(kKnownSealedHex);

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
    Sealing()
        : m_env({{"HALVEX_REGISTRY_DIR", (m_dir.path() / "registry").string()},
                 {"XDG_DATA_HOME", (m_dir.path() / "data").string()},
                 {"TMPDIR", (m_dir.path() / "tmp").string()}})
    {
        fs::create_directories(m_dir.path() / "tmp");
        writeFile(path("public.key"), publicKeyFile(kFixedKey));
        writeFile(path("private.key"), privateKeyFile(kFixedKey));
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
        const std::string key = sessionKeyOf(sealed, kFixedKey);
        ASSERT_EQ(key.size(), 8u);
        for (char ch : key)
            EXPECT_TRUE(ch >= 0x21 && ch <= 0x7E) << "session key " << key;
        EXPECT_EQ(sealed, expectedSealedFile(key, c.content, c.tag, kFixedKey));

        ASSERT_EQ(lib().TW_DatFile(path("sealed.tq"), path("opened.bin"), path("private.key")), 0);
        EXPECT_EQ(readFile(path("opened.bin")), c.content);
    }
}

TEST_F(Sealing, EverySealingHasItsOwnSessionKey)
{
    writeFile(path("in.txt"), "same content");
    std::set<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(lib().TQ_DatFile(path("in.txt"), path("s.tq"), path("public.key"), "#t"), 0);
        keys.insert(sessionKeyOf(readFile(path("s.tq")), kFixedKey));
    }
    EXPECT_EQ(keys.size(), 5u);
}

TEST_F(Sealing, DamagedSealedFilesGiveTheirCodeAndLeaveTheDestination)
{
    auto patched = [](std::size_t offset, std::string bytes) {
        std::string s = kKnownSealed;
        s.replace(offset, bytes.size(), bytes);
        return s;
    };
    std::string notBlocks = patched(4, std::string("\x5F\0\0\0", 4));
    notBlocks.pop_back();
    writeFile(path("other.key"), privateKeyFile(kOtherKey));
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
        writeFile(path("dest.txt"), "old");
        const int code = lib().TW_DatFile(path("damaged.tq"), path("dest.txt"), path(c.key));
        EXPECT_TRUE(c.codes.count(code)) << "code " << code;
        EXPECT_EQ(readFile(path("dest.txt")), c.content ? c.content : "old");
    }
    EXPECT_EQ(lib().TW_DatFile(path("missing.tq"), path("dest.txt"), path("private.key")), -21);
    EXPECT_EQ(lib().TW_DatFile(path("damaged.tq"), path("dest.txt"), path("missing.key")), -22);
}

TEST_F(Sealing, KeyFilesAreReadByTheirLengthsAndRefusedWhenDamaged)
{
    const std::string good = publicKeyFile(kFixedKey);
    std::string pastEnd = good;
    pastEnd.replace(pastEnd.size() - 69, 1, "\x84"); // the first number's length: 4 bytes, far past the end
    struct Case
    {
        const char *what;
        std::string publicFile;
        std::string privateFile;
        int sealCode;
        int openCode;
    };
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
        EXPECT_EQ(lib().TW_DatFile(path("known.tq"), path("out.txt"), path("c-private.key")), c.openCode);
        fs::remove(path("out.tq"));
        fs::remove(path("out.txt"));
    }
    EXPECT_EQ(lib().TQ_DatFile(path("missing.txt"), path("out.tq"), path("public.key"), "#t"), -11);
    EXPECT_EQ(lib().TQ_DatFile(path("in.txt"), path("out.tq"), path("missing.key"), "#t"), -12);
    EXPECT_FALSE(fs::exists(path("out.tq")));
}

TEST_F(Sealing, ZippedSealingKeepsTheUsersFilesAndOpensIntoTheDestinationFile)
{
    writeFile(path("x.txt"), "zipped content");
    writeFile(path("x.zip"), "the user's own zip");
    const auto before = namesIn(path(""));

    ASSERT_EQ(lib().TQ_ZipFile(path("x.txt"), path("x.tq"), path("public.key"), "#Z"), 0);
    EXPECT_EQ(readFile(path("x.zip")), "the user's own zip");
    auto after = namesIn(path(""));
    after.erase("x.tq");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(tmp())) << "the intermediate zip is gone";

    // The archive's only file becomes the destination, whatever its stored name.
    EXPECT_EQ(lib().TW_ZipFile(path("x.tq"), path("out/renamed.txt"), path("private.key")), 1);
    EXPECT_EQ(readFile(path("out/renamed.txt")), "zipped content");
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"renamed.txt"});
    EXPECT_TRUE(fs::is_empty(tmp()));

    // A destination naming a folder receives the file under its own name.
    EXPECT_EQ(lib().TW_ZipFile(path("x.tq"), path("folder/"), path("private.key")), 1);
    EXPECT_EQ(readFile(path("folder/x.txt")), "zipped content");

    // A bare destination name means the library's own folder.
    EXPECT_EQ(lib().TW_ZipFile(path("x.tq"), "bare.txt", path("private.key")), 1);
    EXPECT_EQ(readFile(m_dir.path() / "module/bare.txt"), "zipped content");
}

TEST_F(Sealing, AZippedOpeningWritesOnlyTheDestination)
{
    const fs::path module = m_dir.path() / "module";
    const std::string library = readFile(module / "libMerrow.so");
    writeFile(path("planted.zip"), zipBytes({{"x.txt", "wanted"},
                                             {"existing.txt", "planted"},
                                             {"libMerrow.so", "planted"},
                                             {"sub/x.txt", "planted"}}));
    ASSERT_EQ(lib().TQ_DatFile(path("planted.zip"), path("planted.tq"), path("public.key"), "#p"), 0);
    writeFile(path("out/existing.txt"), "mine");

    struct Case
    {
        const char *what;
        std::string dest;
        int code;
        fs::path written; // empty when nothing may be written
    };
    const Case cases[] = {
        {"the member named as the destination", path("out/x.txt"), 1, path("out/x.txt")},
        {"a bare destination name: only it lands beside the library", "x.txt", 1, module / "x.txt"},
        {"no member of the destination's name among several", path("out/other.txt"), -23, {}},
        {"the library's own file", "libMerrow.so", -23, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto outBefore = namesIn(path("out"));
        const auto moduleBefore = namesIn(module);
        EXPECT_EQ(lib().TW_ZipFile(path("planted.tq"), c.dest, path("private.key")), c.code);
        auto outAfter = namesIn(path("out"));
        auto moduleAfter = namesIn(module);
        if (!c.written.empty()) {
            EXPECT_EQ(readFile(c.written), "wanted");
            outAfter.erase(c.written.filename().string());
            moduleAfter.erase(c.written.filename().string());
            fs::remove(c.written);
        }
        EXPECT_EQ(outAfter, outBefore);
        EXPECT_EQ(moduleAfter, moduleBefore);
        EXPECT_EQ(readFile(path("out/existing.txt")), "mine");
        EXPECT_TRUE(readFile(module / "libMerrow.so") == library) << "the library was replaced";
        EXPECT_TRUE(fs::is_empty(tmp()));
    }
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
    EXPECT_EQ(lib().TW_ZipFile(path("evil.tq"), path("out/x"), path("private.key")), -23);
    EXPECT_FALSE(fs::exists(path("evil.txt")));
    EXPECT_FALSE(fs::exists(path("out/fine.txt")));
    EXPECT_TRUE(fs::is_empty(tmp()));

    // The zip step's sealing failure is passed on; an unopenable file is the opening code.
    writeFile(path("x.txt"), "content");
    EXPECT_EQ(lib().TQ_ZipFile(path("x.txt"), path("x.tq"), path("missing.key"), "#n"), -12);
    writeFile(path("garbage.tq"), "not sealed at all");
    EXPECT_EQ(lib().TW_ZipFile(path("garbage.tq"), path("out/x"), path("private.key")), -23);
}

} // namespace
