#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The system's own DES (FIPS 46), used in ECB mode only. The S-boxes are merged with the P
// permutation and the initial and final permutations are sequences of masked swaps, so no step of
// a block walks single bits. The key schedule runs once per DesCipher.
namespace halvex::platform {

using DesKeyBytes = std::array<std::uint8_t, 8>;

// The 8 key bytes of a key text: a shorter text is filled with NUL bytes, a longer one is cut
// after 8 bytes. Parity bits are ignored by the cipher.
DesKeyBytes desKeyFromText(std::string_view key);

class DesCipher
{
public:
    explicit DesCipher(const DesKeyBytes &key);
    explicit DesCipher(std::string_view keyText) : DesCipher(desKeyFromText(keyText)) {}

    void encryptBlock(const std::uint8_t *in, std::uint8_t *out) const;
    void decryptBlock(const std::uint8_t *in, std::uint8_t *out) const;
    // ECB over whole blocks; bytes beyond the last full block are not touched.
    void encryptEcb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const;
    void decryptEcb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const;

private:
    void crypt(const std::uint8_t *in, std::uint8_t *out, bool decrypt) const;
    void cryptPair(const std::uint8_t *in, std::uint8_t *out, bool decrypt) const;
    // Round key i as its eight 6-bit groups in the byte lanes the round function reads: groups
    // 0, 2, 4, 6 (high to low) and 7, 1, 3, 5.
    std::array<std::array<std::uint32_t, 2>, 16> m_roundKeys{};
};

// ECB over the text filled with NUL bytes to whole blocks (nothing added when it already is).
std::string desEncryptZeroPadded(const DesCipher &cipher, std::string_view plain);
// ECB over the whole blocks of the text; trailing bytes that fill no block are ignored.
std::string desDecryptBlocks(const DesCipher &cipher, std::string_view data);

// ECB closed by the count block: the full blocks, then one block holding the remaining 0-7
// bytes zero-filled with their count in the last byte. Always (n / 8 + 1) * 8 bytes.
std::string desEncryptCounted(const DesCipher &cipher, std::string_view plain);
// Reverses desEncryptCounted. False when the data is no whole number of blocks (or empty) or
// the final block's count is over 7 (wrong key or damaged data).
bool desDecryptCounted(const DesCipher &cipher, std::string_view data, std::string *plain);

} // namespace halvex::platform
