/*
 * Encodes and decodes the unit's unpadded Base64 by pushing bits through an accumulator: 8 bits go
 * in per byte and 6 come out per character, and the reverse for decoding.
 */
#include "framework/core/unit/unitSystem.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character to 6-bit value; every byte outside the alphabet, '=' included, maps to -1.
constexpr std::array<int8_t, 256> makeIndex()
{
    std::array<int8_t, 256> index{};
    for (auto &i : index)
        i = -1;
    for (int i = 0; i < 64; ++i)
        index[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return index;
}
constexpr std::array<int8_t, 256> kIndex = makeIndex();

} // namespace

QByteArray OSBase64Encode(const QByteArray &Text)
{
    QByteArray out;
    out.reserve((Text.size() * 4 + 2) / 3);
    unsigned accumulator = 0;
    int bits = 0;
    for (const char c : Text) {
        accumulator = (accumulator << 8) | static_cast<unsigned char>(c);
        bits += 8;
        // Masking after each byte keeps fewer than 6 bits in the accumulator. "M" (0x4D) emits 'T'
        // from 010011, and the 2 leftover bits 01, shifted left by 4, give 'Q': "TQ".
        while (bits > 5) {
            bits -= 6;
            out.append(kAlphabet[(accumulator >> bits) & 0x3F]);
        }
        accumulator &= (1u << bits) - 1;
    }
    if (bits > 0)
        out.append(kAlphabet[(accumulator << (6 - bits)) & 0x3F]);
    return out;
}

QByteArray OSBase64Decode(const QByteArray &Text)
{
    QByteArray out;
    out.reserve(Text.size() * 3 / 4);
    unsigned accumulator = 0;
    int bits = 0;
    for (const char c : Text) {
        const int v = kIndex[static_cast<unsigned char>(c)];
        if (v < 0)
            break;
        accumulator = (accumulator << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((accumulator >> bits) & 0xFF));
        }
        // Bits left over at the end, fewer than 8, are dropped, so "TQ" decodes back to "M".
        accumulator &= (1u << bits) - 1;
    }
    return out;
}
