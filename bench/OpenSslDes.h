/*
 * Wraps OpenSSL's DES-ECB in one object that owns a library context of its own, the legacy and
 * default providers loaded into it, the fetched cipher, and one encrypt and one decrypt context.
 * All of these are made in the constructor and freed in the destructor. Callers check ready()
 * before calling run().
 */
#pragma once

// OpenSSL's DES-ECB as the anchor that DES benchmarks compare against.

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace halvex::bench {

// OpenSSL's DES-ECB from the legacy provider, in a library context of its own.
class OpenSslDes
{
public:
    explicit OpenSslDes(const unsigned char *key)
    {
        m_ctx = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");
        m_default = OSSL_PROVIDER_load(m_ctx, "default");
        m_des = EVP_CIPHER_fetch(m_ctx, "DES-ECB", nullptr);
        // If the fetch fails, both cipher contexts stay null and ready() reports false.
        if (!m_des)
            return;
        m_enc = EVP_CIPHER_CTX_new();
        m_dec = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(m_enc, m_des, key, nullptr, nullptr);
        EVP_DecryptInit_ex2(m_dec, m_des, key, nullptr, nullptr);
        // With padding off, each run writes exactly size bytes. Size must therefore be a multiple
        // of 8: 1 MiB gives 131072 blocks.
        EVP_CIPHER_CTX_set_padding(m_enc, 0);
        EVP_CIPHER_CTX_set_padding(m_dec, 0);
    }
    ~OpenSslDes()
    {
        EVP_CIPHER_CTX_free(m_enc);
        EVP_CIPHER_CTX_free(m_dec);
        EVP_CIPHER_free(m_des);
        OSSL_PROVIDER_unload(m_default);
        OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_ctx);
    }
    bool ready() const { return m_des != nullptr; }
    void run(bool encrypt, const unsigned char *in, unsigned char *out, int size)
    {
        int n = 0;
        // The count written to n is not used. No final call is made, so each call stands alone on
        // whole blocks.
        EVP_CipherUpdate(encrypt ? m_enc : m_dec, out, &n, in, size);
    }

private:
    OSSL_LIB_CTX *m_ctx = nullptr;
    OSSL_PROVIDER *m_legacy = nullptr;
    OSSL_PROVIDER *m_default = nullptr;
    EVP_CIPHER *m_des = nullptr;
    EVP_CIPHER_CTX *m_enc = nullptr;
    EVP_CIPHER_CTX *m_dec = nullptr;
};

} // namespace halvex::bench
