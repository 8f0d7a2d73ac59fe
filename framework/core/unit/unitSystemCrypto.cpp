/*
 * Implements the unit's digests with OpenSSL EVP and its DES forms with the platform DesCipher. A
 * digest is hex or Base64 text of EVP output. OSDesEncode and OSDesDecode wrap the counted DES
 * format in strict Base64. The file functions apply the same counted format, with no Base64, under
 * the key from HalvexDeployment, and write their result through QSaveFile.
 */
#include "framework/core/unit/unitSystem.h"

#include "framework/core/unit/unitBytes.h"
#include "framework/core/unit/unitDeployment.h"
#include "platform/Base64.h"
#include "platform/Des.h"

#include <QFile>
#include <QSaveFile>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace {

using halvex::bytes::toBytes;
using halvex::bytes::view;

using halvex::platform::DesCipher;

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// One-shot digest; the output length comes from the algorithm (16 bytes for MD5, 20 for SHA-1, 32
// for SHA-256).
QByteArray digest(const EVP_MD *md, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

QString fileError(const char *what, const QFileDevice &file)
{
    return QStringLiteral("Cannot %1 file \"%2\". %3")
        .arg(QLatin1String(what), file.fileName(), file.errorString());
}

// Reads the key from the deployment settings on every call. A failed decryption raises "Invalid
// file format".
QByteArray fileCipher(const QByteArray &data, bool encrypt)
{
    const QByteArray key = HalvexDeployment().FileCipherKey;
    const DesCipher cipher(view(key));
    if (encrypt)
        return toBytes(halvex::platform::desEncryptCounted(cipher, view(data)));
    std::string plain;
    if (!halvex::platform::desDecryptCounted(cipher, view(data), &plain))
        throw EHalvexError(QStringLiteral("Invalid file format"));
    return toBytes(plain);
}

} // namespace

QString EncryptWithMD5(const QByteArray &Text)
{
    return QString::fromLatin1(digest(EVP_md5(), Text).toHex().toUpper());
}

QString EncryptStreamWithMD5(QIODevice &Stream)
{
    // Fetched once: EVP_md5() makes OpenSSL look the algorithm up again on every init.
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Falls back to EVP_md5() when the fetch returned null.
    EVP_DigestInit_ex(ctx.get(), md5 ? md5 : EVP_md5(), nullptr);
    // Each thread reuses one 256 KiB block across calls. Reading stops at the first read that
    // returns 0 or less.
    thread_local std::vector<char> block(256 * 1024);
    for (;;) {
        const qint64 n = Stream.read(block.data(), qint64(block.size()));
        if (n <= 0)
            break;
        EVP_DigestUpdate(ctx.get(), block.data(), size_t(n));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex().toUpper());
}

QString EncryptFileWithMD5(const QString &FileName)
{
    QFile file(FileName);
    // Unbuffered: the digest reads large blocks, which QFile's own buffer would only copy.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EHalvexError(fileError("open", file));
    return EncryptStreamWithMD5(file);
}

QString EncryptWithSHA1(const QByteArray &Text)
{
    // toHex(':') puts ':' between byte pairs: 20 bytes give 40 digits and 19 separators.
    return QString::fromLatin1(digest(EVP_sha1(), Text).toHex(':').toUpper());
}

QString EncryptWithSHA256(const QByteArray &Text)
{
    const QByteArray sum = digest(EVP_sha256(), Text);
    return QString::fromLatin1(toBytes(halvex::platform::base64EncodeMime(view(sum))));
}

QByteArray OSDesEncode(const QByteArray &Key, const QByteArray &Text)
{
    const DesCipher cipher(view(Key));
    return toBytes(halvex::platform::base64Encode(halvex::platform::desEncryptCounted(cipher, view(Text))));
}

QByteArray OSDesDecode(const QByteArray &Key, const QByteArray &Text)
{
    std::string data;
    // Strict decoding, so unlike OSBase64Decode any character outside Base64 fails the whole call.
    if (!halvex::platform::base64DecodeStrict(view(Text), &data))
        throw EHalvexError(QStringLiteral("Invalid Base64 Character"));
    std::string plain;
    if (!halvex::platform::desDecryptCounted(DesCipher(view(Key)), data, &plain))
        throw EHalvexError(QStringLiteral("Invalid file format"));
    return toBytes(plain);
}

QByteArray DESEncryptStream(QIODevice &Stream, bool Encrypt)
{
    // Rewinds first, so the whole stream is processed whatever its position, and all of it is held
    // in memory.
    Stream.seek(0);
    return fileCipher(Stream.readAll(), Encrypt);
}

int EncryptFile(const QString &Source, const QString &Dest, bool Encrypt)
{
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        throw EHalvexError(fileError("open", in));
    const QByteArray result = DESEncryptStream(in, Encrypt);
    // QSaveFile replaces Dest only on a successful commit, so a failed write leaves an existing
    // Dest as it was.
    QSaveFile out(Dest);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit())
        throw EHalvexError(fileError("create", out));
    return 0;
}

int DecryptFile(const QString &Source, const QString &Dest)
{
    return EncryptFile(Source, Dest, false);
}
