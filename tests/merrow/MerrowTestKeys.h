#pragma once

// Fixed 256-bit RSA key pairs and certificate-shaped DER key files written by hand, for the
// sealing library's tests, its fuzz target and its benchmark.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace merrow_test {

struct KeyPair
{
    const char *modulus;    // 32 bytes, hex
    const char *publicExp;  // 32 bytes, hex
    const char *privateExp; // 32 bytes, hex
};

inline constexpr KeyPair kFixedKey{"bea4e3c0ec891bdeb3a8346a603f61e3c102794db7114ede36afdb1b7a06b93f",
                                   "0000000000000000000000000000000000000000000000000000000000010001",
                                   "aaf116f70a20f6c87db73928991cbc1bf90bcffec90dd56a759c31891a1d8661"};
inline constexpr KeyPair kOtherKey{"bdcca7bbaa4274f0bf70a7e2464bc4c3646f2baa2be9c2b2dfc6257601e6c0c7",
                                   "0000000000000000000000000000000000000000000000000000000000010001",
                                   "7e9646b0d5a7a953007be49cf80184e31d65ef8ee49300bd154e10433272ecb1"};

// "0123456789" sealed with kFixedKey, session key "k3Y#9!aZ" and tag "#ABC".
inline constexpr const char *kKnownSealedHex = "5451000160000000032000100a000000"
                                               "41424300000000000000000000000000"
                                               "0000000000000000000000007e427a1e"
                                               "073e5f4f4ac8ca7df9171de53f80fe9f"
                                               "1c6f14ca0d9b124c3cdc961579428bd8"
                                               "b524477752b8eff469a601d608037a73";

inline std::string fromHex(std::string_view hex)
{
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    return out;
}

// A DER length: short below 0x80, else 0x80 | count and the big-endian bytes.
inline std::string derLength(std::size_t n)
{
    if (n < 0x80)
        return std::string(1, char(n));
    std::string bytes;
    for (; n > 0; n >>= 8)
        bytes.insert(bytes.begin(), char(n & 0xFF));
    return char(0x80 | bytes.size()) + bytes;
}

inline std::string der(std::uint8_t tag, const std::string &content)
{
    return char(tag) + derLength(content.size()) + content;
}

// A 33-byte key number: a leading zero byte and the 32 bytes.
inline std::string keyNumber(std::string_view hex32)
{
    return std::string(1, '\0') + fromHex(hex32);
}

// A certificate holding the two numbers as written (the system's key files hold 33 bytes each);
// a signature of signatureBytes after the body makes the outer length long-form.
inline std::string keyFileBytes(const std::string &first, const std::string &second,
                                std::size_t signatureBytes = 0)
{
    const std::string rsaOid = fromHex("06092a864886f70d0101010500");
    const std::string sigOid = fromHex("06092a864886f70d01010b0500");
    const std::string keySequence = der(0x30, der(0x02, first) + der(0x02, second));
    const std::string publicKeyInfo =
        der(0x30, der(0x30, rsaOid) + der(0x03, std::string(1, '\0') + keySequence));
    const std::string body = der(0xA0, der(0x02, "\x02")) + der(0x02, "\x01") + der(0x30, sigOid) +
                             der(0x30, "") + der(0x30, "") + der(0x30, "") + publicKeyInfo;
    std::string certificate = der(0x30, body);
    if (signatureBytes > 0)
        certificate = der(0x30, body + der(0x30, sigOid) + der(0x03, std::string(signatureBytes, '\x5A')));
    return certificate;
}

// The sealing side's file (modulus, public exponent) and the opening side's (modulus, private one).
inline std::string publicKeyFile(const KeyPair &key, std::size_t signatureBytes = 0)
{
    return keyFileBytes(keyNumber(key.modulus), keyNumber(key.publicExp), signatureBytes);
}

inline std::string privateKeyFile(const KeyPair &key, std::size_t signatureBytes = 0)
{
    return keyFileBytes(keyNumber(key.modulus), keyNumber(key.privateExp), signatureBytes);
}

} // namespace merrow_test
