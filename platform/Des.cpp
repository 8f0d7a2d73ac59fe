/*
 * Implements DES in ECB mode with most bit work done at compile time. Constexpr code builds tables
 * that fold each S-box into P, plus byte tables for the initial and final permutations that a
 * static_assert uses to check their swap forms. The constructor runs PC-1, the rotations and PC-2
 * once, storing each round key split into the byte lanes feistel reads. crypt and cryptPair
 * permute a block, run sixteen rounds two at a time and permute back; the ECB methods send pairs
 * to cryptPair and an odd last block to crypt. The string helpers add zero padding or a count
 * block around those ECB calls.
 */
#include "platform/Des.h"

#include <cstring>

namespace halvex::platform {
namespace {

// The tables of FIPS 46. Bit 1 is the most significant bit of the first byte.
constexpr std::uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::uint8_t kFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                  38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                  36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                  34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                   35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                   46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round. They sum to 28, so both halves are back where they
// began after round 16.
constexpr std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Indexed [box][row][col], with row and col taken from a 6-bit input as makeSp shows.
constexpr std::uint8_t kS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                        {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                        {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                       {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                        {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                        {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                       {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                        {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                        {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                       {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                        {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                        {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                       {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                        {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                        {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                       {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                        {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                        {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                       {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                        {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                        {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                       {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                        {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// S-box j merged with P: the 32-bit output of f for one 6-bit group.
struct SpTables
{
    // Indexed by box j and its raw 6-bit input, in the bit order it has after expansion.
    std::uint32_t v[8][64];
};

constexpr SpTables makeSp()
{
    SpTables t{};
    for (int j = 0; j < 8; ++j) {
        for (int in = 0; in < 64; ++in) {
            // Row is the outer two input bits and col the middle four: input 33 (binary 100001)
            // gives row 3, col 0.
            const int row = ((in >> 4) & 2) | (in & 1);
            const int col = (in >> 1) & 15;
            // S output at bits 4j+1..4j+4 (numbered from the top), then P.
            const std::uint32_t s = std::uint32_t(kS[j][row][col]) << (28 - 4 * j);
            std::uint32_t out = 0;
            // P takes output bit i from input bit kP[i], both counted from 1 at the top. The eight
            // boxes fill disjoint nibbles and P only moves bits, so the OR of the eight table
            // entries equals P applied to the whole S output.
            for (int i = 0; i < 32; ++i)
                if (s & (0x80000000u >> (kP[i] - 1)))
                    out |= 0x80000000u >> i;
            t.v[j][in] = out;
        }
    }
    return t;
}

// A 64-bit permutation as eight tables, one per input byte position.
struct ByteTables
{
    std::uint64_t v[8][256];
};

// A bit permutation commutes with OR, so permuting x equals ORing the images of its eight bytes,
// each taken alone. Table pos holds those images for a byte at that position, which lets permute
// finish in eight lookups.
constexpr ByteTables makeByteTables(const std::uint8_t (&perm)[64])
{
    ByteTables t{};
    for (int pos = 0; pos < 8; ++pos) {
        for (int value = 0; value < 256; ++value) {
            const std::uint64_t in = std::uint64_t(value) << (56 - 8 * pos);
            std::uint64_t out = 0;
            for (int i = 0; i < 64; ++i)
                if (in & (std::uint64_t(1) << (64 - perm[i])))
                    out |= std::uint64_t(1) << (63 - i);
            t.v[pos][value] = out;
        }
    }
    return t;
}

constexpr SpTables kSp = makeSp();
constexpr ByteTables kIpTables = makeByteTables(kIp);
constexpr ByteTables kFpTables = makeByteTables(kFp);

// In this file the table form is used only by swapsMatchTables; blocks go through the swap forms.
constexpr std::uint64_t permute(const ByteTables &t, std::uint64_t x)
{
    return t.v[0][x >> 56] | t.v[1][(x >> 48) & 0xff] | t.v[2][(x >> 40) & 0xff] | t.v[3][(x >> 32) & 0xff] |
           t.v[4][(x >> 24) & 0xff] | t.v[5][(x >> 16) & 0xff] | t.v[6][(x >> 8) & 0xff] | t.v[7][x & 0xff];
}

// One-bit rotations used to line up bits for the alternating-bit swap.
constexpr std::uint32_t rotl1(std::uint32_t x)
{
    return (x << 1) | (x >> 31);
}

constexpr std::uint32_t rotr1(std::uint32_t x)
{
    return (x >> 1) | (x << 31);
}

// The initial and final permutations as the known sequences of masked swaps between the halves:
// no table reads per block. The byte tables check them below when this file compiles.
constexpr std::uint64_t initialPermutation(std::uint64_t x)
{
    // Each step below is a masked swap. w marks where l shifted by k differs from r under the
    // mask, and XORing w into r and w << k into l exchanges those bit groups between the halves.
    std::uint32_t l = std::uint32_t(x >> 32);
    std::uint32_t r = std::uint32_t(x);
    std::uint32_t w = ((l >> 4) ^ r) & 0x0f0f0f0f;
    r ^= w;
    l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000ffff;
    r ^= w;
    l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333;
    l ^= w;
    r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00ff00ff;
    l ^= w;
    r ^= w << 8;
    r = rotl1(r);
    w = (l ^ r) & 0xaaaaaaaa;
    l ^= w;
    r ^= w;
    return (std::uint64_t(l) << 32) | rotr1(r);
}

// Of the preoutput R16 L16, given as the halves l = L16 and r = R16.
constexpr std::uint64_t finalPermutation(std::uint32_t l, std::uint32_t r)
{
    // The same swaps as initialPermutation in reverse order, with the roles of the halves
    // exchanged; R16 ends in the high half of the result.
    l = rotl1(l);
    std::uint32_t w = (l ^ r) & 0xaaaaaaaa;
    l ^= w;
    r ^= w;
    l = rotr1(l);
    w = ((l >> 8) ^ r) & 0x00ff00ff;
    r ^= w;
    l ^= w << 8;
    w = ((l >> 2) ^ r) & 0x33333333;
    r ^= w;
    l ^= w << 2;
    w = ((r >> 16) ^ l) & 0x0000ffff;
    l ^= w;
    r ^= w << 16;
    w = ((r >> 4) ^ l) & 0x0f0f0f0f;
    l ^= w;
    r ^= w << 4;
    return (std::uint64_t(r) << 32) | l;
}

constexpr bool swapsMatchTables()
{
    // Tests 256 inputs from a linear congruential sequence; any mismatch makes the static_assert
    // below fail the build.
    std::uint64_t x = 0x0123456789abcdef;
    for (int i = 0; i < 256; ++i, x = x * 6364136223846793005ULL + 1442695040888963407ULL) {
        if (initialPermutation(x) != permute(kIpTables, x))
            return false;
        const auto l = std::uint32_t(x >> 32);
        const auto r = std::uint32_t(x);
        // The table form takes the preoutput R16 L16 as one word, so r goes on top.
        if (finalPermutation(l, r) != permute(kFpTables, (std::uint64_t(r) << 32) | l))
            return false;
    }
    return true;
}
static_assert(swapsMatchTables());

inline std::uint32_t rotr(std::uint32_t x, int s)
{
    // s == 0 is handled separately because shifting a 32-bit value by 32 is undefined.
    return s == 0 ? x : (x >> s) | (x << (32 - s));
}

// f(R, K): expansion group j of R (bits 4j-4 .. 4j+1, wrapping) ends at bit 4j+1, so a right
// rotation by 31 - 4j brings it to the low six bits. R rotated right by 3 holds the even groups
// 6, 4, 2, 0 in its four bytes (low to high), rotated by 7 the odd groups 5, 3, 1, 7, none of them
// wrapping; the round key is kept in the same two lanes, so two rotations and two XORs serve all
// eight S-boxes.
inline std::uint32_t feistel(std::uint32_t r, const std::array<std::uint32_t, 2> &k)
{
    // Each lane of even and odd holds eight bits, and & 0x3f keeps the group's six. k[0] and k[1]
    // carry the round key in the same lanes, so each XOR mixes a group with its own key bits
    // before the lookup.
    const std::uint32_t even = rotr(r, 3) ^ k[0];
    const std::uint32_t odd = rotr(r, 7) ^ k[1];
    // Even lanes feed boxes 0, 2, 4, 6 from high to low; odd lanes feed 7, 1, 3, 5. P moves the
    // eight outputs to disjoint bits, so OR joins them.
    return kSp.v[0][(even >> 24) & 0x3f] | kSp.v[2][(even >> 16) & 0x3f] | kSp.v[4][(even >> 8) & 0x3f] |
           kSp.v[6][even & 0x3f] | kSp.v[1][(odd >> 16) & 0x3f] | kSp.v[3][(odd >> 8) & 0x3f] |
           kSp.v[5][odd & 0x3f] | kSp.v[7][(odd >> 24) & 0x3f];
}

// Big-endian: the first byte becomes the top eight bits, matching bit 1 of the tables. store64
// writes the value back the same way.
inline std::uint64_t load64(const std::uint8_t *p)
{
    std::uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x = (x << 8) | p[i];
    return x;
}

inline void store64(std::uint64_t x, std::uint8_t *p)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = std::uint8_t(x);
        x >>= 8;
    }
}

} // namespace

DesKeyBytes desKeyFromText(std::string_view key)
{
    DesKeyBytes bytes{};
    // Copies at most 8 bytes; the remaining bytes stay zero from the value initialisation above.
    std::memcpy(bytes.data(), key.data(), key.size() < 8 ? key.size() : 8);
    return bytes;
}

DesCipher::DesCipher(const DesKeyBytes &key)
{
    const std::uint64_t k = load64(key.data());
    std::uint64_t cd = 0; // 56 bits: C in the top 28, D in the low 28
    // PC-1: key bit kPc1[i], counted from 1 at the top of 64, becomes bit i of the 56-bit word,
    // counted from its top.
    for (int i = 0; i < 56; ++i)
        if (k & (std::uint64_t(1) << (64 - kPc1[i])))
            cd |= std::uint64_t(1) << (55 - i);
    std::uint32_t c = std::uint32_t(cd >> 28) & 0x0fffffff;
    std::uint32_t d = std::uint32_t(cd) & 0x0fffffff;
    for (int round = 0; round < 16; ++round) {
        const int s = kRotations[round];
        // Rotation within 28 bits; the mask drops whatever the left shift pushed above bit 27.
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        const std::uint64_t joined = (std::uint64_t(c) << 28) | d;
        std::uint64_t sub = 0;
        // PC-2 numbers the 56 bits of joined from 1 at the top, so bit n is 1 << (56 - n). The 48
        // picked bits form the subkey, with group 0 in its top six.
        for (int i = 0; i < 48; ++i)
            if (joined & (std::uint64_t(1) << (56 - kPc2[i])))
                sub |= std::uint64_t(1) << (47 - i);
        // group(g) is the g-th 6-bit slice of the subkey from the top: g = 0 reads bits 47..42.
        auto group = [sub](int g) { return std::uint32_t((sub >> (42 - 6 * g)) & 0x3f); };
        // These lanes must match the rotations and shifts in feistel; changing one needs the same
        // change in the other.
        m_roundKeys[round][0] = (group(0) << 24) | (group(2) << 16) | (group(4) << 8) | group(6);
        m_roundKeys[round][1] = (group(7) << 24) | (group(1) << 16) | (group(3) << 8) | group(5);
    }
}

void DesCipher::crypt(const std::uint8_t *in, std::uint8_t *out, bool decrypt) const
{
    const std::uint64_t x = initialPermutation(load64(in));
    std::uint32_t l = std::uint32_t(x >> 32);
    std::uint32_t r = std::uint32_t(x);
    // Two rounds per step, so the halves trade places without a copy.
    if (decrypt) {
        // Decryption runs the same rounds with the keys reversed, in pairs (15, 14), (13, 12) ...
        // (1, 0).
        for (int i = 15; i > 0; i -= 2) {
            // After each pair, l holds the newer L and r the newer R. After sixteen rounds l = L16
            // and r = R16, the order finalPermutation expects.
            l ^= feistel(r, m_roundKeys[i]);
            r ^= feistel(l, m_roundKeys[i - 1]);
        }
    } else {
        for (int i = 0; i < 16; i += 2) {
            l ^= feistel(r, m_roundKeys[i]);
            r ^= feistel(l, m_roundKeys[i + 1]);
        }
    }
    // finalPermutation takes L16 and R16 as they stand, so no extra swap of the halves is needed.
    // The input was fully loaded before this store, so in and out may be the same block.
    store64(finalPermutation(l, r), out);
}

// Two blocks side by side: each round depends on the one before, so a second, independent chain
// fills the processor's idle slots.
void DesCipher::cryptPair(const std::uint8_t *in, std::uint8_t *out, bool decrypt) const
{
    // Both blocks are loaded before either is stored, so in and out may overlap exactly.
    const std::uint64_t x = initialPermutation(load64(in));
    const std::uint64_t y = initialPermutation(load64(in + 8));
    std::uint32_t l = std::uint32_t(x >> 32);
    std::uint32_t r = std::uint32_t(x);
    std::uint32_t l2 = std::uint32_t(y >> 32);
    std::uint32_t r2 = std::uint32_t(y);
    // Step 0 uses keys 0 and 1 to encrypt, or 15 and 14 to decrypt; step 14 uses 14 and 15, or 1
    // and 0.
    for (int step = 0; step < 16; step += 2) {
        const auto &k1 = m_roundKeys[decrypt ? 15 - step : step];
        const auto &k2 = m_roundKeys[decrypt ? 14 - step : step + 1];
        l ^= feistel(r, k1);
        l2 ^= feistel(r2, k1);
        r ^= feistel(l, k2);
        r2 ^= feistel(l2, k2);
    }
    store64(finalPermutation(l, r), out);
    store64(finalPermutation(l2, r2), out + 8);
}

void DesCipher::encryptBlock(const std::uint8_t *in, std::uint8_t *out) const
{
    crypt(in, out, false);
}

void DesCipher::decryptBlock(const std::uint8_t *in, std::uint8_t *out) const
{
    crypt(in, out, true);
}

void DesCipher::encryptEcb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const
{
    std::size_t b = 0;
    // 5 blocks run as two pairs and then one single block; 0 blocks touch nothing. Because each
    // block is read before it is written, in == out works, which the string helpers rely on.
    for (; b + 2 <= blocks; b += 2)
        cryptPair(in + 8 * b, out + 8 * b, false);
    if (b < blocks)
        crypt(in + 8 * b, out + 8 * b, false);
}

void DesCipher::decryptEcb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const
{
    std::size_t b = 0;
    // Same split into pairs and a last single block as encryptEcb, with the keys reversed.
    for (; b + 2 <= blocks; b += 2)
        cryptPair(in + 8 * b, out + 8 * b, true);
    if (b < blocks)
        crypt(in + 8 * b, out + 8 * b, true);
}

namespace {

std::uint8_t *bytesOf(std::string &s)
{
    return reinterpret_cast<std::uint8_t *>(s.data());
}

} // namespace

std::string desEncryptZeroPadded(const DesCipher &cipher, std::string_view plain)
{
    std::string out(plain);
    // 10 bytes become 16, with six NUL bytes added; an empty text stays empty and runs no block.
    out.resize((plain.size() + 7) / 8 * 8, '\0');
    cipher.encryptEcb(bytesOf(out), bytesOf(out), out.size() / 8);
    return out;
}

std::string desDecryptBlocks(const DesCipher &cipher, std::string_view data)
{
    // 20 bytes decrypt to 16; the last 4 are dropped.
    std::string out(data.substr(0, data.size() / 8 * 8));
    cipher.decryptEcb(bytesOf(out), bytesOf(out), out.size() / 8);
    return out;
}

std::string desEncryptCounted(const DesCipher &cipher, std::string_view plain)
{
    const std::size_t full = plain.size() / 8 * 8;
    std::string out(plain.substr(0, full));
    const std::size_t rest = plain.size() - full;
    std::string last(8, '\0');
    // With 10 bytes, 8 stay as a full block and the count block holds 2 bytes, five zeros and the
    // count 2. An 8-byte text still gets a count block, all zeros with count 0, so the output is
    // always longer than the input.
    std::memcpy(last.data(), plain.data() + full, rest);
    last[7] = char(rest);
    out += last;
    cipher.encryptEcb(bytesOf(out), bytesOf(out), out.size() / 8);
    return out;
}

bool desDecryptCounted(const DesCipher &cipher, std::string_view data, std::string *plain)
{
    if (data.empty() || data.size() % 8 != 0)
        return false;
    std::string out(data);
    // The count sits in the last byte of the decrypted final block.
    cipher.decryptEcb(bytesOf(out), bytesOf(out), out.size() / 8);
    const auto count = std::uint8_t(out.back());
    if (count > 7)
        return false;
    // Keeps the full blocks plus count bytes of the last one: 16 bytes with count 2 give 8 + 2 =
    // 10.
    out.resize(out.size() - 8 + count);
    *plain = std::move(out);
    return true;
}

} // namespace halvex::platform
