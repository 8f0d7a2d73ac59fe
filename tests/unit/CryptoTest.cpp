/*
 * Checks the framework's digest and DES helpers against fixed vectors. It covers MD5, SHA-1 and
 * SHA-256 of short texts in their three output formats, MD5 of streams and of files, including
 * files that fail to read, the Base64 OSDes encoding with its error messages, and the file cipher
 * keyed from the deployment settings. The file cipher test installs a deployment with a fixed key,
 * so it changes process-wide settings.
 */
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Eight bytes, the DES key length; the OSDes cases show that a longer key acts as its first eight
// bytes.
const QByteArray kOsDesKey = "TESTKEY8";

TEST(Digests, KnownVectors)
{
    // MD5 comes back as 32 uppercase hex digits with no separators, SHA-1 as uppercase hex pairs
    // joined by colons, and SHA-256 as Base64 of the 32-byte digest; the MD5 values are the
    // well-known digests of the empty text and of abc.
    EXPECT_EQ(EncryptWithMD5(""), QString("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(EncryptWithMD5("abc"), QString("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(EncryptWithSHA1("abc"), QString("A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D"));
    EXPECT_EQ(EncryptWithSHA256("abc"), QString("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
}

TEST(Digests, StreamFromItsPositionAndFiles)
{
    QByteArray data("xxabc");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Skipping the two leading x bytes shows that the stream digest starts at the current
    // position; the call reads to the end, so a second call hashes nothing.
    buffer.seek(2);
    EXPECT_EQ(EncryptStreamWithMD5(buffer), EncryptWithMD5("abc"));
    EXPECT_EQ(EncryptStreamWithMD5(buffer), EncryptWithMD5("")); // now at its end

    halvex::test::TempDir dir;
    const std::string big(300000, 'k'); // spans several read blocks
    halvex::test::writeFile(dir.path() / "f.bin", big);
    EXPECT_EQ(EncryptFileWithMD5(QString::fromStdString((dir.path() / "f.bin").string())),
              EncryptWithMD5(QByteArray::fromStdString(big)));
    // A path that does not exist throws EHalvexError rather than returning a digest.
    EXPECT_THROW(EncryptFileWithMD5(QString::fromStdString((dir.path() / "missing").string())), EHalvexError);
}

// A file that opens but cannot be read has no digest: a folder (EISDIR on the first read) and
// /proc/self/mem (EIO at offset 0, where nothing is mapped).
TEST(Digests, FilesThatCannotBeReadThrow)
{
    halvex::test::TempDir dir;
    EXPECT_THROW(EncryptFileWithMD5(QString::fromStdString(dir.path().string())), EHalvexError);
    EXPECT_THROW(EncryptFileWithMD5(QStringLiteral("/proc/self/mem")), EHalvexError);
}

TEST(OSDes, VectorsAndRoundTrips)
{
    struct Case
    {
        QByteArray plain;
        const char *sealed;
    };
    // A 12-character Base64 text is 8 bytes and a 24-character one is 16, so every result is whole
    // 8-byte blocks, and an 8-byte plain text takes a second block.
    const Case cases[] = {
        {"", "SeD2pp480GI="},
        {"abc", "YLZZH+pWaXs="},
        {"1234567", "+XEBbdUpHEc="},
        {"12345678", "MGoB9ggRLhZJ4PamnjzQYg=="},
        {"123456789", "MGoB9ggRLhb7hRWFhBFEYA=="},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OSDesEncode(kOsDesKey, c.plain), QByteArray(c.sealed)) << c.plain.constData();
        EXPECT_EQ(OSDesDecode(kOsDesKey, c.sealed), c.plain);
        EXPECT_EQ(OSDesEncode("TESTKEY8XY", c.plain), QByteArray(c.sealed));
    }
    const QByteArray binary("\0\x01\xff\0", 4);
    EXPECT_EQ(OSDesDecode("k", OSDesEncode("k", binary)), binary);
}

TEST(OSDes, ErrorTexts)
{
    struct Case
    {
        QByteArray key;
        QByteArray text;
        const char *error;
    };
    // The decoder does not skip the CR LF inside the first text; it rejects it as a character.
    const Case cases[] = {
        {kOsDesKey, "YLZZH+pW\r\naXs=", "Invalid Base64 Character"},
        {kOsDesKey, "YWJj", "Invalid file format"},                      // 3 bytes: no whole block
        {"WRONGKEY", "MGoB9ggRLhZJ4PamnjzQYg==", "Invalid file format"}, // count byte over 7
    };
    for (const Case &c : cases) {
        try {
            OSDesDecode(c.key, c.text);
            ADD_FAILURE() << "no error for " << c.text.constData();
        } catch (const EHalvexError &e) {
            EXPECT_EQ(e.Message(), QString(c.error)) << c.text.constData();
        }
    }
}

TEST(FileCipher, RoundTripUnderTheDeploymentKey)
{
    THalvexDeployment deployment = RandomHalvexDeployment();
    deployment.FileCipherKey = QByteArray::fromHex("0123456789abcdef");
    SetHalvexDeployment(deployment);
    halvex::test::TempDir dir;
    const auto path = [&](const char *name) { return QString::fromStdString((dir.path() / name).string()); };
    halvex::test::writeFile(dir.path() / "plain.txt", "sixteen bytes!!!");
    EXPECT_EQ(EncryptFile(path("plain.txt"), path("sealed.bin"), true), 0);
    const std::string sealed = halvex::test::readFile(dir.path() / "sealed.bin");
    // 16 plain bytes seal to 24, one block more, and the file holds the raw bytes whose Base64 is
    // exactly the OSDes text for the same key.
    EXPECT_EQ(sealed.size(), 24u);
    EXPECT_EQ(QByteArray::fromStdString(sealed).toBase64(),
              OSDesEncode(QByteArray::fromHex("0123456789abcdef"), "sixteen bytes!!!"));
    EXPECT_EQ(DecryptFile(path("sealed.bin"), path("back.txt")), 0);
    EXPECT_EQ(halvex::test::readFile(dir.path() / "back.txt"), "sixteen bytes!!!");
    EXPECT_THROW(DecryptFile(path("plain.txt"), path("x")), EHalvexError); // 16 bytes of no cipher
}

} // namespace
