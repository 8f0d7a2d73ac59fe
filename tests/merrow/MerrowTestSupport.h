#pragma once

// The sealing library as callers use it: a copy of the built library in a folder of the test's
// own (its module folder), opened with dlopen and called by export name; and an independent
// sealed-file writer on OpenSSL (BIGNUM and its DES-ECB) to check the library's bytes against.

#include "merrow/MerrowTestKeys.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace merrow_test {

class MerrowLibrary
{
public:
    using DatSeal = int (*)(const char *, const char *, const char *, const char *);
    using DatOpen = int (*)(const char *, const char *, const char *);

    // Copies the built library into moduleFolder and loads the copy (its load runs the entry).
    explicit MerrowLibrary(const std::filesystem::path &moduleFolder);
    ~MerrowLibrary();
    MerrowLibrary(const MerrowLibrary &) = delete;
    MerrowLibrary &operator=(const MerrowLibrary &) = delete;

    int TQ_DatFile(const std::string &source, const std::string &dest, const std::string &key,
                   const std::string &tag) const;
    int TW_DatFile(const std::string &sealed, const std::string &dest, const std::string &key) const;
    int TQ_ZipFile(const std::string &source, const std::string &dest, const std::string &key,
                   const std::string &tag) const;
    int TW_ZipFile(const std::string &sealed, const std::string &dest, const std::string &key) const;

    static std::string builtLibrary();

private:
    void *m_handle = nullptr;
    DatSeal m_tqDat = nullptr;
    DatOpen m_twDat = nullptr;
    DatSeal m_tqZip = nullptr;
    DatOpen m_twZip = nullptr;
};

// Environment variables set for a test and put back afterwards.
class EnvironmentFor
{
public:
    explicit EnvironmentFor(const std::vector<std::pair<std::string, std::string>> &values);
    ~EnvironmentFor();
    EnvironmentFor(const EnvironmentFor &) = delete;
    EnvironmentFor &operator=(const EnvironmentFor &) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};

// The names in folder that start with prefix, sorted.
std::vector<std::string> namesStartingWith(const std::filesystem::path &folder, const std::string &prefix);

// Raw RSA with OpenSSL's BIGNUM: input^exponent mod modulus, left-padded to padTo bytes (0: none).
std::string rawRsa(const std::string &input, const char *exponentHex, const char *modulusHex,
                   std::size_t padTo);

// CRC-32 (reflected 0xEDB88320) bit by bit, from start, no final inversion.
std::uint32_t bitwiseCrc(std::uint32_t start, const std::string &bytes);

// The sealed file as the format defines it, built without the library: OpenSSL's DES-ECB over
// the zero-padded content, raw RSA of the session key under the public key.
std::string expectedSealedFile(const std::string &sessionKey, const std::string &content,
                               const std::string &tag, const KeyPair &key);

// The session key inside a sealed file, recovered with the private key.
std::string sessionKeyOf(const std::string &sealedFile, const KeyPair &key);

} // namespace merrow_test
