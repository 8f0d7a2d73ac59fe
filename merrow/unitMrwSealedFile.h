#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The sealed file's pieces: header, integrity value, key file, session key and the save. A
// sealed file is the 48-byte header, the RSA block (the session key) and the DES ciphertext.
namespace halvex::merrow {

inline constexpr std::size_t kHeaderSize = 48;
// The integrity value covers the header up to here, then the RSA block and the ciphertext.
inline constexpr std::size_t kCrcOffset = 44;
inline constexpr std::size_t kTagSize = 28;
inline constexpr std::size_t kSessionKeyLength = 8;

struct SealedHeader
{
    std::uint32_t total = 0;       // 48 + RSA block length + ciphertext length
    std::uint16_t rsaLength = 0;   // R
    std::uint32_t plainLength = 0; // the content's size
    std::string tag;               // as stored (the caller's tag from its second character)
    std::array<std::uint8_t, kHeaderSize> bytes{};
};

// The header's 48 bytes with the integrity value still zero.
SealedHeader makeHeader(std::uint16_t rsaLength, std::uint32_t cipherLength, std::uint32_t plainLength,
                        std::string_view callerTag);
// Reads the lengths from 48 header bytes; nothing is checked here.
SealedHeader readHeader(std::string_view bytes);
// The header's own marks (magic "TQ", version, the fixed bytes) are as written.
bool headerMarksValid(const SealedHeader &header);

// CRC-32 with the reflected polynomial 0xEDB88320, the given start value and no final
// inversion, of which only the first (total mod 65536) bytes count: the original routine took
// a 16-bit count. Fed piece by piece (header bytes 0 to 43, RSA block, ciphertext).
class SealCrc
{
public:
    SealCrc(std::uint32_t start, std::uint64_t totalBytes) : m_crc(start), m_left(totalBytes % 65536) {}
    void update(std::string_view bytes);
    std::uint32_t value() const { return m_crc; }

private:
    std::uint32_t m_crc;
    std::uint64_t m_left;
};

// The two numbers of a certificate-shaped DER key file, as the system's reader walks it: the
// key is each number without its first byte, the modulus then the exponent. Raises
// std::runtime_error when the walk leaves the file. A key whose numbers are not 33 bytes each
// comes back with validLength false (the RSA step refuses it).
struct KeyFileNumbers
{
    std::string modulus;
    std::string exponent;
    bool validLength = false;
};
KeyFileNumbers ReadKeyFile(const std::string &KeyFile);
// The same walk over bytes already read.
KeyFileNumbers parseKeyFile(std::string_view bytes);

// 8 printable characters (0x21 to 0x7E) from the system's random source.
std::string makeSessionKey();

// A destination written through a temporary file beside it, which commit() renames into place;
// without commit the temporary file goes again and the old destination stays. Failures raise
// std::runtime_error (the rename's failure logged as the system's "FunSave2Disk Delete Error=").
class DestinationFile
{
public:
    explicit DestinationFile(const std::string &FileName);
    ~DestinationFile();
    DestinationFile(const DestinationFile &) = delete;
    DestinationFile &operator=(const DestinationFile &) = delete;

    void write(std::string_view bytes);
    void writeAt(std::uint64_t offset, std::string_view bytes);
    void commit();

private:
    std::string m_name;
    std::string m_temp;
    int m_fd = -1;
};

// Writes the pieces as FileName through a DestinationFile.
void FunSave2Disk(const std::string &FileName, std::initializer_list<std::string_view> pieces);

} // namespace halvex::merrow
