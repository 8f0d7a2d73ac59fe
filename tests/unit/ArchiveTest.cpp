/*
 * Exercises the archive and compression helpers. These cover zlib text packing with its unpadded
 * Base64 wire form and expansion limit, raw deflate, stream packing, UTF-8 files with a byte-order
 * mark, and password zip archives built from wildcards and file lists. CAB and RAR extraction are
 * tested too: the external gcab tool makes the CAB input, and Rar4Writer builds stored-entry RAR 4
 * bytes by hand. Hostile zip input comes from libarchive's writer. The hostile cases check that
 * links, climbing and absolute names, devices, a link already in the target and a size bomb each
 * throw and leave nothing outside the target.
 */
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestSupport.h"

#include "unit/CodecTestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <zlib.h>

namespace fs = std::filesystem;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

using codec_test::app;
using codec_test::q;

// Every file below a folder, as relative names.
std::set<std::string> filesBelow(const fs::path &dir)
{
    std::set<std::string> names;
    // A missing folder gives an empty set, so a failed extraction that never created its target
    // compares equal to nothing written.
    if (!fs::exists(dir))
        return names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory())
            names.insert(fs::relative(e.path(), dir).string());
    return names;
}

TEST(ZipText, WireFormRoundTripsAndHeader)
{
    // Empty input gives empty output in both directions of the wire form.
    EXPECT_TRUE(Zip("", true, true).isEmpty());
    EXPECT_TRUE(Zip("", false, true).isEmpty());
    const QByteArray packed = Zip("abc", true, false);
    // With the wire flag off the packed form is the bare zlib stream, which starts with its two
    // header bytes.
    EXPECT_TRUE(packed.startsWith("\x78\x9C"));
    EXPECT_EQ(Zip(packed, false, false), QByteArray("abc"));
    // The cases cover embedded NUL bytes, which a C-string path would cut short, and a long
    // repeated run.
    for (const QByteArray &text : {QByteArray("abc"), QByteArray("a\0b\0\0c", 6), QByteArray(100000, 'z')}) {
        const QByteArray wire = Zip(text, true, true);
        EXPECT_FALSE(wire.contains('=')); // the own unpadded Base64
        EXPECT_EQ(Zip(wire, false, true), text);
    }
}

TEST(ZipText, DamagedTruncatedAndOversizedStreamsAreErrors)
{
    const QByteArray packed = Zip(QByteArray(50000, 'x'), true, false);
    QByteArray damaged = packed;
    damaged[1] = 0x00; // header check fails
    struct Case
    {
        QByteArray data;
        const char *text;
    };
    const Case cases[] = {
        {damaged, "incorrect header check"},
        {QByteArray("not zlib at all"), "incorrect header check"},
        {packed.left(packed.size() / 2), "buffer error"},
    };
    for (const Case &c : cases) {
        try {
            // Only EZDecompressionError is caught, so any other exception type escapes and fails
            // the test.
            Zip(c.data, false, false);
            ADD_FAILURE() << "no error";
        } catch (const EZDecompressionError &e) {
            EXPECT_FALSE(e.Message().isEmpty());
        }
    }
    const qint64 before = ZipExpandLimit();
    // The 50000 expanded bytes exceed a limit of 1000, so the same stream that expands after the
    // restore fails here.
    SetZipExpandLimit(1000);
    EXPECT_THROW(Zip(packed, false, false), EZDecompressionError);
    SetZipExpandLimit(before);
    EXPECT_EQ(Zip(packed, false, false).size(), 50000);
}

TEST(ZipText, RawDeflateStreamsAndFileForms)
{
    const QByteArray text("raw deflate text, raw deflate text");
    const QByteArray raw = OSZipString(text, false);
    // mid(2, ...) skips the two-byte zlib header, and the comparison covers only the raw stream's
    // own length, leaving the zlib trailer out.
    EXPECT_EQ(raw, Zip(text, true, false).mid(2, raw.size())); // zlib's body without header
    EXPECT_EQ(OSUnZipString(OSZipString(text, true), true), text);

    QByteArray plain("stream body");
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    // With devices, Zip packs when the flag is true and expands when it is false, reading the
    // first device and writing the second.
    Zip(&in, &packed, true);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    packed.seek(0); // expanding reads from where the stream stands
    Zip(&packed, &out, false);
    EXPECT_EQ(out.data(), plain);
    Zip(nullptr, &out, true); // nothing happens

    TempDir dir;
    SaveUTF8EncodeFile(QStringLiteral("发票 text"), q(dir.path() / "u.txt"));
    // The saved file starts with the UTF-8 byte-order mark, ahead of the text bytes.
    EXPECT_EQ(readFile(dir.path() / "u.txt").substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(LoadUTF8EncodeFile(q(dir.path() / "u.txt")), QStringLiteral("发票 text"));
}

// The stream and text doors of the utility library: bytes pass unchanged, a stream is read from its start.
TEST(StreamConversions, BytesPassUnchangedAndStreamsAreReadWhole)
{
    const char raw[] = "\x00\xFF\xEF\xBB\xBF税务\r\n";
    const QByteArray bytes(raw, sizeof(raw) - 1);
    EXPECT_EQ(OSByteArrayToString(bytes), bytes);
    EXPECT_EQ(OSStringToByteArray(bytes), bytes);
    const std::unique_ptr<QIODevice> stream = OSByteArrayToStream(bytes);
    ASSERT_NE(stream, nullptr);
    stream->seek(5); // read from the start whatever the position
    EXPECT_EQ(OSStreamToByteArray(*stream), bytes);
    EXPECT_EQ(OSStreamToString(*stream, false), bytes);
    EXPECT_EQ(OSStreamToString(*stream, true), OSBase64Encode(bytes));
}

TEST(ZipArchive, PasswordArchiveRoundTripAndWrongPassword)
{
    TempDir dir;
    writeFile(dir.path() / "src/a.txt", "alpha");
    writeFile(dir.path() / "src/sub/b.txt", "beta");
    writeFile(dir.path() / "src/sub/c.dat", "gamma");
    const QString zip = q(dir.path() / "p.zip");
    // The pattern picks only .txt files from src and the folders below it, and the entries come
    // out flat: a.txt and b.txt but not c.dat.
    ASSERT_TRUE(AddToZipFile(q(dir.path() / "src/*.txt"), zip, "s3cret"));
    // The plain text must not appear in the archive bytes, which shows the password encrypted the
    // content.
    EXPECT_EQ(readFile(dir.path() / "p.zip").find("alpha"), std::string::npos);

    ASSERT_TRUE(UnZipfile(zip, q(dir.path() / "out"), "s3cret"));
    EXPECT_EQ(filesBelow(dir.path() / "out"), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(readFile(dir.path() / "out/b.txt"), "beta");

    EXPECT_THROW(UnZipfile(zip, q(dir.path() / "wrong"), "nope"), EHalvexError);
    // An empty password on an encrypted archive throws just as a wrong one does.
    EXPECT_THROW(UnZipfile(zip, q(dir.path() / "none"), ""), EHalvexError);
    // A folder that cannot hold the archive makes AddToZipFile return false rather than throw.
    EXPECT_FALSE(AddToZipFile(q(dir.path() / "src/a.txt"), q(dir.path() / "no/such/dir/x.zip"), ""));
}

TEST(ZipArchive, ListAddsExistingFilesKeepsOldEntriesAndDeletesSources)
{
    TempDir dir;
    writeFile(dir.path() / "one.txt", "1");
    writeFile(dir.path() / "two.txt", "2");
    const QString zip = q(dir.path() / "l.zip");
    // An empty list returns false, while a list with a missing file still adds the file that
    // exists.
    EXPECT_FALSE(AddListToZipFile({}, zip, "", false));
    ASSERT_TRUE(AddListToZipFile({q(dir.path() / "one.txt"), q(dir.path() / "missing.txt")}, zip, "", false));
    // The second call adds to the same archive without dropping one.txt, and its last argument
    // true deletes the source after adding it.
    ASSERT_TRUE(AddListToZipFile({q(dir.path() / "two.txt")}, zip, "", true));
    EXPECT_TRUE(fs::exists(dir.path() / "one.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "two.txt"));
    ASSERT_TRUE(UnZipfile(zip, q(dir.path() / "out"), ""));
    EXPECT_EQ(filesBelow(dir.path() / "out"), (std::set<std::string>{"one.txt", "two.txt"}));
}

TEST(CabArchive, ExtractsWhatGcabWrote)
{
    TempDir dir;
    writeFile(dir.path() / "in/first.txt", "cab one");
    writeFile(dir.path() / "in/second.txt", std::string(70000, 'c'));
    QProcess gcab;
    gcab.setWorkingDirectory(q(dir.path() / "in"));
    // Running gcab from the in folder keeps the stored names bare, so the files extract directly
    // below out.
    gcab.start("gcab", {"-c", "-z", q(dir.path() / "t.cab"), "first.txt", "second.txt"});
    // If gcab cannot be started, waitForFinished returns false and the test stops here.
    ASSERT_TRUE(gcab.waitForFinished(30000)) << "gcab (scripts/setup installs it)";
    ASSERT_EQ(gcab.exitCode(), 0) << gcab.readAllStandardError().toStdString();
    ASSERT_TRUE(UnCabfile(q(dir.path() / "t.cab"), q(dir.path() / "out")));
    EXPECT_EQ(readFile(dir.path() / "out/first.txt"), "cab one");
    EXPECT_EQ(readFile(dir.path() / "out/second.txt"), std::string(70000, 'c'));
}

// A RAR 4 archive with stored entries, written by hand (no RAR writer exists here).
class Rar4Writer
{
public:
    // The archive starts with the seven signature bytes, followed by a main block whose body is
    // six zero bytes.
    Rar4Writer() { m_bytes = std::string("Rar!\x1a\x07\x00", 7) + block(0x73, 0, std::string(6, '\0')); }

    // hostOs 3: Unix (attr is a mode); 2: Windows (attr 0x10 marks a folder).
    void add(const std::string &name, const std::string &data, unsigned hostOs = 3, unsigned attr = 0100644,
             bool folder = false)
    {
        // The packed and unpacked sizes are both the data length, because stored entries are not
        // compressed.
        std::string body;
        le(body, data.size(), 4);
        le(body, data.size(), 4);
        body += char(hostOs);
        le(body, crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())), 4);
        le(body, (44u << 25 | 3u << 21 | 5u << 16) | (9u << 11 | 7u << 5 | 20u), 4); // 2024-03-05 09:07:40
        body += char(20);
        body += char(0x30); // stored
        le(body, name.size(), 2);
        le(body, attr, 4);
        body += name;
        // The entry's data follows its header block directly, and folder entries set extra flag
        // bits.
        m_bytes += block(0x74, 0x8000 | (folder ? 0xE0 : 0), body) + data;
    }
    // The archive ends with a closing block that has no body.
    std::string finish() const { return m_bytes + block(0x7B, 0x4000, ""); }

private:
    static void le(std::string &out, unsigned long value, int bytes)
    {
        // Writes the value low byte first and keeps only the given number of bytes, so any higher
        // bits are dropped.
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xff);
    }
    static std::string block(unsigned type, unsigned flags, const std::string &rest)
    {
        std::string head;
        head += char(type);
        le(head, flags, 2);
        // The stored size counts the seven-byte block start (CRC, type, flags and size) plus the
        // body, so the six-byte main body gives 13.
        le(head, 7 + rest.size(), 2);
        head += rest;
        std::string out;
        // The block CRC is the low 16 bits of CRC-32 over everything after the CRC field, and it
        // is placed in front.
        le(out, crc32(0, reinterpret_cast<const Bytef *>(head.data()), uInt(head.size())) & 0xffff, 2);
        return out + head;
    }
    std::string m_bytes;
};

TEST(RarArchive, ExtractsStoredEntriesWithTheirFolders)
{
    TempDir dir;
    Rar4Writer rar;
    rar.add("top.txt", "top level");
    // docs is a folder entry with an empty body, listed before the file inside it.
    rar.add("docs", "", 3, 040755, true);
    rar.add("docs/inner.txt", "inside");
    // A name from a Windows host uses a backslash, which must come out as a subfolder.
    rar.add("win\\path.txt", "backslashes", 2, 0x20);
    writeFile(dir.path() / "t.rar", rar.finish());
    writeFile(dir.path() / "out/top.txt", "old content");
    ASSERT_TRUE(UnCompressByRAR(q(dir.path() / "t.rar"), q(dir.path() / "out")));
    EXPECT_EQ(readFile(dir.path() / "out/top.txt"), "top level"); // overwritten
    EXPECT_EQ(readFile(dir.path() / "out/docs/inner.txt"), "inside");
    EXPECT_EQ(readFile(dir.path() / "out/win/path.txt"), "backslashes");
}

// Hostile archives of each kind: extraction fails and nothing lands outside the target.
std::string hostileZip(const char *name, int type, const char *linkTarget)
{
    // The 64 KiB buffer bounds the whole archive; used receives the written length, and the string
    // is trimmed to it.
    std::string bytes(1 << 16, '\0');
    size_t used = 0;
    archive *w = archive_write_new();
    archive_write_set_format_zip(w);
    archive_write_open_memory(w, bytes.data(), bytes.size(), &used);
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    archive_entry_set_filetype(e, unsigned(type));
    archive_entry_set_perm(e, 0644);
    // Only the link case passes a target, which is set as the symlink destination.
    if (linkTarget)
        archive_entry_set_symlink(e, linkTarget);
    // Only a regular entry carries data; every other type gets size zero.
    const std::string data = type == AE_IFREG ? "pwned" : "";
    archive_entry_set_size(e, la_int64_t(data.size()));
    archive_write_header(w, e);
    archive_write_data(w, data.data(), data.size());
    archive_entry_free(e);
    archive_write_close(w);
    archive_write_free(w);
    bytes.resize(used);
    return bytes;
}

TEST(HostileArchives, NothingIsWrittenOutsideTheTarget)
{
    TempDir dir;
    const fs::path target = dir.path() / "box/target";
    struct Case
    {
        const char *what;
        std::string bytes;
        bool rar;
    };
    Rar4Writer rarUp;
    // Under a Windows host these backslashes read as separators, so the name climbs two levels.
    rarUp.add("..\\..\\evil.txt", "pwned", 2, 0x20);
    Rar4Writer rarAbs;
    rarAbs.add("/tmp/evil.txt", "pwned");
    Rar4Writer rarLink;
    rarLink.add("link", "..", 3, 0120777);
    Rar4Writer rarDevice;
    rarDevice.add("dev", "", 3, 020644);
    const Case cases[] = {
        {"zip climbing out", hostileZip("../../evil.txt", AE_IFREG, nullptr), false},
        {"zip absolute name", hostileZip("/tmp/evil.txt", AE_IFREG, nullptr), false},
        {"zip symbolic link", hostileZip("evil", AE_IFLNK, "/etc/passwd"), false},
        {"rar climbing out", rarUp.finish(), true},
        {"rar absolute name", rarAbs.finish(), true},
        {"rar symbolic link", rarLink.finish(), true},
        {"rar device", rarDevice.finish(), true},
    };
    for (const Case &c : cases) {
        const fs::path file = dir.path() / "hostile.bin";
        writeFile(file, c.bytes);
        if (c.rar)
            EXPECT_THROW(UnCompressByRAR(q(file), q(target)), EHalvexError) << c.what;
        else
            EXPECT_THROW(UnZipfile(q(file), q(target), ""), EHalvexError) << c.what;
        // The check runs over box, the target's parent, so files written into the target and ones
        // escaping one level both show up.
        EXPECT_EQ(filesBelow(dir.path() / "box"), std::set<std::string>{}) << c.what;
        // dir/evil.txt is where the two-level climb from box/target would land.
        EXPECT_FALSE(fs::exists(dir.path() / "evil.txt")) << c.what;
    }

    // A link already in the target is not written through.
    writeFile(dir.path() / "outside.txt", "keep");
    fs::create_directories(target);
    // target/a.txt becomes a link to a file outside, and the archive holds a regular a.txt with
    // the same name.
    fs::create_symlink(dir.path() / "outside.txt", target / "a.txt");
    writeFile(dir.path() / "src/a.txt", "pwned");
    ASSERT_TRUE(AddToZipFile(q(dir.path() / "src/a.txt"), q(dir.path() / "l.zip"), ""));
    EXPECT_THROW(UnZipfile(q(dir.path() / "l.zip"), q(target), ""), EHalvexError);
    EXPECT_EQ(readFile(dir.path() / "outside.txt"), "keep");

    // A size bomb stops at the limit.
    writeFile(dir.path() / "big/big.txt", std::string(200000, 'b'));
    ASSERT_TRUE(AddToZipFile(q(dir.path() / "big/big.txt"), q(dir.path() / "big.zip"), ""));
    const qint64 before = ArchiveExtractLimit();
    // The 200000-byte entry is twice the lowered limit.
    SetArchiveExtractLimit(100000);
    EXPECT_THROW(UnZipfile(q(dir.path() / "big.zip"), q(dir.path() / "bigout"), ""), EHalvexError);
    SetArchiveExtractLimit(before);
}

} // namespace
