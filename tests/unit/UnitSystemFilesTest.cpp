/*
 * Tests the file and path helpers of unitSystem.h on real folders. The SystemFiles fixture gives
 * each test a fresh TempDir, at() builds paths inside it, and q() turns them into QString for the
 * helpers. The checks cover what the deleting and listing routines refuse, and how they treat
 * symbolic links, hidden names and the case of extensions. They also cover file facts and version
 * sidecar files, path arithmetic, copying, and deleting through the recycle call. Whole-file reads
 * and writes and Qt resources close the file.
 */
#include "framework/core/unit/system/unitSystem.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

QString q(const fs::path &p)
{
    return QString::fromStdString(p.string());
}

class SystemFiles : public ::testing::Test
{
protected:
    fs::path at(const char *relative) const { return dir.path() / relative; }
    TempDir dir;
};

TEST_F(SystemFiles, ClearDirDeletesContentsAndNeverFollowsLinks)
{
    writeFile(at("victim/keep.txt"), "outside");
    // The read-only file must still go, because removing an entry depends on its folder, not on
    // the file's own mode.
    writeFile(at("work/ro.txt"), "r");
    ::chmod(at("work/ro.txt").c_str(), 0444);
    writeFile(at("work/sub/deeper/x.bin"), "x");
    fs::create_directory_symlink(at("victim"), at("work/sub/link"));
    fs::create_symlink(at("victim/keep.txt"), at("work/filelink"));

    // Both links inside work are removed as links, so the file they point at survives.
    EXPECT_TRUE(OSClearDir(q(at("work")), true));
    EXPECT_FALSE(fs::exists(at("work")));
    EXPECT_EQ(readFile(at("victim/keep.txt")), "outside") << "a link is removed, never followed";

    writeFile(at("again/a.txt"), "a");
    fs::create_directory_symlink(at("again"), at("dirlink"));
    const struct
    {
        const char *what;
        QString dir;
    } refused[] = {
        {"empty path", ""},
        {"file-system root", "/"},
        {"root with extra slashes", "//"},
        {"missing folder", q(at("none"))},
        {"a link to a folder", q(at("dirlink"))},
        {"a link with a trailing slash", q(at("dirlink")) + "/"},
    };
    // Each refused path must return false without touching anything, which the later check on
    // again/a.txt confirms.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(OSClearDir(c.dir, true));
    }
    EXPECT_TRUE(fs::exists(at("again/a.txt")));

    // Entries whose name begins with "." stay, so the folder cannot go and the result is false.
    writeFile(at("hidden/.keep"), "");
    writeFile(at("hidden/gone.txt"), "");
    // gone.txt is still deleted before the failure is reported.
    EXPECT_FALSE(OSClearDir(q(at("hidden")), true));
    EXPECT_TRUE(fs::exists(at("hidden/.keep")));
    EXPECT_FALSE(fs::exists(at("hidden/gone.txt")));
    EXPECT_TRUE(OSClearDir(q(at("hidden")) + "/", false)) << "without RemoveDir nothing failed";
}

TEST_F(SystemFiles, FindMatchesExtensionsInAnyCaseClearOnlyInExactCase)
{
    for (const char *f : {"logs/a.log", "logs/a.LOG", "logs/a.txt", "logs/sub/b.log", "logs/.c.log"})
        writeFile(at(f), "x");
    QStringList found;
    // Extensions match in any case, and names starting with "." are skipped; the first call yields
    // full paths that include sub, and the second yields bare top-level names only.
    FindFilesByExName(q(at("logs")) + "/", {"log"}, true, found, true);
    found.sort();
    EXPECT_EQ(found, (QStringList{q(at("logs")) + "/a.LOG", q(at("logs")) + "/a.log",
                                  q(at("logs")) + "/sub/b.log"}));
    QStringList bare;
    FindFilesByExName(q(at("logs")) + "/", {"txt", "log"}, false, bare, false);
    bare.sort();
    EXPECT_EQ(bare, (QStringList{"a.LOG", "a.log", "a.txt"}));

    // Clearing by extension compares case exactly, descends into sub, and keeps the folders
    // themselves.
    EXPECT_TRUE(OSClearDirByExtName(q(at("logs")), false, {"log"}));
    EXPECT_FALSE(fs::exists(at("logs/a.log")));
    EXPECT_FALSE(fs::exists(at("logs/sub/b.log")));
    EXPECT_TRUE(fs::exists(at("logs/a.LOG")));
    EXPECT_TRUE(fs::exists(at("logs/a.txt")));
    EXPECT_TRUE(fs::exists(at("logs/sub")));
}

TEST_F(SystemFiles, FindFileListMatchesTheWindowsWay)
{
    for (const char *f :
         {"d/readme.TXT", "d/notes.txt", "d/Makefile", "d/sub.txt/inner.txt", "outside/o.txt"})
        writeFile(at(f), "x");
    fs::create_directory_symlink(at("outside"), at("d/link.txt"));
    const QString d = q(at("d")) + "/";

    // The wildcard ignores case, and a flat listing also matches folder names; the recursive
    // listing below keeps the link under its own name.
    QStringList flat = FindFileList(d, "*.txt", false);
    flat.sort();
    EXPECT_EQ(flat, (QStringList{"link.txt", "notes.txt", "readme.TXT", "sub.txt"}));
    QStringList deep = FindFileList(d, "*.txt", true);
    deep.sort();
    EXPECT_EQ(deep, (QStringList{"inner.txt", "link.txt", "notes.txt", "readme.TXT"}))
        << "folders are searched, not listed; a link to a folder is not followed";
    QStringList all = FindFileList(d, "*.*", false);
    // "*.*" also matches ".", ".." and names without a dot, and "make*." matches a name with no
    // extension.
    EXPECT_TRUE(all.contains(".") && all.contains("..") && all.contains("Makefile"));
    EXPECT_EQ(FindFileList(d, "make*.", false), QStringList{"Makefile"});
    EXPECT_EQ(FindFileList(d, "n?tes.*", false), QStringList{"notes.txt"});
    // A missing folder and the file-system root give nothing, and FindFilesByExName adds nothing
    // for empty text or for the root.
    EXPECT_TRUE(FindFileList(q(at("none")) + "/", "*.*", true).isEmpty());
    EXPECT_TRUE(FindFileList("/", "*.*", true).isEmpty()) << "the file-system root is refused";
    QStringList none;
    FindFilesByExName("", {"txt"}, true, none, true);
    FindFilesByExName("/", {"txt"}, true, none, true);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(SystemFiles, FileFacts)
{
    writeFile(at("f.bin"), "12345");
    fs::create_directories(at("folder"));
    EXPECT_EQ(OSGetFileSize(q(at("f.bin"))), 5);
    // -1 stands for both a folder and a missing path.
    EXPECT_EQ(OSGetFileSize(q(at("folder"))), -1);
    EXPECT_EQ(OSGetFileSize(q(at("none"))), -1);
    EXPECT_TRUE(OSFileDateTime(q(at("f.bin"))).isValid());
    EXPECT_FALSE(OSFileDateTime(q(at("none"))).isValid());
    EXPECT_TRUE(OSFileHasAttr(q(at("folder")), faDirectory));
    EXPECT_TRUE(OSFileHasAttr(q(at("f.bin")), faArchive));
    // A mask holds only when every bit in it holds; faReadOnly appears once the file mode drops
    // write permission.
    EXPECT_FALSE(OSFileHasAttr(q(at("f.bin")), faArchive | faReadOnly));
    ::chmod(at("f.bin").c_str(), 0444);
    EXPECT_TRUE(OSFileHasAttr(q(at("f.bin")), faArchive | faReadOnly));
    EXPECT_TRUE(OSDirExists(q(at("folder"))));
    EXPECT_FALSE(OSDirExists(q(at("f.bin"))));
    // The long name is the last path component, without the trailing slash.
    EXPECT_EQ(OSShortToLongFileName(q(at("folder")) + "/"), "folder");
    EXPECT_EQ(OSLongToShortFileName(q(at("none"))), "");

    EXPECT_EQ(OSFileVersionInfo(q(at("f.bin"))), nullptr);
    writeFile(at("f.bin.verinfo"), "[080403A8]\nFileVersion=1.2.3.4\nProductName=税务\n");
    const auto info = OSFileVersionInfo(q(at("f.bin")));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->FileVersion, "1.2.3.4");
    EXPECT_EQ(info->ProductName, QStringLiteral("税务"));
    EXPECT_TRUE(info->CompanyName.isEmpty());

    const QString temp = OSGetTempFileName("halvexprefix");
    ASSERT_FALSE(temp.isEmpty());
    // Only the first three characters of the prefix appear in the name, and the file is created
    // empty.
    EXPECT_TRUE(temp.startsWith(OSGetTempDir() + "hal"));
    EXPECT_EQ(OSGetFileSize(temp), 0);
    fs::remove(temp.toStdString());
}

TEST(SystemPaths, PathRoutinesTable)
{
    // Surrounding spaces are trimmed before one "/" is added, and blank text stays empty.
    EXPECT_EQ(AddDirSuffix("  /a/b "), "/a/b/");
    EXPECT_EQ(AddDirSuffix("/a/"), "/a/");
    EXPECT_EQ(AddDirSuffix("   "), "");
    // A path is absolute when it starts with "/" or with a drive letter whose colon is followed by
    // a separator.
    for (const char *yes : {"/x", "C:\\x", "d:/x"})
        EXPECT_TRUE(OSPathIsAbsolute(yes)) << yes;
    for (const char *no : {"", "x/y", "C:", "C:x", "1:\\x"})
        EXPECT_FALSE(OSPathIsAbsolute(no)) << no;
    // Backslashes count as separators, and "." and ".." are resolved against the base unless the
    // second path is absolute; a ".." beyond a relative base is kept, so "a" with "..\\..\\c"
    // gives "../c".
    EXPECT_EQ(GetAbsolutePath("/opt/halvex/bin/", "..\\data\\.\\x.db"), "/opt/halvex/data/x.db");
    EXPECT_EQ(GetAbsolutePath("/opt/halvex/bin", "/etc/x"), "/etc/x");
    EXPECT_EQ(GetAbsolutePath("a/b", "../c"), "a/c");
    EXPECT_EQ(GetAbsolutePath("a", "..\\..\\c"), "../c");
    ::setenv("HALVEX_TEST_HOME", "/home/t", 1);
    // The reference is expanded once; the second occurrence is left as written, and so is an
    // unknown variable.
    EXPECT_EQ(EnvironmentVariablePathToAbsolutePath("%HALVEX_TEST_HOME%/a/%HALVEX_TEST_HOME%"),
              "/home/t/a/%HALVEX_TEST_HOME%");
    EXPECT_EQ(EnvironmentVariablePathToAbsolutePath("%HALVEX_NO_SUCH_VAR%/a"), "%HALVEX_NO_SUCH_VAR%/a");
    EXPECT_EQ(EnvironmentVariablePathToAbsolutePath("%a%"), "%a%");
    ::unsetenv("HALVEX_TEST_HOME");
    EXPECT_TRUE(OSValidFileName("报表 2024.krv"));
    for (const char *bad : {"", "a<b", "a>b", "a\"b", "a[b", "a]b", "a|b"})
        EXPECT_FALSE(OSValidFileName(bad)) << bad;
    EXPECT_EQ(OSGetWindowsDir(), "");
    EXPECT_EQ(OSGetSystemDir(), "");
    EXPECT_EQ(OSLongToShortPath("/a b/c"), "/a b/c");
}

// The type name a file list shows: the description of the type found from the name and the content,
// in the user's language; nothing for a file that is not there.
TEST_F(SystemFiles, FileTypeIsTheDesktopsTypeName)
{
    const QLocale previous;
    // The type name follows the default locale, so the test fixes it to US English here and
    // restores previous at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    writeFile(at("notes.txt"), "plain words\n");
    writeFile(at("report"), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"); // no extension: the content decides
    fs::create_directory(at("folder"));
    const struct
    {
        fs::path file;
        const char *type;
    } cases[] = {
        {at("notes.txt"), "plain text document"},
        {at("report"), "PDF document"},
        {at("folder"), "folder"},
        {at("missing.txt"), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OSGetFileType(q(c.file)), c.type) << c.file;
    EXPECT_EQ(OSGetFileType(QString()), "");
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(OSGetFileType(q(at("notes.txt"))), "纯文本文档") << "in the user's language";
    QLocale::setDefault(previous);
}

TEST_F(SystemFiles, ForceDirectoriesCopyAndDelete)
{
    OSForceDirectories(q(at("a/b/c")) + "/");
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    // The root and empty text must be accepted quietly.
    OSForceDirectories("/");
    OSForceDirectories("");

    // Paths far beyond the old 127-character limit.
    const std::string longName(150, 'n');
    writeFile(at("src") / longName / "f.txt", "data");
    fs::create_symlink("f.txt", at("src") / longName / "rel.lnk");
    // A folder copied into an existing folder lands under its own name, a/src. With trailing
    // slashes on both sides, its contents go straight into copy. Links are copied as links.
    EXPECT_TRUE(CopyFileOrDir(q(at("src")), q(at("a"))));
    EXPECT_EQ(readFile(at("a/src") / longName / "f.txt"), "data");
    EXPECT_TRUE(fs::is_symlink(at("a/src") / longName / "rel.lnk"));
    EXPECT_TRUE(CopyFileOrDir(q(at("src")) + "/", q(at("copy")) + "/"));
    EXPECT_EQ(readFile(at("copy") / longName / "f.txt"), "data");
    writeFile(at("one.txt"), "new");
    writeFile(at("a/one.txt"), "old");
    // A file copied into a folder overwrites the file of the same name there.
    EXPECT_TRUE(CopyFileOrDir(q(at("one.txt")), q(at("a"))));
    EXPECT_EQ(readFile(at("a/one.txt")), "new");
    EXPECT_FALSE(CopyFileOrDir(q(at("none")), q(at("a"))));
    EXPECT_TRUE(CopyFileOrDir(q(at("one.txt")), q(at("new/folder/one.txt")))) << "missing folders are made";
    EXPECT_EQ(readFile(at("new/folder/one.txt")), "new");

    writeFile(at("m/x.tmp"), "");
    writeFile(at("m/y.TMP"), "");
    writeFile(at("m/z.txt"), "");
    // The pattern ignores case, so y.TMP goes as well; once nothing matches, the call returns
    // false.
    EXPECT_TRUE(OSDeleteFiles(q(at("m")) + "/*.tmp"));
    EXPECT_EQ(FindFileList(q(at("m")) + "/", "*.t*", false), QStringList{"z.txt"});
    EXPECT_FALSE(OSDeleteFiles(q(at("m")) + "/*.tmp")) << "nothing matched";
    EXPECT_FALSE(OSDeleteFilesEx({q(at("m")) + "/*.txt"}));
    EXPECT_TRUE(fs::exists(at("m/z.txt")));
}

TEST_F(SystemFiles, ToRecycleDeletesForRealOrRaises)
{
    writeFile(at("victim/keep.txt"), "outside");
    writeFile(at("t/a/b.txt"), "x");
    writeFile(at("t2.txt"), "x");
    fs::create_directory_symlink(at("victim"), at("t/a/link"));
    // Several paths are passed in one string, separated by NUL characters; the link inside t is
    // removed without being followed.
    ToRecycle(0, q(at("t")) + QChar(u'\0') + q(at("t2.txt")));
    EXPECT_FALSE(fs::exists(at("t")));
    EXPECT_FALSE(fs::exists(at("t2.txt")));
    EXPECT_EQ(readFile(at("victim/keep.txt")), "outside");

    // A missing path, the root and empty text each raise EHalvexError.
    EXPECT_THROW(ToRecycle(0, q(at("none"))), EHalvexError);
    EXPECT_THROW(ToRecycle(0, "/"), EHalvexError);
    EXPECT_THROW(ToRecycle(0, ""), EHalvexError);
}

TEST_F(SystemFiles, WholeFileBytes)
{
    const QByteArray bytes("\0\x01\xFF data", 8);
    // The embedded NUL shows that all eight bytes are written and read back exactly.
    ByteArrayToFIle(bytes, q(at("b.bin")));
    EXPECT_EQ(FileToByteArray(q(at("b.bin"))), bytes);
    EXPECT_THROW(ByteArrayToFIle(bytes, q(at("no/such/b.bin"))), EHalvexError);
    EXPECT_THROW(FileToByteArray(q(at("none"))), EHalvexError);

    // FreeArray deletes each object, passes over the null entry and empties the list.
    QList<QObject *> objects{new QObject, nullptr, new QObject};
    FreeArray(objects);
    EXPECT_TRUE(objects.isEmpty());
}

TEST(SystemResources, QtResourcesStandInForModuleResources)
{
    // The text form gives each line ending as CR LF, while the stream form is Base64 text that
    // decodes to LF endings; an unknown resource gives empty text in both forms.
    EXPECT_EQ(GetResourceAsString("sample.txt", "TEXT"), QStringLiteral("first line\r\nsecond 行\r\n"));
    EXPECT_EQ(OSBase64Decode(GetResourceStreamAsString("sample.txt", "TEXT").toLatin1()),
              QByteArray("first line\nsecond 行\n"));
    EXPECT_EQ(GetResourceAsString("none.txt", "TEXT"), "");
    EXPECT_EQ(GetResourceStreamAsString("none.bin", "RCDATA"), "");
}

} // namespace
