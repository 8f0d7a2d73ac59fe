/*
 * Implements the helpers the sealing tests share. MerrowLibrary copies the built library into a
 * module folder, loads that copy with dlopen and resolves the four exports once, so each wrapper
 * only turns its strings into C strings and forwards them. EnvironmentFor saves each variable's
 * old value before overwriting it and puts it back, or unsets it, on destruction. rawRsa,
 * bitwiseCrc and expectedSealedFile rebuild a sealed file byte by byte from OpenSSL's BIGNUM and
 * halvex::test::fakeDesEcb, and sessionKeyOf undoes the RSA step with the private exponent, so the
 * library's output can be compared with a writer of its own.
 */
#include "merrow/MerrowTestSupport.h"

#include "support/FakePlatformCodec.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <openssl/bn.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace merrow_test {

namespace {

// Looks up an export by name and casts it to the function-pointer type F. A missing export throws,
// so a library without one of the four fails while the object is built, not at its first call.
template <typename F> F symbol(void *handle, const char *name)
{
    void *address = ::dlsym(handle, name);
    if (!address)
        throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<F>(address);
}

struct BnFree
{
    void operator()(BIGNUM *n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// BN_hex2bn allocates the number because n starts out null; the Bn takes ownership and frees it
// with BN_free.
Bn hexNumber(const char *hex)
{
    BIGNUM *n = nullptr;
    BN_hex2bn(&n, hex);
    return Bn(n);
}

// Writes the low `bytes` bytes of value in little-endian order, starting at offset. Indexing does
// not grow the string, so at must already be long enough. For example, value 0x0130 with bytes 2
// writes 0x30 and then 0x01.
void putLe(std::string &at, std::size_t offset, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[offset + std::size_t(i)] = char(value >> (8 * i));
}

} // namespace

MerrowLibrary::MerrowLibrary(const fs::path &moduleFolder)
{
    fs::create_directories(moduleFolder);
    const fs::path copy = moduleFolder / "libMerrow.so";
    // The loaded copy lies in moduleFolder, which makes that folder the library's own folder in
    // the tests. overwrite_existing lets a later object reuse a folder that already holds a copy.
    fs::copy_file(builtLibrary(), copy, fs::copy_options::overwrite_existing);
    // RTLD_NOW resolves every symbol during the load, so an unresolved reference fails here with
    // dlerror's text and not in the middle of a test.
    m_handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    m_tqDat = symbol<DatSeal>(m_handle, "TQ_DatFile");
    m_twDat = symbol<DatOpen>(m_handle, "TW_DatFile");
    m_tqZip = symbol<DatSeal>(m_handle, "TQ_ZipFile");
    m_twZip = symbol<DatOpen>(m_handle, "TW_ZipFile");
}

MerrowLibrary::~MerrowLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}

std::string MerrowLibrary::builtLibrary()
{
    return MERROW_LIBRARY;
}

std::vector<std::string> namesStartingWith(const fs::path &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    // directory_iterator throws if folder does not exist, and its order is unspecified, which is
    // why the names are sorted before they are returned.
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

int MerrowLibrary::TQ_DatFile(const std::string &source, const std::string &dest, const std::string &key,
                              const std::string &tag) const
{
    return m_tqDat(source.c_str(), dest.c_str(), key.c_str(), tag.c_str());
}

int MerrowLibrary::TW_DatFile(const std::string &sealed, const std::string &dest,
                              const std::string &key) const
{
    return m_twDat(sealed.c_str(), dest.c_str(), key.c_str());
}

int MerrowLibrary::TQ_ZipFile(const std::string &source, const std::string &dest, const std::string &key,
                              const std::string &tag) const
{
    return m_tqZip(source.c_str(), dest.c_str(), key.c_str(), tag.c_str());
}

int MerrowLibrary::TW_ZipFile(const std::string &sealed, const std::string &dest,
                              const std::string &key) const
{
    return m_twZip(sealed.c_str(), dest.c_str(), key.c_str());
}

EnvironmentFor::EnvironmentFor(const std::vector<std::pair<std::string, std::string>> &values)
{
    for (const auto &[name, value] : values) {
        const char *old = std::getenv(name.c_str());
        // An unset variable is recorded as nullopt, so the destructor unsets it and does not leave
        // it set to an empty value.
        m_previous.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

EnvironmentFor::~EnvironmentFor()
{
    for (const auto &[name, value] : m_previous) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::string rawRsa(const std::string &input, const char *exponentHex, const char *modulusHex,
                   std::size_t padTo)
{
    // The input bytes are read as one big-endian unsigned number.
    const Bn m(BN_bin2bn(reinterpret_cast<const unsigned char *>(input.data()), int(input.size()), nullptr));
    const Bn e = hexNumber(exponentHex);
    const Bn n = hexNumber(modulusHex);
    const Bn r(BN_new());
    BN_CTX *ctx = BN_CTX_new();
    BN_mod_exp(r.get(), m.get(), e.get(), n.get(), ctx);
    BN_CTX_free(ctx);
    // With padTo 0 the result has its minimal length, so leading zero bytes are dropped. With
    // padTo 32 it is left-padded to the width of the 256-bit modulus.
    std::string out(padTo > 0 ? padTo : std::size_t(BN_num_bytes(r.get())), '\0');
    BN_bn2binpad(r.get(), reinterpret_cast<unsigned char *>(out.data()), int(out.size()));
    return out;
}

std::uint32_t bitwiseCrc(std::uint32_t start, const std::string &bytes)
{
    std::uint32_t crc = start;
    // Only the first size mod 65536 bytes count. A body of 70004 bytes gives its first 4468 bytes
    // to the CRC, and one of exactly 65536 bytes gives none.
    for (std::size_t i = 0; i < bytes.size() % 65536; ++i) {
        crc ^= std::uint8_t(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::string expectedSealedFile(const std::string &sessionKey, const std::string &content,
                               const std::string &tag, const KeyPair &key)
{
    std::string padded = content;
    // The content is zero-padded up to a whole number of 8-byte blocks: 10 bytes become 16, 16
    // stay 16, and 0 stay 0, which gives no ciphertext at all.
    padded.resize((content.size() + 7) / 8 * 8, '\0');
    const std::string cipher = halvex::test::fakeDesEcb(padded, sessionKey, true);
    const std::string block = rawRsa(sessionKey, key.publicExp, key.modulus, 32);
    std::string header(48, '\0');
    header.replace(0, 4, std::string("TQ\x00\x01", 4));
    // Total length of header, RSA block and ciphertext. For ten bytes of content this is 48 + 32 +
    // 16 = 96.
    putLe(header, 4, std::uint32_t(48 + block.size() + cipher.size()), 4);
    header[8] = 3;
    putLe(header, 9, std::uint32_t(block.size()), 2);
    header[11] = 0x10;
    putLe(header, 12, std::uint32_t(content.size()), 4);
    // The tag's first character is dropped and at most 27 bytes are kept, so bytes 16 to 43 always
    // end with at least one zero before the CRC at 44. "#ABC" stores "ABC", and "#" stores
    // nothing.
    const std::string stored = tag.size() > 1 ? tag.substr(1, 27) : std::string();
    header.replace(16, stored.size(), stored);
    // The CRC covers the first 44 header bytes, the RSA block and the ciphertext, and starts from
    // the RSA block's length (32 here) instead of a fixed value.
    putLe(header, 44, bitwiseCrc(std::uint32_t(block.size()), header.substr(0, 44) + block + cipher), 4);
    return header + block + cipher;
}

std::string sessionKeyOf(const std::string &sealedFile, const KeyPair &key)
{
    // Reads the RSA block's length little-endian from bytes 9 and 10. at() throws on a file
    // shorter than 11 bytes.
    const std::size_t r = std::uint8_t(sealedFile.at(9)) | std::size_t(std::uint8_t(sealedFile.at(10))) << 8;
    // No padding is asked for, so a session key that began with zero bytes comes back shorter than
    // it went in.
    return rawRsa(sealedFile.substr(48, r), key.privateExp, key.modulus, 0);
}

} // namespace merrow_test
