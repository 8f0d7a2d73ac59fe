/*
 * Implements the fake server's codec: Base64, DES-ECB, zlib and GBK conversion as building blocks,
 * composed into the request and reply encodings and their decoders. DES comes from one LegacyDes
 * object built on first use, with its own library context; iconv converters are kept per thread. A
 * request ends with an 8-byte block whose last byte counts the meaningful bytes before it, while a
 * reply is only zero-filled to whole blocks and stripped of trailing zeros when decoded. Decoders
 * report failure through FakeCodecResult.error instead of throwing, except when DES itself fails.
 */
#include "support/FakePlatformCodec.h"

#include <iconv.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace halvex::test {

namespace {

// DES lives only in OpenSSL's legacy provider; a private library context keeps it out of the
// default context the product under test uses.
class LegacyDes
{
public:
    // The legacy and default providers are both loaded into the private context; a failed fetch
    // throws, and that throw surfaces from the first call to legacyDes().
    LegacyDes()
    {
        m_ctx = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");
        m_default = OSSL_PROVIDER_load(m_ctx, "default");
        m_cipher = EVP_CIPHER_fetch(m_ctx, "DES-ECB", nullptr);
        if (!m_cipher)
            throw std::runtime_error("fake server: DES-ECB is not available from OpenSSL's legacy provider");
    }
    // Released in reverse order of creation.
    ~LegacyDes()
    {
        EVP_CIPHER_free(m_cipher);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_ctx);
    }
    const EVP_CIPHER *cipher() const { return m_cipher; }

private:
    OSSL_LIB_CTX *m_ctx = nullptr;
    OSSL_PROVIDER *m_legacy = nullptr;
    OSSL_PROVIDER *m_default = nullptr;
    EVP_CIPHER *m_cipher = nullptr;
};

const LegacyDes &legacyDes()
{
    // A function-local static: built on the first call, with initialization guarded by the
    // language, and retried on the next call if the constructor threw.
    static LegacyDes des;
    return des;
}

// The key is cut or zero-filled to exactly 8 bytes: "TESTKEY8" stays as it is, "AB" becomes "AB"
// and six NULs.
std::string keyBytes(std::string_view key)
{
    std::string k(key.substr(0, 8));
    k.resize(8, '\0');
    return k;
}

// Opening a converter loads a conversion module; each thread keeps the two it uses.
struct Converter
{
    // iconv_open returns (iconv_t)-1 on failure; the value is kept so iconvConvert can report the
    // failure instead of the constructor throwing.
    Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    iconv_t cd;
};

std::string iconvConvert(iconv_t cd, std::string_view in, bool *ok)
{
    *ok = false;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // The converter is reused across calls in a thread, so its shift state is reset first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Four output bytes per input byte plus 16 leaves room for the conversion; ok stays false if
    // iconv stops for any reason.
    std::string out(in.size() * 4 + 16, '\0');
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (rc == static_cast<size_t>(-1))
        return {};
    out.resize(out.size() - dstLeft);
    *ok = true;
    return out;
}

} // namespace

std::string fakeBase64Encode(std::string_view bytes, bool padded)
{
    // EVP_EncodeBlock writes 4 characters per 3 bytes rounded up and a closing NUL, hence the +1;
    // resizing to the returned count drops the NUL. For 4 bytes it returns 8 characters ending in
    // "==".
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    if (!padded)
        while (!out.empty() && out.back() == '=')
            out.pop_back();
    return out;
}

bool fakeBase64Decode(std::string_view text, std::string *bytes)
{
    std::string padded(text);
    // EVP_DecodeBlock needs whole 4-character groups, so missing padding is restored: "QQ" becomes
    // "QQ==", decodes to n = 3, and the two '=' bring len down to 1.
    while (padded.size() % 4 != 0)
        padded.push_back('=');
    std::string out(padded.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(padded.data()),
                            static_cast<int>(padded.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padding characters as zero bytes.
    size_t len = static_cast<size_t>(n);
    for (size_t i = padded.size(); i > 0 && padded[i - 1] == '='; --i)
        --len;
    out.resize(len);
    *bytes = std::move(out);
    return true;
}

std::string fakeDesEcb(std::string_view blocks, std::string_view key, bool encrypt)
{
    // Padding is switched off below, so only whole blocks can be ciphered; callers do their own
    // filling.
    if (blocks.size() % 8 != 0)
        throw std::invalid_argument("fake DES: not whole blocks");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    std::string k = keyBytes(key);
    if (!EVP_CipherInit_ex2(ctx.get(), legacyDes().cipher(),
                            reinterpret_cast<const unsigned char *>(k.data()), nullptr, encrypt ? 1 : 0,
                            nullptr))
        throw std::runtime_error("fake DES: init failed");
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The 8 spare bytes leave room for the Final call, which adds nothing while padding is off.
    std::string out(blocks.size() + 8, '\0');
    int len = 0;
    int fin = 0;
    if (!EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                          reinterpret_cast<const unsigned char *>(blocks.data()),
                          static_cast<int>(blocks.size())) ||
        !EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &fin))
        throw std::runtime_error("fake DES: cipher failed");
    out.resize(static_cast<size_t>(len + fin));
    return out;
}

std::string fakeZlibCompress(std::string_view bytes)
{
    // compressBound gives the worst-case size; compress2 overwrites size with the actual length.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 6) != Z_OK)
        throw std::runtime_error("fake zlib: compress failed");
    out.resize(size);
    return out;
}

bool fakeZlibExpand(std::string_view bytes, std::string *out)
{
    // Only Z_STREAM_END counts as success. Z_BUF_ERROR with no input left means a cut-off stream,
    // and the loop breaks; any other error also ends the loop; bytes after the end of the stream
    // are ignored.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    std::string result;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        result.append(buf, sizeof buf - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    *out = std::move(result);
    return true;
}

std::string fakeEncodeRequest(std::string_view plain, std::string_view key)
{
    std::string inner = fakeBase64Encode(fakeZlibCompress(plain), false);
    // The unpadded Base64 is split into whole blocks and a final block holding the 0 to 7
    // characters left over, zero-filled, with its last byte set to that count. For 21 characters:
    // 16 go as they are, then 5 characters, two NULs and the byte 5. For 16 characters, a block of
    // eight zeros is still added.
    size_t full = inner.size() / 8 * 8;
    std::string blocks = inner.substr(0, full);
    std::string last = inner.substr(full);
    size_t rest = last.size();
    last.resize(8, '\0');
    last[7] = static_cast<char>(rest);
    blocks += last;
    return fakeBase64Encode(fakeDesEcb(blocks, key, true));
}

FakeCodecResult fakeDecodeRequest(std::string_view wire, std::string_view key)
{
    FakeCodecResult r;
    std::string cipher;
    if (!fakeBase64Decode(wire, &cipher)) {
        r.error = "outer Base64 does not decode";
        return r;
    }
    // An empty cipher text is refused here, because back() and the size - 8 below need at least
    // one block.
    if (cipher.empty() || cipher.size() % 8 != 0) {
        r.error = "cipher text is not whole DES blocks";
        return r;
    }
    std::string plainBlocks = fakeDesEcb(cipher, key, false);
    unsigned count = static_cast<unsigned char>(plainBlocks.back());
    if (count > 7) {
        r.error = "count byte of the final block is above 7";
        return r;
    }
    size_t lastStart = plainBlocks.size() - 8;
    // Bytes between the counted characters and the count byte must all be zero.
    for (size_t i = lastStart + count; i < plainBlocks.size() - 1; ++i)
        if (plainBlocks[i] != '\0') {
            r.error = "final block is not zero-filled";
            return r;
        }
    std::string inner = plainBlocks.substr(0, lastStart + count);
    std::string zipped;
    if (!fakeBase64Decode(inner, &zipped)) {
        r.error = "inner Base64 does not decode";
        return r;
    }
    if (!fakeZlibExpand(zipped, &r.text)) {
        r.error = "zlib stream does not expand";
        return r;
    }
    r.ok = true;
    return r;
}

std::string fakeEncodeReply(std::string_view plain, std::string_view key, bool paddedInnerBase64)
{
    std::string inner = fakeBase64Encode(fakeZlibCompress(plain), paddedInnerBase64);
    // Rounded up to whole blocks with NULs, e.g. 21 characters become 24; text already a multiple
    // of 8 gets no fill.
    inner.resize((inner.size() + 7) / 8 * 8, '\0');
    return fakeBase64Encode(fakeDesEcb(inner, key, true));
}

FakeCodecResult fakeDecodeReply(std::string_view wire, std::string_view key)
{
    FakeCodecResult r;
    std::string cipher;
    if (!fakeBase64Decode(wire, &cipher) || cipher.size() % 8 != 0) {
        r.error = "reply is not Base64 of whole DES blocks";
        return r;
    }
    std::string inner = fakeDesEcb(cipher, key, false);
    // Base64 text never contains a NUL, so removing trailing NULs leaves exactly the encoded text.
    while (!inner.empty() && inner.back() == '\0')
        inner.pop_back();
    std::string zipped;
    if (!fakeBase64Decode(inner, &zipped) || !fakeZlibExpand(zipped, &r.text)) {
        r.error = "reply does not expand";
        return r;
    }
    r.ok = true;
    return r;
}

bool fakeGbkToUtf8(std::string_view gbk, std::string *utf8)
{
    bool ok = false;
    // thread_local: each thread opens its converter on first use and closes it when the thread
    // ends.
    thread_local Converter toUtf8("UTF-8", "GBK");
    std::string out = iconvConvert(toUtf8.cd, gbk, &ok);
    if (ok)
        *utf8 = std::move(out);
    return ok;
}

std::string fakeUtf8ToGbk(std::string_view utf8)
{
    bool ok = false;
    thread_local Converter toGbk("GBK", "UTF-8");
    std::string out = iconvConvert(toGbk.cd, utf8, &ok);
    // When conversion fails, the input bytes are returned unchanged.
    return ok ? out : std::string(utf8);
}

} // namespace halvex::test
