#include "merrow/Merrow.h"

#include "merrow/unitMrwPubObj.h"
#include "merrow/unitMrwSealedFile.h"
#include "merrow/unitMrwTransforms.h"
#include "platform/HalvexPaths.h"
#include "platform/Process.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Content is sealed and opened in pieces of this size, so a large file never sits in memory whole.
constexpr std::size_t kChunkBytes = 1 << 20;

// A failed read of the sealed file, which keeps the opening's general code even inside the DES step.
class ReadFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class InputFile
{
public:
    explicit InputFile(const std::string &path) : m_path(path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
            m_size = std::uint64_t(st.st_size);
        else if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }
    ~InputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    std::uint64_t size() const { return m_size; }
    // Exactly count bytes from offset into out; a range beyond the file is damage.
    void readAt(std::uint64_t offset, std::size_t count, char *out) const
    {
        if (offset > m_size || count > m_size - offset)
            throw ReadFailure("File truncated or damaged: " + m_path);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(m_fd, out + done, count - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw ReadFailure("Cannot read file \"" + m_path + "\".");
            done += std::size_t(n);
        }
    }
    std::string readAt(std::uint64_t offset, std::uint64_t count) const
    {
        if (offset > m_size || count > m_size - offset)
            throw ReadFailure("File truncated or damaged: " + m_path);
        std::string bytes(std::size_t(count), '\0');
        readAt(offset, bytes.size(), bytes.data());
        return bytes;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

std::unique_ptr<InputFile> openSealed(const std::string &path)
{
    auto in = std::make_unique<InputFile>(path);
    if (!in->isOpen()) {
        // Another program may still hold the file a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        in = std::make_unique<InputFile>(path);
    }
    if (!in->isOpen())
        throw std::runtime_error("Cannot open file \"" + path + "\".");
    return in;
}

void putLe32(char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char(value >> (8 * i));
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

// The unpacked file that becomes the destination: the one stored under the destination's own
// name at the archive's top, else the archive's only file. Other members never leave the
// private folder, so a member cannot replace a file beside the destination or the library.
std::string memberFor(const std::string &unpacked, const std::string &wanted)
{
    std::error_code ec;
    if (!wanted.empty() && fs::is_regular_file(fs::symlink_status(unpacked + wanted, ec)))
        return unpacked + wanted;
    std::vector<std::string> files;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(unpacked)) {
        if (e.is_regular_file() && !e.is_symlink())
            files.push_back(e.path().string());
    }
    if (files.size() != 1)
        throw std::runtime_error("The archive holds no file for \"" + wanted + "\" (" +
                                 std::to_string(files.size()) + " files).");
    return files.front();
}

// Where the unzipped file goes: the destination itself, or inside it under the member's own
// name when the destination names a folder.
std::string destinationFor(const std::string &dest, const std::string &member)
{
    std::error_code ec;
    if (dest.empty() || dest.back() == '/' || fs::is_directory(dest, ec))
        return (fs::path(dest) / fs::path(member).filename()).string();
    return dest;
}

// The library's own file is never a destination.
void refuseOwnLibrary(const std::string &dest)
{
    const std::string own = halvex::platform::modulePathOf(reinterpret_cast<const void *>(&refuseOwnLibrary));
    std::error_code ec;
    if (!own.empty() && fs::equivalent(own, dest, ec))
        throw std::runtime_error("Refused to replace the library file \"" + dest + "\".");
}

void copyInto(const std::string &from, const std::string &dest)
{
    const InputFile in(from);
    if (!in.isOpen())
        throw std::runtime_error("Cannot open file \"" + from + "\".");
    DestinationFile out(dest);
    std::string chunk(std::size_t(std::min<std::uint64_t>(kChunkBytes, in.size())), '\0');
    for (std::uint64_t done = 0; done < in.size(); done += chunk.size()) {
        chunk.resize(std::size_t(std::min<std::uint64_t>(chunk.size(), in.size() - done)));
        in.readAt(done, chunk.size(), chunk.data());
        out.write(chunk);
    }
    out.commit();
}

// Unzips in the private folder and moves only the destination's file into place.
int unzipInto(const PrivateTempFolder &temp, const std::string &zipName, const std::string &dest)
{
    const std::string unpacked = temp.file("unpacked/");
    const int n = GetMrwPubObj()->UnzipFile(zipName, unpacked);
    if (n <= 0)
        return n;
    const std::string member = memberFor(unpacked, fs::path(dest).filename().string());
    const std::string target = destinationFor(dest, member);
    refuseOwnLibrary(target);
    fs::create_directories(fs::path(target).parent_path());
    copyInto(member, target);
    return n;
}

int sealFile(const std::string &source, const std::string &dest, const std::string &keyFile,
             const std::string &tag)
{
    const std::string sessionKey = makeSessionKey();
    if (!fileExists(source))
        return SealNoSource;
    if (!fileExists(keyFile))
        return SealNoKeyFile;
    const InputFile in(source);
    if (!in.isOpen())
        throw std::runtime_error("Cannot open file \"" + source + "\".");
    if (in.size() > kMaxPlainBytes)
        throw std::runtime_error("File too large to seal: " + source);
    if (sessionKey.size() > kSessionKeyLength)
        return SealKeyTooLong;

    // The RSA block comes first here, since the header and the stream of ciphertext need it;
    // the DES step cannot fail on its own, so the order changes no result.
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
    const std::uint64_t plainLength = in.size();
    const std::uint64_t cipherLength = (plainLength + 7) / 8 * 8;
    const SealedHeader header = makeHeader(std::uint16_t(rsaBlock.size()), std::uint32_t(cipherLength),
                                           std::uint32_t(plainLength), tag);
    const std::string_view head(reinterpret_cast<const char *>(header.bytes.data()), kHeaderSize);
    SealCrc crc(header.rsaLength, kCrcOffset + rsaBlock.size() + cipherLength);
    crc.update(head.substr(0, kCrcOffset));
    crc.update(rsaBlock);
    DestinationFile out(dest);
    out.write(head);
    out.write(rsaBlock);
    std::string chunk(std::min<std::uint64_t>(kChunkBytes, cipherLength), '\0');
    for (std::uint64_t done = 0; done < cipherLength; done += chunk.size()) {
        chunk.resize(std::size_t(std::min<std::uint64_t>(chunk.size(), cipherLength - done)));
        const std::size_t plainHere = std::size_t(std::min<std::uint64_t>(chunk.size(), plainLength - done));
        in.readAt(done, plainHere, chunk.data());
        std::fill(chunk.begin() + std::ptrdiff_t(plainHere), chunk.end(), '\0');
        try {
            desEncodeBlocks(sessionKey, bytesOf(chunk), chunk.size() / 8);
        } catch (const std::exception &e) {
            writeLog(std::string("DES加密出错=") + e.what());
            return SealStepRaised;
        }
        crc.update(chunk);
        out.write(chunk);
    }
    char crcBytes[4];
    putLe32(crcBytes, crc.value());
    out.writeAt(kCrcOffset, std::string_view(crcBytes, 4));
    out.commit();
    pauseBriefly();
    return Ok;
}

// The DES step of opening: decrypts the ciphertext at offset and writes the plain bytes.
int openDes(const InputFile &in, std::uint64_t offset, std::uint64_t cipherLength,
            const std::string &sessionKey, const SealedHeader &header, SealCrc &crc, const std::string &dest)
{
    if (cipherLength % 8 != 0)
        return OpenCipherNotBlocks;
    if (sessionKey.size() > kSessionKeyLength)
        return OpenKeyTooLong;
    try {
        if (header.plainLength > cipherLength)
            throw std::runtime_error("plain length " + std::to_string(header.plainLength) +
                                     " beyond the content");
        if (header.plainLength == 0) {
            // Cut to the length of the trimmed text: that needs the whole text at once.
            std::string plain = in.readAt(offset, cipherLength);
            crc.update(plain);
            desDecodeBlocks(sessionKey, bytesOf(plain), plain.size() / 8);
            plain.resize(trimmed(plain).size());
            FunSave2Disk(dest, {plain});
            return Ok;
        }
        DestinationFile out(dest);
        std::string chunk(std::size_t(std::min<std::uint64_t>(kChunkBytes, cipherLength)), '\0');
        for (std::uint64_t done = 0; done < header.plainLength; done += chunk.size()) {
            chunk.resize(std::size_t(std::min<std::uint64_t>(chunk.size(), cipherLength - done)));
            in.readAt(offset + done, chunk.size(), chunk.data());
            crc.update(chunk);
            desDecodeBlocks(sessionKey, bytesOf(chunk), chunk.size() / 8);
            out.write(std::string_view(chunk).substr(
                0, std::size_t(std::min<std::uint64_t>(chunk.size(), header.plainLength - done))));
        }
        out.commit();
        return Ok;
    } catch (const ReadFailure &) {
        throw;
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
    const std::unique_ptr<InputFile> in = openSealed(sealed);
    const SealedHeader header = readHeader(in->readAt(0, kHeaderSize));
    const std::string rsaBlock = in->readAt(kHeaderSize, header.rsaLength);

    std::string sessionKey;
    {
        RsaTransform rsa;
        bool keyOk = false;
        setRsaKey(rsa, ReadKeyFile(keyFile), keyOk);
        if (!keyOk)
            throw std::runtime_error("RSASetKey 出错");
        if (!rsa.decode(rsaBlock, sessionKey)) {
            writeLog("TQ_RSADec:RSADeCode 出错 ");
            return OpenRsaFailed;
        }
    }

    pauseBriefly();
    const std::uint64_t offset = kHeaderSize + header.rsaLength;
    if (header.total < offset || header.total > in->size())
        throw std::runtime_error("Sealed file truncated or damaged: " + sealed);
    const std::uint64_t cipherLength = header.total - offset;
    // Magic, version, fixed bytes and the integrity value are not checked on opening; a
    // mismatch is only noted in the log.
    if (!headerMarksValid(header))
        writeLog("TW_DatFile: unexpected header marks in " + sealed);
    const std::string_view head(reinterpret_cast<const char *>(header.bytes.data()), kCrcOffset);
    SealCrc crc(header.rsaLength, kCrcOffset + rsaBlock.size() + cipherLength);
    crc.update(head);
    crc.update(rsaBlock);
    const int result = openDes(*in, offset, cipherLength, sessionKey, header, crc, dest);
    const std::uint32_t stored = std::uint32_t(header.bytes[44]) | std::uint32_t(header.bytes[45]) << 8 |
                                 std::uint32_t(header.bytes[46]) << 16 |
                                 std::uint32_t(header.bytes[47]) << 24;
    if (result == Ok && crc.value() != stored)
        writeLog("TW_DatFile: integrity value does not match in " + sealed);
    return result;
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
            n = unzipInto(temp, zipName, dest);
            if (n > 0)
                pauseBriefly();
        }
        return n;
    } catch (const std::exception &e) {
        writeLog(std::string("TW_ZipFile:") + e.what());
        return OpenFailed;
    }
}
