/*
 * Converts bytes to and from Base64 text over the standard 64-character alphabet, and encoding
 * adds no "=" padding. Encoding packs each three bytes into a 24-bit value and emits four 6-bit
 * indexes into kAlphabet. Decoding looks each character up in kIndex, which is built from the same
 * alphabet, and reverses the packing.
 */
#include "framework/core/unit/system/unitSystem.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeIndex()
{
    // Every byte value starts at -1 so the decoder can spot a character outside the alphabet; the
    // second loop then gives the 64 alphabet characters their positions.
    std::array<int8_t, 256> index{};
    for (auto &i : index)
        i = -1;
    for (int i = 0; i < 64; ++i)
        index[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return index;
}
constexpr std::array<int8_t, 256> kIndex = makeIndex();

} // namespace

// Three bytes to four characters at a time, written into a result sized once; the last one or two
// bytes give two or three characters (no padding).
QByteArray OSBase64Encode(const QByteArray &Text)
{
    const auto *in = reinterpret_cast<const unsigned char *>(Text.constData());
    const qsizetype n = Text.size();
    const qsizetype whole = n / 3 * 3;
    const qsizetype rest = n - whole;
    // Each full group gives four characters and a tail of r bytes gives r + 1; for "Ma" (n = 2)
    // that is 0 + 3 = 3 characters.
    QByteArray out(n / 3 * 4 + (rest ? rest + 1 : 0), Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < whole; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = kAlphabet[(v >> 6) & 0x3F];
        *o++ = kAlphabet[v & 0x3F];
    }
    if (rest) {
        const unsigned v = (unsigned(in[whole]) << 16) | (rest == 2 ? unsigned(in[whole + 1]) << 8 : 0u);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        if (rest == 2)
            *o++ = kAlphabet[(v >> 6) & 0x3F];
    }
    return out;
}

// Reads up to the first character outside the alphabet; bits that fill no byte at the end are dropped.
QByteArray OSBase64Decode(const QByteArray &Text)
{
    const auto *in = reinterpret_cast<const unsigned char *>(Text.constData());
    qsizetype n = 0;
    // Stops at the first byte whose index is -1, so a "=" pad or a line break ends the input
    // there.
    while (n < Text.size() && kIndex[in[n]] >= 0)
        ++n;
    const qsizetype whole = n / 4 * 4;
    const qsizetype rest = n - whole;
    // A tail of r characters carries 6r bits and yields r - 1 bytes; one lone character (6 bits)
    // yields none, so six characters decode to 3 + 1 = 4 bytes.
    QByteArray out(n / 4 * 3 + (rest > 1 ? rest - 1 : 0), Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < whole; i += 4) {
        const unsigned v = (unsigned(kIndex[in[i]]) << 18) | (unsigned(kIndex[in[i + 1]]) << 12) |
                           (unsigned(kIndex[in[i + 2]]) << 6) | unsigned(kIndex[in[i + 3]]);
        *o++ = char(v >> 16);
        *o++ = char((v >> 8) & 0xFF);
        *o++ = char(v & 0xFF);
    }
    if (rest > 1) {
        unsigned v = (unsigned(kIndex[in[whole]]) << 18) | (unsigned(kIndex[in[whole + 1]]) << 12);
        if (rest == 3)
            v |= unsigned(kIndex[in[whole + 2]]) << 6;
        *o++ = char(v >> 16);
        if (rest == 3)
            *o++ = char((v >> 8) & 0xFF);
    }
    return out;
}
