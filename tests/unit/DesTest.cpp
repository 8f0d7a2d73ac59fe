/*
 * Tests DES at three levels: the core cipher, the block forms built on it, and the text wrappers.
 * The core cipher is checked against a fixed key, plain and cipher vector, and against OpenSSL's
 * DES-ECB on random keys and data. The counted and zero-padded block forms are checked for their
 * lengths and rejections. The raw, hex and Base64 wrappers are checked for their key rules and
 * exact error messages. The strict and MIME-tolerant Base64 decoders are tested on their own.
 */
#include "platform/Des.h"
#include "framework/core/unit/system/unitDes.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <random>

namespace {

using namespace halvex::platform;

// QByteArray::fromHex turns a digit string into raw bytes, so key and plain vectors can be written
// in hex.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// Exactly eight bytes, one full DES key, shared by every wrapper test below.
const QByteArray kKey = "TESTKEY8";

TEST(DesCore, StandardExampleBlock)
{
    const QByteArray key = hex("133457799BBCDFF1");
    const QByteArray plain = hex("0123456789ABCDEF");
    // Encryption spells its hex output in lower case, while decryption accepts upper case.
    EXPECT_EQ(EncryStrHex(plain, key), QByteArray("85e813540f0ab405"));
    EXPECT_EQ(DecryStrHex("85E813540F0AB405", key), plain);
    EXPECT_EQ(hex("544553544B455938"), kKey);
}

// A cipher written independently of ours: OpenSSL's DES through its legacy provider, kept in a
// private library context so nothing else in the process sees the provider.
class OpenSslDes
{
public:
    // A failed provider load is not checked here: m_cipher then stays null, and available()
    // reports it so tests can assert before use.
    OpenSslDes()
    {
        m_ctx = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");
        m_default = OSSL_PROVIDER_load(m_ctx, "default");
        m_cipher = EVP_CIPHER_fetch(m_ctx, "DES-ECB", nullptr);
    }
    ~OpenSslDes()
    {
        // Teardown runs in reverse of construction: the cipher is freed, then both providers are
        // unloaded, and the context is freed last.
        EVP_CIPHER_free(m_cipher);
        OSSL_PROVIDER_unload(m_default);
        OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_ctx);
    }
    bool available() const { return m_cipher != nullptr; }

    // Padding is off, so data must be a whole number of 8-byte blocks. The output has 8 spare
    // bytes for the final call and is then cut to the bytes actually written.
    std::string run(const DesKeyBytes &key, const std::string &data, bool encrypt) const
    {
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        std::string out(data.size() + 8, '\0');
        int n = 0;
        int tail = 0;
        EVP_CipherInit_ex2(c, m_cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr);
        EVP_CIPHER_CTX_set_padding(c, 0);
        EVP_CipherUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &n,
                         reinterpret_cast<const unsigned char *>(data.data()), int(data.size()));
        EVP_CipherFinal_ex(c, reinterpret_cast<unsigned char *>(out.data()) + n, &tail);
        EVP_CIPHER_CTX_free(c);
        out.resize(size_t(n + tail));
        return out;
    }

private:
    OSSL_LIB_CTX *m_ctx = nullptr;
    OSSL_PROVIDER *m_legacy = nullptr;
    OSSL_PROVIDER *m_default = nullptr;
    EVP_CIPHER *m_cipher = nullptr;
};

TEST(DesCore, AgreesWithOpenSslOnRandomKeysAndData)
{
    OpenSslDes reference;
    ASSERT_TRUE(reference.available()) << "OpenSSL legacy provider missing";
    // The fixed seed makes a failing round reproducible. Each round uses a random 8-byte key and 8
    // to 128 bytes of data, that is 8 × (1 + 0..15).
    std::mt19937 random(20240305);
    for (int round = 0; round < 200; ++round) {
        DesKeyBytes key;
        for (auto &b : key)
            b = std::uint8_t(random());
        std::string data(8 * (1 + random() % 16), '\0');
        for (auto &b : data)
            b = char(random());
        const DesCipher ours(key);
        // The data is already block-aligned, so zero padding adds nothing and the result must
        // match OpenSSL byte for byte. Deciphering those blocks must then give the data back.
        const std::string enciphered = desEncryptZeroPadded(ours, data);
        ASSERT_EQ(enciphered, reference.run(key, data, true)) << "round " << round;
        ASSERT_EQ(desDecryptBlocks(ours, enciphered), data);
    }
}

TEST(DesCore, CountedFormLengthsAndRejections)
{
    const DesCipher cipher(std::string_view("TESTKEY8"));
    // The counted form always grows to the next whole block above n: 0 → 8, 7 → 8, 8 → 16, 23 →
    // 24, since (n / 8 + 1) × 8.
    for (size_t n : {0, 1, 7, 8, 9, 16, 23}) {
        const std::string plain(n, 'x');
        const std::string sealed = desEncryptCounted(cipher, plain);
        EXPECT_EQ(sealed.size(), (n / 8 + 1) * 8);
        std::string back;
        ASSERT_TRUE(desDecryptCounted(cipher, sealed, &back));
        EXPECT_EQ(back, plain);
    }
    std::string out;
    // Empty input and 12 bytes, which is not a multiple of 8, are both refused.
    EXPECT_FALSE(desDecryptCounted(cipher, "", &out));
    EXPECT_FALSE(desDecryptCounted(cipher, std::string(12, 'a'), &out));
    // A block whose count byte comes out over 7: damaged data or a wrong key.
    EXPECT_FALSE(desDecryptCounted(cipher, desEncryptZeroPadded(cipher, std::string(7, 'z') + "\x08"), &out));
}

TEST(UnitDes, Base64FormsAndVectors)
{
    // A 3-byte and an 8-byte plain text each seal to one 8-byte block, twelve Base64 characters.
    EXPECT_EQ(EncryptStrBase64("abc", kKey), QByteArray("HHp5QDXtHKA="));
    EXPECT_EQ(EncryptStrBase64("12345678", kKey), QByteArray("MGoB9ggRLhY="));
    EXPECT_EQ(DecryptStrBase64("HHp5QDXtHKA=", kKey), QByteArray("abc"));

    const QByteArray sixty(60, 'q');
    const QByteArray sealed = EncryptStrBase64(sixty, kKey);
    // Sixty bytes fill eight blocks, 64 bytes, which Base64 writes as 88 characters, with a CRLF
    // inserted after the 76th.
    ASSERT_EQ(sealed.size(), 88 + 2);
    EXPECT_EQ(sealed.mid(76, 2), QByteArray("\r\n"));
    EXPECT_EQ(DecryptStrBase64(sealed, kKey), sixty);
    // Leading and trailing blanks and control characters of the plain text are trimmed.
    EXPECT_EQ(DecryptStrBase64(EncryptStrBase64(" \tpadded text\r\n", kKey), kKey),
              QByteArray("padded text"));
}

TEST(UnitDes, RawAndHexForms)
{
    // Empty text gives an empty result, and three letters give one 8-byte block.
    EXPECT_TRUE(EncryStr("", kKey).isEmpty());
    const QByteArray abc = EncryStr("abc", kKey);
    EXPECT_EQ(abc.size(), 8);
    EXPECT_EQ(DecryStr(abc, kKey), QByteArray("abc"));
    // Keys: ten letters act as their first eight; two letters as those two and six NULs.
    EXPECT_EQ(EncryStr("abc", "TESTKEY8XY"), abc);
    EXPECT_EQ(EncryStr("abc", "AB"), EncryStr("abc", QByteArray("AB\0\0\0\0\0\0", 8)));
    // A NUL inside the text is fine; only a final NUL is refused.
    EXPECT_EQ(DecryStr(EncryStr(QByteArray("a\0b", 3), kKey), kKey), QByteArray("a\0b", 3));
    // 12 bytes: only the first block is deciphered.
    EXPECT_EQ(DecryStr(abc + "junk", kKey), QByteArray("abc"));
    EXPECT_EQ(DecryStrHex(EncryStrHex("abc", kKey).toUpper(), kKey), QByteArray("abc"));
}

TEST(UnitDes, ErrorTexts)
{
    struct Case
    {
        std::function<void()> call;
        const char *text;
    };
    // Each call must throw EHalvexError with exactly this message; a call that returns normally is
    // reported by its expected text.
    const Case cases[] = {
        {[] { EncryStr(QByteArray("ab\0", 3), kKey); }, "Error: the last char is NULL char."},
        {[] { DecryStrHex("12zz", kKey); }, "Error: not a Hex String"},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const EHalvexError &e) {
            EXPECT_EQ(e.Message(), QString(c.text));
        }
    }
}

TEST(Base64Forms, StrictAndTolerantDecoders)
{
    std::string out;
    // The strict decoder accepts padded input and the empty string. It rejects missing padding,
    // padding inside the text, foreign characters, line breaks and a leading '='.
    EXPECT_TRUE(base64DecodeStrict("YWI=", &out));
    EXPECT_EQ(out, "ab");
    EXPECT_TRUE(base64DecodeStrict("", &out));
    EXPECT_EQ(out, "");
    for (const char *bad : {"YWI", "YW=I", "Y,Ij", "YWJj\r\n", "=WJj"})
        EXPECT_FALSE(base64DecodeStrict(bad, &out)) << bad;
    // The MIME decoder skips the CRLF and the space between groups and joins their output.
    EXPECT_EQ(base64DecodeMime("YW\r\nJj YWI="), "abcab");
    EXPECT_EQ(base64Encode("ab"), "YWI=");
}

} // namespace
