/*
 * Converts bytes to and from Base64 text in the standard alphabet. One encoder, with optional line
 * breaks, serves both the plain and the MIME form. Two decoders share a compile-time reverse
 * table, which maps each alphabet character to its 6-bit value and every other byte, including '='
 * and line breaks, to -1. The tolerant decoder skips those bytes, while the strict one rejects
 * them except for trailing padding.
 */
#include "platform/Base64.h"

#include <array>
#include <cstdint>

namespace halvex::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time. Only the 64 alphabet characters get values 0..63; every other byte keeps
// -1.
constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = std::int8_t(i);
    return t;
}

constexpr std::array<std::int8_t, 256> kDecode = makeDecodeTable();

// Groups of three bytes to four characters, written into a result sized once; a line break after
// every lineLength characters (none after the last line) when lineLength is not 0.
std::string encode(std::string_view bytes, std::size_t lineLength)
{
    // Every started group of three bytes costs four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    const std::size_t chars = (bytes.size() + 2) / 3 * 4;
    // Breaks go only between lines, hence chars - 1. With 76 per line, 57 bytes give 76 characters
    // and no break, while 58 bytes give 80 characters and 79 / 76 = 1 break of two bytes.
    const std::size_t breaks = lineLength && chars ? (chars - 1) / lineLength : 0;
    std::string out(chars + 2 * breaks, '\0');
    char *o = out.data();
    std::size_t column = 0;
    auto put = [&](char c) {
        // The break is written before a character once the line is already full, which is why none
        // follows the last line.
        if (lineLength && column == lineLength) {
            *o++ = '\r';
            *o++ = '\n';
            column = 0;
        }
        *o++ = c;
        ++column;
    };
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        // Without line breaks the four characters go straight into the buffer, skipping the column
        // bookkeeping.
        if (!lineLength) {
            o[0] = kAlphabet[v >> 18];
            o[1] = kAlphabet[(v >> 12) & 63];
            o[2] = kAlphabet[(v >> 6) & 63];
            o[3] = kAlphabet[v & 63];
            o += 4;
            continue;
        }
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest) {
        // A tail of one or two bytes is zero-extended. One byte yields two characters and "==",
        // two bytes yield three characters and "=".
        const std::uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    return encode(bytes, 0);
}

std::string base64EncodeMime(std::string_view bytes)
{
    return encode(bytes, 76);
}

std::string base64DecodeMime(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        const int v = kDecode[c];
        if (v < 0)
            continue;
        // High bits of acc may overflow away harmlessly, since only the bits just above bits are
        // read. bits cycles 6, 4, 2, 0 around each emitted byte. Example "QQ==": 'Q' is 16 twice,
        // acc = 1040 and bits = 12, so 1040 >> 4 = 65 is emitted and the 4 leftover bits are
        // dropped at the end.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

bool base64DecodeStrict(std::string_view text, std::string *bytes)
{
    // Empty text passes this check and yields empty bytes.
    if (text.size() % 4 != 0)
        return false;
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        int pad = 0;
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const auto c = static_cast<unsigned char>(text[i + j]);
            // '=' counts as padding only in the third or fourth place of the last group. Once
            // padding starts, a later alphabet character fails the pad check, so "AA=B" and "A==="
            // are both rejected.
            if (c == '=' && lastGroup && j >= 2) {
                ++pad;
                // Shifting keeps the group's bits aligned as if a zero digit stood in the padded
                // place.
                v <<= 6;
                continue;
            }
            const int d = kDecode[c];
            if (d < 0 || pad)
                return false;
            v = (v << 6) | std::uint32_t(d);
        }
        // Each '=' removes one output byte: "AA==" gives 1 byte, "AAA=" gives 2, an unpadded group
        // 3.
        out[length++] = char(v >> 16);
        if (pad < 2)
            out[length++] = char((v >> 8) & 0xff);
        if (pad < 1)
            out[length++] = char(v & 0xff);
    }
    out.resize(length);
    *bytes = std::move(out);
    return true;
}

} // namespace halvex::platform
