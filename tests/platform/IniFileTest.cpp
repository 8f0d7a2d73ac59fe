/*
 * Tests IniFile on legacy INI text: encoding detection, lookup that ignores case, edits that keep
 * untouched lines, comments, line breaks and encoding byte for byte, saving with the file's
 * permissions, integer parsing, and odd lines. Values go in and out as UTF-8, while the file's
 * bytes stay in the encoding found at load.
 */
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using halvex::platform::IniFile;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

// A legacy skin file as written on Windows: GBK, CR LF, comments and a blank line.
const std::string kGbkFixture = "; \xC6\xA4\xB7\xF4\xC9\xE8\xD6\xC3\r\n" // "; 皮肤设置"
                                "[set]\r\n"
                                "skin = blue\r\n"
                                "fontname=\xCB\xCE\xCC\xE5\r\n" // 宋体
                                "\r\n"
                                "[Other]\r\n"
                                "# kept\r\n"
                                "a=1\r\n";

TEST(IniFile, ReadsGbkFixtureWithCaseInsensitiveNames)
{
    IniFile ini;
    ini.loadFromBytes(kGbkFixture);
    EXPECT_EQ(ini.encoding(), IniFile::Encoding::Gbk);
    // Lookup ignores the case of section and key, and spaces around = are trimmed from both the
    // name and the value.
    EXPECT_EQ(ini.readString("SET", "Skin", "x"), "blue");
    EXPECT_EQ(ini.readString("set", "FONTNAME"), "宋体");
    EXPECT_EQ(ini.readString("set", "fontsize", "def"), "def");
    EXPECT_EQ(ini.readString("nosuch", "a", "def"), "def");
    EXPECT_TRUE(ini.sectionExists("other"));
    EXPECT_TRUE(ini.valueExists("OTHER", "A"));
    // A line beginning with # is a comment, not a key.
    EXPECT_FALSE(ini.valueExists("other", "kept"));
    // sections and keys give names as spelled in the file, in file order.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"set", "Other"}));
    EXPECT_EQ(ini.keys("Set"), (std::vector<std::string>{"skin", "fontname"}));
    EXPECT_EQ(ini.toBytes(), kGbkFixture) << "an untouched file is written back byte for byte";
}

TEST(IniFile, WritesKeepOrderCommentsAndEncoding)
{
    TempDir dir;
    const auto path = dir.path() / "config.ini";
    writeFile(path, kGbkFixture);
    ::chmod(path.c_str(), 0600);

    IniFile ini;
    ASSERT_TRUE(ini.load(path.string()));
    // An existing key is rewritten in place under its file spelling; a new key goes after the
    // section's last entry and before its blank line; a new section is appended at the end.
    ini.writeString("SET", "FontName", "黑体");
    ini.writeString("set", "fontsize", "9");
    // CR and LF in a value each become a space, so "v\r\nx" is stored as v, two spaces, x.
    ini.writeString("New", "k", "v\r\nx");
    // Deleting a key removes only its own line; the comment before it stays.
    ini.deleteKey("other", "A");
    EXPECT_TRUE(ini.modified());
    ASSERT_TRUE(ini.save());

    EXPECT_EQ(readFile(path), "; \xC6\xA4\xB7\xF4\xC9\xE8\xD6\xC3\r\n"
                              "[set]\r\n"
                              "skin = blue\r\n"
                              "fontname=\xBA\xDA\xCC\xE5\r\n"
                              "fontsize=9\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "# kept\r\n"
                              "[New]\r\n"
                              "k=v  x\r\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "saving keeps the file's permissions";

    // The object stays usable after save, and the section is matched ignoring case.
    ini.eraseSection("other");
    EXPECT_FALSE(ini.sectionExists("Other"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"set", "New"}));
}

TEST(IniFile, EncodingIsDetectedAndKept)
{
    // A BOM is kept on write; without one, UTF-8 is chosen only when the bytes hold valid
    // multibyte sequences, and pure ASCII is taken as GBK.
    const struct
    {
        const char *what;
        std::string bytes;
        IniFile::Encoding encoding;
        const char *value;
    } cases[] = {
        {"BOM means UTF-8", "\xEF\xBB\xBF[s]\nk=中\n", IniFile::Encoding::Utf8Bom, "中"},
        {"valid UTF-8 hanzi without BOM", "[s]\nk=中\n", IniFile::Encoding::Utf8, "中"},
        {"GBK", "[s]\nk=\xD6\xD0\n", IniFile::Encoding::Gbk, "中"},
        {"plain ASCII is taken as GBK", "[s]\nk=x\n", IniFile::Encoding::Gbk, "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini;
        ini.loadFromBytes(c.bytes);
        EXPECT_EQ(ini.encoding(), c.encoding);
        EXPECT_EQ(ini.readString("S", "K"), c.value);
        // Each encoding writes back exactly the bytes it read.
        EXPECT_EQ(ini.toBytes(), c.bytes);
    }
}

TEST(IniFile, MissingFileLoadsEmptyAndSaveCreatesIt)
{
    TempDir dir;
    const auto path = dir.path() / "new.ini";
    IniFile ini;
    // load returns false for a missing file but keeps the path, so save creates the file, with CR
    // LF breaks.
    EXPECT_FALSE(ini.load(path.string()));
    EXPECT_TRUE(ini.sections().empty());
    ini.writeInteger("Main", "Count", -42);
    ini.writeString("Main", "Hex", "0x1F");
    ini.writeString("Main", "Bad", "12abc");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readFile(path), "[Main]\r\nCount=-42\r\nHex=0x1F\r\nBad=12abc\r\n");

    IniFile again;
    ASSERT_TRUE(again.load(path.string()));
    EXPECT_EQ(again.readInteger("main", "count", 0), -42);
    // readInteger takes 0x hex (0x1F gives 31) and returns the default when characters trail the
    // number, as with 12abc.
    EXPECT_EQ(again.readInteger("main", "hex", 0), 31);
    EXPECT_EQ(again.readInteger("main", "bad", 7), 7);
    EXPECT_EQ(again.readInteger("main", "none", 7), 7);
    // saveAs fails when the folder does not exist rather than creating it.
    EXPECT_FALSE(again.saveAs((dir.path() / "no/such/folder.ini").string()));
}

TEST(IniFile, OddLinesAreKeptAndValuesAreNotUnescaped)
{
    IniFile ini;
    // Lines before any section and lines without = are kept but ignored; spaces inside the
    // brackets are trimmed; an empty key name is allowed.
    ini.loadFromBytes("stray line\n[ s ]\nno equals sign\nk = \"quoted\\n\" \n=empty name\nk=second\n");
    EXPECT_EQ(ini.lineBreak(), "\n");
    // Values come back raw: quotes and backslash escapes stay, and only the surrounding spaces go.
    EXPECT_EQ(ini.readString("s", "k"), "\"quoted\\n\"");
    EXPECT_EQ(ini.readString("s", ""), "empty name");
    ini.writeString("s", "k", "new");
    // With a duplicate key, the first one is read and rewritten, and the rewritten line uses the
    // break found at load, LF here.
    EXPECT_EQ(ini.toBytes(), "stray line\n[ s ]\nno equals sign\nk=new\n=empty name\nk=second\n");
}

} // namespace
