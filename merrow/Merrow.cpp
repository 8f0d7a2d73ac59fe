#include "merrow/Merrow.h"

#include "merrow/unitMrwPubObj.h"
#include "merrow/unitMrwSealedFile.h"
#include "merrow/unitMrwTransforms.h"
#include "platform/HalvexPaths.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace halvex::merrow;

namespace {

// The result codes of the four exports.
enum Result : int
{
    Ok = 0,
    SealNoSource = -11,
    SealNoKeyFile = -12,
    SealFailed = -13,
    SealKeyTooLong = -14,
    SealDesFailed = -15,
    SealStepRaised = -16,
    SealRsaKeyRefused = -17,
    SealRsaFailed = -18,
    ZipNoSource = -19,
    OpenNoSealedFile = -21,
    OpenNoKeyFile = -22,
    OpenFailed = -23,
    OpenRsaFailed = -24,
    OpenCipherNotBlocks = -25,
    OpenKeyTooLong = -26,
    OpenDesFailed = -27,
    OpenDesRaised = -28,
};

// The largest content whose sealed form still fits the header's 32-bit total length.
constexpr std::uint64_t kMaxPlainBytes = 0xFFFFFFFFull - kHeaderSize - 0xFFFF - 8;

std::string text(const char *s)
{
    return s ? std::string(s) : std::string();
}

bool fileExists(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

void pauseBriefly()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void writeLog(const std::string &line)
{
    GetMrwPubObj()->WriteLog(line);
}

std::uint8_t *bytesOf(std::string &s)
{
    return reinterpret_cast<std::uint8_t *>(s.data());
}

// Blanks and control characters trimmed at both ends, as the system's Trim does.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::uint8_t(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && std::uint8_t(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

void setRsaKey(RsaTransform &rsa, const KeyFileNumbers &key, bool &ok)
{
    ok = key.validLength && rsa.setKey(key.modulus, key.exponent);
}

// The content read into a zero-filled buffer of whole DES blocks.
std::string readPadded(const std::string &path, std::uint64_t &plainLength)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("Cannot open file \"" + path + "\".");
    const std::streamoff size = in.tellg();
    if (size < 0 || std::uint64_t(size) > kMaxPlainBytes)
        throw std::runtime_error("File too large to seal: " + path);
    plainLength = std::uint64_t(size);
    std::string buffer(std::size_t((plainLength + 7) / 8 * 8), '\0');
    in.seekg(0);
    if (!in.read(buffer.data(), std::streamsize(plainLength)))
        throw std::runtime_error("Cannot read file \"" + path + "\".");
    return buffer;
}

std::ifstream openSealed(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Another program may still hold the file a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        in.open(path, std::ios::binary);
    }
    if (!in)
        throw std::runtime_error("Cannot open file \"" + path + "\".");
    return in;
}

std::string readAt(std::ifstream &in, std::uint64_t offset, std::uint64_t count, std::uint64_t fileSize,
                   const std::string &path)
{
    if (offset > fileSize || count > fileSize - offset)
        throw std::runtime_error("Sealed file truncated or damaged: " + path);
    std::string bytes(std::size_t(count), '\0');
    in.seekg(std::streamoff(offset));
    if (!in.read(bytes.data(), std::streamsize(count)))
        throw std::runtime_error("Cannot read file \"" + path + "\".");
    return bytes;
}

// The zip step's file lives in a private folder of its own, never beside the caller's files.
class PrivateTempFolder
{
public:
    PrivateTempFolder()
    {
        std::string name = halvex::platform::paths::tempDir() + "merrow-XXXXXX";
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("Cannot create a temporary folder in " +
                                     halvex::platform::paths::tempDir());
        m_path = name + "/";
    }
    ~PrivateTempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    PrivateTempFolder(const PrivateTempFolder &) = delete;
    PrivateTempFolder &operator=(const PrivateTempFolder &) = delete;
    std::string file(const std::string &name) const { return m_path + name; }

private:
    std::string m_path;
};

std::string zipNameFor(const std::string &file)
{
    return fs::path(file).stem().string() + ".zip";
}

int sealFile(const std::string &source, const std::string &dest, const std::string &keyFile,
             const std::string &tag)
{
    const std::string sessionKey = makeSessionKey();
    if (!fileExists(source))
        return SealNoSource;
    if (!fileExists(keyFile))
        return SealNoKeyFile;
    std::uint64_t plainLength = 0;
    std::string cipher = readPadded(source, plainLength);

    try {
        if (sessionKey.size() > kSessionKeyLength)
            return SealKeyTooLong;
        desEncodeBlocks(sessionKey, bytesOf(cipher), cipher.size() / 8);
    } catch (const std::exception &e) {
        writeLog(std::string("DES加密出错=") + e.what());
        return SealStepRaised;
    }

    pauseBriefly();
    std::string rsaBlock;
    {
        RsaTransform rsa;
        bool keyOk = false;
        setRsaKey(rsa, ReadKeyFile(keyFile), keyOk);
        if (!keyOk)
            return SealRsaKeyRefused;
        try {
            if (!rsa.encode(trimmed(sessionKey), rsaBlock))
                return SealRsaFailed;
        } catch (const std::exception &e) {
            writeLog(std::string("TQ_RSACom:") + e.what());
            return SealStepRaised;
        }
    }

    pauseBriefly();
    SealedHeader header = makeHeader(std::uint16_t(rsaBlock.size()), std::uint32_t(cipher.size()),
                                     std::uint32_t(plainLength), tag);
    const std::string_view head(reinterpret_cast<const char *>(header.bytes.data()), kCrcOffset);
    const std::uint32_t crc = sealCrc(header.rsaLength, {head, rsaBlock, cipher});
    char crcBytes[4];
    for (int i = 0; i < 4; ++i)
        crcBytes[i] = char(crc >> (8 * i));
    FunSave2Disk(dest, {head, std::string_view(crcBytes, 4), rsaBlock, cipher});
    pauseBriefly();
    return Ok;
}

int openDes(const std::string &sessionKey, std::string &cipher, std::uint32_t plainLength,
            const std::string &dest)
{
    if (cipher.size() % 8 != 0)
        return OpenCipherNotBlocks;
    if (sessionKey.size() > kSessionKeyLength)
        return OpenKeyTooLong;
    try {
        desDecodeBlocks(sessionKey, bytesOf(cipher), cipher.size() / 8);
        if (plainLength > cipher.size())
            throw std::runtime_error("plain length " + std::to_string(plainLength) + " beyond the content");
        const std::size_t keep = plainLength > 0 ? plainLength : trimmed(cipher).size();
        FunSave2Disk(dest, {std::string_view(cipher).substr(0, keep)});
        return Ok;
    } catch (const std::exception &e) {
        writeLog(std::string("TQ_DesDec Error:") + e.what());
        return OpenDesRaised;
    }
}

int openFile(const std::string &sealed, const std::string &dest, const std::string &keyFile)
{
    if (!fileExists(sealed))
        return OpenNoSealedFile;
    if (!fileExists(keyFile))
        return OpenNoKeyFile;
    std::string sessionKey;
    std::string cipher;
    SealedHeader header;
    std::string rsaBlock;
    {
        std::ifstream in = openSealed(sealed);
        in.seekg(0, std::ios::end);
        const std::uint64_t fileSize = std::uint64_t(in.tellg());
        header = readHeader(readAt(in, 0, kHeaderSize, fileSize, sealed));
        rsaBlock = readAt(in, kHeaderSize, header.rsaLength, fileSize, sealed);

        RsaTransform rsa;
        bool keyOk = false;
        setRsaKey(rsa, ReadKeyFile(keyFile), keyOk);
        if (!keyOk)
            throw std::runtime_error("RSASetKey 出错");
        if (!rsa.decode(rsaBlock, sessionKey)) {
            writeLog("TQ_RSADec:RSADeCode 出错 ");
            return OpenRsaFailed;
        }

        pauseBriefly();
        const std::uint64_t before = kHeaderSize + header.rsaLength;
        if (header.total < before)
            throw std::runtime_error("Sealed file truncated or damaged: " + sealed);
        cipher = readAt(in, before, header.total - before, fileSize, sealed);
    }
    // Not checked on opening, as files from other writers may differ here; noted in the log.
    const std::string_view head(reinterpret_cast<const char *>(header.bytes.data()), kCrcOffset);
    const std::uint32_t stored = std::uint32_t(header.bytes[44]) | std::uint32_t(header.bytes[45]) << 8 |
                                 std::uint32_t(header.bytes[46]) << 16 |
                                 std::uint32_t(header.bytes[47]) << 24;
    if (!headerMarksValid(header))
        writeLog("TW_DatFile: unexpected header marks in " + sealed);
    if (sealCrc(header.rsaLength, {head, rsaBlock, cipher}) != stored)
        writeLog("TW_DatFile: integrity value does not match in " + sealed);
    return openDes(sessionKey, cipher, header.plainLength, dest);
}

} // namespace

MERROW_EXPORT int TQ_DatFile(const char *SourceFile, const char *DestFile, const char *KeyFile,
                             const char *Tag)
{
    try {
        return sealFile(text(SourceFile), text(DestFile), text(KeyFile), text(Tag));
    } catch (const std::exception &e) {
        writeLog(std::string("En Error ") + e.what());
        return SealFailed;
    } catch (...) {
        writeLog("En Error");
        return SealFailed;
    }
}

MERROW_EXPORT int TW_DatFile(const char *SealedFile, const char *DestFile, const char *KeyFile)
{
    try {
        return openFile(text(SealedFile), text(DestFile), text(KeyFile));
    } catch (const std::exception &e) {
        writeLog(std::string("De Error ") + e.what());
        return OpenFailed;
    } catch (...) {
        writeLog("De Error");
        return OpenFailed;
    }
}

MERROW_EXPORT int TQ_ZipFile(const char *SourceFile, const char *DestFile, const char *KeyFile,
                             const char *Tag)
{
    const std::string source = text(SourceFile);
    if (!fileExists(source))
        return ZipNoSource;
    try {
        const PrivateTempFolder temp;
        const std::string zipName = temp.file(zipNameFor(source));
        int n = GetMrwPubObj()->ZipFile(source, zipName);
        if (n > 0) {
            pauseBriefly();
            n = TQ_DatFile(zipName.c_str(), DestFile, KeyFile, Tag);
        }
        return n;
    } catch (const std::exception &e) {
        writeLog(std::string("TQ_ZipFile:") + e.what());
        return SealFailed;
    }
}

MERROW_EXPORT int TW_ZipFile(const char *SealedFile, const char *DestFile, const char *KeyFile)
{
    try {
        const std::string sealed = text(SealedFile);
        std::string dest = text(DestFile);
        if (dest.find('/') == std::string::npos)
            dest = GetMrwPubObj()->ModuleFolder() + dest;
        const PrivateTempFolder temp;
        const std::string zipName = temp.file(zipNameFor(sealed));
        int n = TW_DatFile(sealed.c_str(), zipName.c_str(), KeyFile);
        if (n == 0) {
            pauseBriefly();
            n = GetMrwPubObj()->UnzipFile(zipName, fs::path(dest).parent_path().string() + "/");
            if (n > 0)
                pauseBriefly();
        }
        return n;
    } catch (const std::exception &e) {
        writeLog(std::string("TW_ZipFile:") + e.what());
        return OpenFailed;
    }
}
