/*
 * Provides digests (MD5, SHA-1 and SHA-256 through OpenSSL's EVP interface), DES encryption with a
 * caller's key plus Base64, and DES encryption of files with a process-wide key. SetFileCipherKey
 * stores that key in a mutex-guarded slot. fileCipher reads it through fileCipherKey, which throws
 * until a key is set, so SetFileCipherKey must run before DESEncryptStream, EncryptFile or
 * DecryptFile. The MD5 stream and file digests read through a per-thread 256 KiB buffer.
 */
#include "framework/core/unit/system/unitSystem.h"

#include "framework/core/unit/system/unitBytes.h"
#include "framework/core/unit/system/unitMD5Digest.h"
#include "platform/Base64.h"
#include "platform/Des.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using halvex::bytes::toBytes;
using halvex::bytes::view;

using halvex::platform::DesCipher;

QByteArray digest(const EVP_MD *md, const QByteArray &data)
{
    // EVP_MAX_MD_SIZE bounds every EVP digest, so one stack buffer fits each algorithm used here;
    // length reports how many bytes were written.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// The buffer digests read into, one per thread.
std::vector<char> &readBlock()
{
    // thread_local gives each thread its own buffer, so digests running on separate threads never
    // share it, and it is allocated once per thread rather than per call.
    thread_local std::vector<char> block(256 * 1024);
    return block;
}

QString fileError(const char *what, const QFileDevice &file)
{
    return QStringLiteral("Cannot %1 file \"%2\". %3")
        .arg(QLatin1String(what), file.fileName(), file.errorString());
}

struct FileCipherKeySlot
{
    std::mutex lock;
    // Kept optional so that a key never set can be told apart from a key set to an empty array.
    std::optional<QByteArray> key;
};

FileCipherKeySlot &fileCipherKeySlot()
{
    static FileCipherKeySlot slot;
    return slot;
}

QByteArray fileCipherKey()
{
    FileCipherKeySlot &slot = fileCipherKeySlot();
    std::scoped_lock lock(slot.lock);
    if (!slot.key)
        throw EHalvexError(QStringLiteral("Deployment settings are not loaded"));
    // Returns a copy taken under the lock, so a concurrent SetFileCipherKey cannot change the key
    // in the middle of a cipher call.
    return *slot.key;
}

QByteArray fileCipher(const QByteArray &data, bool encrypt)
{
    const QByteArray key = fileCipherKey();
    const DesCipher cipher(view(key));
    if (encrypt)
        return toBytes(halvex::platform::desEncryptCounted(cipher, view(data)));
    std::string plain;
    if (!halvex::platform::desDecryptCounted(cipher, view(data), &plain))
        throw EHalvexError(QStringLiteral("Invalid file format"));
    return toBytes(plain);
}

} // namespace

void SetFileCipherKey(const QByteArray &Key)
{
    FileCipherKeySlot &slot = fileCipherKeySlot();
    std::scoped_lock lock(slot.lock);
    slot.key = Key;
}

QString EncryptWithMD5(const QByteArray &Text)
{
    // Uppercase hex without separators: the 16 digest bytes give 32 characters.
    return QString::fromLatin1(digest(EVP_md5(), Text).toHex().toUpper());
}

QString EncryptStreamWithMD5(QIODevice &Stream)
{
    TMD5Digest sum;
    std::vector<char> &block = readBlock();
    for (;;) {
        const qint64 n = Stream.read(block.data(), qint64(block.size()));
        // A read of zero or less ends the loop, so the digest covers the bytes from the stream's
        // current position onward.
        if (n <= 0)
            break;
        sum.Update(block.data(), size_t(n));
    }
    return sum.Hex();
}

QString EncryptFileWithMD5(const QString &FileName)
{
    // Read with the system calls: a QFile costs more to open than a small file costs to digest, and so
    // does a stat (a folder opens but refuses the first read with EISDIR).
    const QByteArray name = QFile::encodeName(FileName);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    const auto openWithQFile = [&FileName] {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EHalvexError(fileError("open", file));
        return EncryptStreamWithMD5(file);
    };
    if (fd < 0)
        return openWithQFile(); // QFile words the error
    TMD5Digest sum;
    std::vector<char> &block = readBlock();
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            if (error == EISDIR)
                return openWithQFile(); // QFile refuses a folder with its own message
            // A digest of the bytes before the failure would pass for the file's.
            throw EHalvexError(QStringLiteral("Cannot read file \"%1\". %2")
                                   .arg(FileName, QString::fromLocal8Bit(std::strerror(error))));
        }
        if (n == 0)
            break;
        sum.Update(block.data(), size_t(n));
    }
    ::close(fd);
    return sum.Hex();
}

QString EncryptWithSHA1(const QByteArray &Text)
{
    // toHex(':') puts a colon between byte pairs, so the 20-byte digest gives 40 hex digits and 19
    // colons.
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
    if (!halvex::platform::base64DecodeStrict(view(Text), &data))
        throw EHalvexError(QStringLiteral("Invalid Base64 Character"));
    std::string plain;
    if (!halvex::platform::desDecryptCounted(DesCipher(view(Key)), data, &plain))
        throw EHalvexError(QStringLiteral("Invalid file format"));
    return toBytes(plain);
}

QByteArray DESEncryptStream(QIODevice &Stream, bool Encrypt)
{
    // Rewinds first, so the whole stream is ciphered whatever its current position.
    Stream.seek(0);
    return fileCipher(Stream.readAll(), Encrypt);
}

int EncryptFile(const QString &Source, const QString &Dest, bool Encrypt)
{
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        throw EHalvexError(fileError("open", in));
    const QByteArray result = DESEncryptStream(in, Encrypt);
    // QSaveFile writes aside and only commit replaces Dest, so any failure leaves an existing Dest
    // as it was.
    QSaveFile out(Dest);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit())
        throw EHalvexError(fileError("create", out));
    // Every failure throws, so reaching this line always returns 0.
    return 0;
}

int DecryptFile(const QString &Source, const QString &Dest)
{
    return EncryptFile(Source, Dest, false);
}
