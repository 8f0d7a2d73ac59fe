#include "merrow/unitMrwSealedFile.h"

#include "merrow/unitMrwPubObj.h"
#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <openssl/rand.h>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::merrow {

namespace {

constexpr std::uint8_t kMagic[2] = {'T', 'Q'};
constexpr std::uint8_t kVersion[2] = {0x00, 0x01};
constexpr std::uint8_t kFixedByte8 = 3;
constexpr std::uint8_t kFixedByte11 = 0x10;
// A key file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxKeyFileBytes = 64 * 1024;
constexpr std::size_t kKeyNumberBytes = 33;

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

void putLe(std::uint8_t *at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

std::uint32_t getLe(std::string_view bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

[[noreturn]] void damagedKeyFile()
{
    throw std::runtime_error("key file damaged");
}

// The key file's bytes walked as the system's reader walks them; every step stays inside.
class KeyWalker
{
public:
    explicit KeyWalker(std::string_view bytes) : m_bytes(bytes) {}

    void skip(std::uint64_t count)
    {
        if (count > m_bytes.size() - m_pos)
            damagedKeyFile();
        m_pos += std::size_t(count);
    }
    std::uint8_t byte()
    {
        if (m_pos >= m_bytes.size())
            damagedKeyFile();
        return std::uint8_t(m_bytes[m_pos++]);
    }
    std::string take(std::uint64_t count)
    {
        const std::size_t from = m_pos;
        skip(count);
        return std::string(m_bytes.substr(from, std::size_t(count)));
    }
    // A long length's value: its 1 to 4 length bytes as a big-endian number; with another
    // count no bytes are read and the value is 0.
    std::uint64_t longValue(std::uint8_t length)
    {
        const int count = length & 0x0F;
        if (count < 1 || count > 4)
            return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | byte();
        return value;
    }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

// Steps whose short form is L <= 0x80: short skips shortSkip (plus L when addLength), long
// skips the length bytes and longExtra more.
void stepEntering(KeyWalker &w, std::uint64_t shortSkip, bool addLength, std::uint64_t longExtra)
{
    const std::uint8_t l = w.byte();
    if (l <= 0x80)
        w.skip(shortSkip + (addLength ? l : 0));
    else
        w.skip(std::uint64_t(l & 0x0F) + longExtra);
}

// Steps whose short form is L < 0x80; the long form's value counts.
std::uint64_t lengthValue(KeyWalker &w, bool &isShort)
{
    const std::uint8_t l = w.byte();
    isShort = l < 0x80;
    return isShort ? l : w.longValue(l);
}

std::string readNumber(KeyWalker &w)
{
    bool isShort = false;
    const std::uint64_t length = lengthValue(w, isShort);
    return w.take(length);
}

std::optional<std::string> readWholeFile(const std::string &path, std::uintmax_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, std::size_t(in.gcount()));
        if (bytes.size() > limit)
            return std::nullopt;
    }
    return bytes;
}

std::atomic<unsigned> g_tempCounter{0};

} // namespace

SealedHeader makeHeader(std::uint16_t rsaLength, std::uint32_t cipherLength, std::uint32_t plainLength,
                        std::string_view callerTag)
{
    SealedHeader h;
    h.rsaLength = rsaLength;
    h.total = std::uint32_t(kHeaderSize) + rsaLength + cipherLength;
    h.plainLength = plainLength;
    // The tag from its second character, closed by a zero byte, within 28 bytes.
    h.tag = std::string(callerTag.size() > 1 ? callerTag.substr(1, kTagSize - 1) : std::string_view());
    std::uint8_t *b = h.bytes.data();
    b[0] = kMagic[0];
    b[1] = kMagic[1];
    b[2] = kVersion[0];
    b[3] = kVersion[1];
    putLe(b + 4, h.total, 4);
    b[8] = kFixedByte8;
    putLe(b + 9, rsaLength, 2);
    b[11] = kFixedByte11;
    putLe(b + 12, plainLength, 4);
    std::memcpy(b + 16, h.tag.data(), h.tag.size());
    return h;
}

SealedHeader readHeader(std::string_view bytes)
{
    SealedHeader h;
    std::memcpy(h.bytes.data(), bytes.data(), kHeaderSize);
    h.total = getLe(bytes, 4, 4);
    h.rsaLength = std::uint16_t(getLe(bytes, 9, 2));
    h.plainLength = getLe(bytes, 12, 4);
    const std::string_view tag = bytes.substr(16, kTagSize);
    h.tag = std::string(tag.substr(0, tag.find('\0')));
    return h;
}

bool headerMarksValid(const SealedHeader &header)
{
    const std::uint8_t *b = header.bytes.data();
    return b[0] == kMagic[0] && b[1] == kMagic[1] && b[2] == kVersion[0] && b[3] == kVersion[1] &&
           b[8] == kFixedByte8 && b[11] == kFixedByte11;
}

void SealCrc::update(std::string_view bytes)
{
    const std::size_t n = std::size_t(std::min<std::uint64_t>(m_left, bytes.size()));
    for (std::size_t i = 0; i < n; ++i)
        m_crc = kCrcTable[(m_crc ^ std::uint8_t(bytes[i])) & 0xFF] ^ (m_crc >> 8);
    m_left -= n;
}

KeyFileNumbers parseKeyFile(std::string_view bytes)
{
    KeyWalker w(bytes);
    bool isShort = false;
    w.skip(1);                    // the first tag
    stepEntering(w, 1, false, 1); // 1: the whole file's length, then the next tag
    stepEntering(w, 1, false, 1); // 2: the certificate body
    const std::uint64_t version = lengthValue(w, isShort);
    w.skip(version + 1);        // 3: over the version element
    for (int i = 0; i < 5; ++i) // 4: serial, signature algorithm, issuer, validity, subject
        stepEntering(w, 1, true, 1);
    const std::uint64_t publicKey = lengthValue(w, isShort);
    w.skip(isShort ? 1 : publicKey + 1); // 5: into the public-key element
    stepEntering(w, 1, true, 1);         // 6: over its algorithm identifier
    stepEntering(w, 2, false, 2);        // 7: into the bit string, past the unused-bits byte
    stepEntering(w, 1, false, 1);        // 8: into the key sequence
    KeyFileNumbers numbers;
    std::string first = readNumber(w);  // 9
    w.skip(1);                          // 10: the second integer's tag
    std::string second = readNumber(w); // 11
    numbers.validLength = first.size() == kKeyNumberBytes && second.size() == kKeyNumberBytes;
    if (numbers.validLength) {
        numbers.modulus = first.substr(1);
        numbers.exponent = second.substr(1);
    }
    return numbers;
}

KeyFileNumbers ReadKeyFile(const std::string &KeyFile)
{
    const std::optional<std::string> bytes = readWholeFile(KeyFile, kMaxKeyFileBytes);
    if (!bytes)
        throw std::runtime_error("cannot read key file " + KeyFile);
    return parseKeyFile(*bytes);
}

std::string makeSessionKey()
{
    constexpr unsigned kFirst = 0x21;
    constexpr unsigned kCount = 0x7E - 0x21 + 1; // 94 printable characters, no blank
    std::string key;
    while (key.size() < kSessionKeyLength) {
        unsigned char random[16];
        if (RAND_bytes(random, sizeof random) != 1)
            throw std::runtime_error("no random bytes for the session key");
        // Bytes from 188 on would favour the first characters.
        for (unsigned char r : random)
            if (r < 2 * kCount && key.size() < kSessionKeyLength)
                key += char(kFirst + r % kCount);
    }
    return key;
}

namespace {

// The process that wrote "<name>.tmp-<pid>-<n>" beside Name; nullopt for any other entry.
std::optional<pid_t> tempFileOwner(std::string_view entry, std::string_view name)
{
    constexpr std::string_view kMark = ".tmp-";
    if (!entry.starts_with(name) || entry.substr(name.size()).substr(0, kMark.size()) != kMark)
        return std::nullopt;
    std::string_view rest = entry.substr(name.size() + kMark.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    rest.remove_prefix(std::size_t(end - rest.data()));
    if (ec != std::errc() || pid <= 0 || rest.size() < 2 || rest.front() != '-' ||
        rest.find_first_not_of("0123456789", 1) != std::string_view::npos)
        return std::nullopt;
    return pid;
}

// Removes the temporary files of FileName that killed calls left: of this user, of a process that no
// longer runs, and not locked (a writer holds its file's lock until the rename, so a live call in
// another pid namespace keeps its file too).
void removeAbandonedTempFiles(const std::string &FileName)
{
    const std::filesystem::path file(FileName);
    const std::string name = file.filename().string();
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string entry = e.path().filename().string();
        const std::optional<pid_t> owner = tempFileOwner(entry, name);
        if (!owner || *owner == ::getpid() || platform::processAlive(*owner))
            continue;
        const std::string path = e.path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// The mode a file made with 0666 gets under the process's umask, read without changing it (changing
// it would race with the host's other threads).
mode_t plainFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:"))
            return mode_t(0666) & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

} // namespace

// The system calls are the sealed file's safety: private from its first byte, locked, no link
// followed, renamed into place only whole.
DestinationFile::DestinationFile(const std::string &FileName) : m_name(FileName)
{
    removeAbandonedTempFiles(FileName);
    // Private while it is written (it may hold decrypted content), and locked, so the sweep above
    // leaves it alone while this call lives.
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        m_temp = FileName + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++);
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        throw std::runtime_error("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    ::flock(m_fd, LOCK_EX);
}

DestinationFile::~DestinationFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.c_str());
    }
}

void DestinationFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("Cannot write file \"" + m_name + "\". " + std::strerror(errno));
        bytes.remove_prefix(std::size_t(n));
    }
}

void DestinationFile::writeAt(std::uint64_t offset, std::string_view bytes)
{
    if (::pwrite(m_fd, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size()))
        throw std::runtime_error("Cannot write file \"" + m_name + "\". " + std::strerror(errno));
}

void DestinationFile::commit()
{
    const int fd = m_fd;
    m_fd = -1;
    // Whole now: it gets the mode a file the caller made would have.
    const bool moded = ::fchmod(fd, plainFileMode()) == 0;
    if (::close(fd) != 0 || !moded) {
        const std::string error = std::strerror(errno);
        ::unlink(m_temp.c_str());
        throw std::runtime_error("Cannot write file \"" + m_name + "\". " + error);
    }
    if (::rename(m_temp.c_str(), m_name.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(m_temp.c_str());
        GetMrwPubObj()->WriteLog("FunSave2Disk Delete Error=" + m_name + " " + error);
        throw std::runtime_error("Cannot write file \"" + m_name + "\". " + error);
    }
}

void FunSave2Disk(const std::string &FileName, std::initializer_list<std::string_view> pieces)
{
    DestinationFile file(FileName);
    for (std::string_view p : pieces)
        file.write(p);
    file.commit();
}

} // namespace halvex::merrow
