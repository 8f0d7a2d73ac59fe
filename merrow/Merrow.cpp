#include "merrow/Merrow.h"

#include "merrow/unitMrwPubObj.h"
#include "merrow/unitMrwSealedFile.h"
#include "merrow/unitMrwTransforms.h"
#include "platform/ArchiveExtract.h"
#include "platform/HalvexPaths.h"
#include "platform/Process.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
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

// The sealed files' own reads, locks and private folders stay on the system calls: descriptors held
// across the checks (no link followed, the locked folder still the named one) are their file safety.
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

// The zip step's file lives in a private folder of its own under the temporary folder, never
// beside the caller's files: "merrow-<pid>-XXXXXX" (0700), locked with flock from its making
// to its removal. A call that is killed cannot remove it, so every zipped call first removes
// the private folders whose lock it can take and whose process no longer runs; a live call's
// folder is always locked (the lock decides; the process id only spares a folder between its
// making and its locking, which the maker checks again once it holds the lock).
constexpr std::string_view kPrivatePrefix = "merrow-";
// The destination folder of a zipped opening, recorded for the sweep: the unzip stages its
// members inside that folder, and a killed call leaves them there.
constexpr const char *kDestinationRecord = ".destination";

// The process that made a private folder "merrow-<pid>-XXXXXX"; nullopt for other names.
std::optional<pid_t> privateFolderOwner(std::string_view name)
{
    if (!name.starts_with(kPrivatePrefix))
        return std::nullopt;
    name.remove_prefix(kPrivatePrefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    const std::string_view rest(end, std::size_t(name.data() + name.size() - end));
    if (ec != std::errc() || end == name.data() || pid <= 0 || rest.size() != 7 || rest.front() != '-')
        return std::nullopt;
    return pid;
}

class FolderLock
{
public:
    // Opens the folder (never through a link) and takes its lock; waits when asked to.
    FolderLock(const std::string &path, bool wait)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            return;
        int rc;
        while ((rc = ::flock(m_fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            ::close(std::exchange(m_fd, -1));
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool held() const { return m_fd >= 0; }
    // The locked folder is still the one at path (no one removed it before the lock was ours).
    bool stillAt(const std::string &path) const
    {
        struct stat mine
        {
        }, there{};
        return held() && ::fstat(m_fd, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 &&
               mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
    }
    uid_t owner() const
    {
        struct stat st
        {
        };
        return held() && ::fstat(m_fd, &st) == 0 ? st.st_uid : uid_t(-1);
    }

private:
    int m_fd = -1;
};

std::string readRecord(const std::string &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text(4096, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(n > 0 ? std::size_t(n) : 0);
    return text;
}

// Removes what killed zipped calls of any process left: their private folders (the decrypted
// or plain zip) and, for an opening, the unzip's staging folders in the recorded destination.
void removeAbandonedPrivateFolders()
{
    const std::string tmp = halvex::platform::paths::tempDir();
    std::vector<std::string> candidates;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(tmp, ec)) {
        const std::string name = e.path().filename().string();
        const std::optional<pid_t> owner = privateFolderOwner(name);
        if (owner && *owner != ::getpid() && !halvex::platform::processAlive(*owner))
            candidates.push_back(tmp + name);
    }
    for (const std::string &folder : candidates) {
        const FolderLock lock(folder, false);
        if (!lock.held() || lock.owner() != ::geteuid() || !lock.stillAt(folder))
            continue;
        const std::string destination = readRecord(folder + "/" + kDestinationRecord);
        if (!destination.empty() && destination.front() == '/' && destination.find('\0') == std::string::npos)
            halvex::platform::archives::removeAbandonedStaging(destination);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

class PrivateTempFolder
{
public:
    PrivateTempFolder()
    {
        const std::string tmp = halvex::platform::paths::tempDir();
        // A sweep that took the new folder before its lock did removes it: make another.
        for (int attempt = 0; attempt < 3 && !m_lock; ++attempt) {
            std::string name = tmp + std::string(kPrivatePrefix) + std::to_string(::getpid()) + "-XXXXXX";
            if (!::mkdtemp(name.data()))
                throw std::runtime_error("Cannot create a temporary folder in " + tmp);
            auto lock = std::make_unique<FolderLock>(name, true);
            if (lock->stillAt(name)) {
                m_lock = std::move(lock);
                m_path = name + "/";
            }
        }
        if (!m_lock)
            throw std::runtime_error("Cannot lock a temporary folder in " + tmp);
    }
    ~PrivateTempFolder()
    {
        // Removed while still locked, so no sweep meets it half removed.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    PrivateTempFolder(const PrivateTempFolder &) = delete;
    PrivateTempFolder &operator=(const PrivateTempFolder &) = delete;
    std::string file(const std::string &name) const { return m_path + name; }
    // Notes the folder an unzip stages in, for the sweep after a killed call.
    void recordDestination(const std::string &folder) const
    {
        FunSave2Disk(file(kDestinationRecord), {fs::absolute(folder).lexically_normal().string()});
    }

private:
    std::unique_ptr<FolderLock> m_lock;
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
        removeAbandonedPrivateFolders();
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

// Opens the sealed zip into the private folder and unpacks every member into the folder part of
// DestFile (the library's folder when DestFile has no "/"); the result is the unzip's count.
MERROW_EXPORT int TW_ZipFile(const char *SealedFile, const char *DestFile, const char *KeyFile)
{
    try {
        removeAbandonedPrivateFolders();
        const std::string sealed = text(SealedFile);
        std::string dest = text(DestFile);
        if (dest.find('/') == std::string::npos)
            dest = GetMrwPubObj()->ModuleFolder() + dest;
        const std::string destFolder = dest.substr(0, dest.rfind('/') + 1);
        const PrivateTempFolder temp;
        const std::string zipName = temp.file(zipNameFor(sealed));
        int n = TW_DatFile(sealed.c_str(), zipName.c_str(), KeyFile);
        if (n == 0) {
            pauseBriefly();
            temp.recordDestination(destFolder);
            n = GetMrwPubObj()->UnzipFile(zipName, destFolder);
            if (n > 0)
                pauseBriefly();
        }
        return n;
    } catch (const std::exception &e) {
        writeLog(std::string("TW_ZipFile:") + e.what());
        return OpenFailed;
    }
}
