#pragma once

#include "platform/ArchiveExtract.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The transforms under the sealed format, kept together so that another implementation can take
// their place: raw RSA on OpenSSL's BIGNUM, the system's DES in ECB, and zip and unzip through
// libarchive (unzipping confined to its folder by the platform's extraction).
namespace halvex::merrow {

// Raw RSA (no padding): a block is the input read as a big-endian number raised to the key's
// exponent modulo its modulus. The same operation opens with the other key of the pair.
class RsaTransform
{
public:
    RsaTransform();
    ~RsaTransform();
    RsaTransform(const RsaTransform &) = delete;
    RsaTransform &operator=(const RsaTransform &) = delete;

    // Modulus and exponent as big-endian bytes; the modulus's byte count is the block length.
    // False for an even modulus, one not above 2^64, or a zero exponent.
    bool setKey(std::string_view modulus, std::string_view exponent);
    // The block, left-padded with zero bytes to the block length. False when the input is
    // empty, longer than a block, or not below the modulus.
    bool encode(std::string_view input, std::string &output) const;
    // The resulting number's bytes without leading zeros; refusals as for encode.
    bool decode(std::string_view input, std::string &output) const;

private:
    bool transform(std::string_view input, std::string &output, bool padded) const;

    struct Numbers;
    std::unique_ptr<Numbers> m_numbers;
    std::size_t m_blockBytes = 0;
};

// DES in ECB, in place over whole blocks, keyed by the first 8 bytes of the key text (a shorter
// text is filled with zero bytes).
void desEncodeBlocks(std::string_view keyText, std::uint8_t *data, std::size_t blocks);
void desDecodeBlocks(std::string_view keyText, std::uint8_t *data, std::size_t blocks);

// Writes a new zip at zipName holding the source file under its own name; 1 on success,
// failures raise std::runtime_error.
int zipOneFile(const std::string &source, const std::string &zipName);
// Extracts every entry with its folders into destFolder, never outside it, all or nothing (the
// platform's confined extraction, staged inside destFolder and renamed into place; beforeMove
// may still refuse the staged result). A member name with a ".." part and an archive without
// members are refused too. The result is the count of the archive's entries, stored folders
// included; failures raise std::runtime_error.
int unzipAll(const std::string &zipName, const std::string &destFolder,
             const platform::archives::StagedCheck &beforeMove = {});

} // namespace halvex::merrow
