#include "framework/core/unit/system/unitMD5Digest.h"

#include <openssl/evp.h>

struct TMD5Digest::Private
{
    struct CtxFree
    {
        void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx{EVP_MD_CTX_new()};
};

TMD5Digest::TMD5Digest() : d(std::make_unique<Private>())
{
    // Fetched once: EVP_md5() makes OpenSSL look the algorithm up again on every init.
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_DigestInit_ex(d->ctx.get(), md5 ? md5 : EVP_md5(), nullptr);
}

TMD5Digest::~TMD5Digest() = default;

TMD5Digest::TMD5Digest(const TMD5Digest &Other) : d(std::make_unique<Private>())
{
    EVP_MD_CTX_copy_ex(d->ctx.get(), Other.d->ctx.get());
}

TMD5Digest &TMD5Digest::operator=(const TMD5Digest &Other)
{
    if (this != &Other)
        EVP_MD_CTX_copy_ex(d->ctx.get(), Other.d->ctx.get());
    return *this;
}

void TMD5Digest::Update(const char *Data, size_t Size)
{
    EVP_DigestUpdate(d->ctx.get(), Data, Size);
}

QString TMD5Digest::Hex() const
{
    // Finished on a copy: the bytes so far, and more may follow.
    std::unique_ptr<EVP_MD_CTX, Private::CtxFree> done{EVP_MD_CTX_new()};
    EVP_MD_CTX_copy_ex(done.get(), d->ctx.get());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(done.get(), out, &length);
    // Written straight into the result: one allocation rather than one per conversion step.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString hex(qsizetype(length) * 2, Qt::Uninitialized);
    QChar *to = hex.data();
    for (unsigned int i = 0; i < length; ++i) {
        *to++ = QLatin1Char(kDigits[out[i] >> 4]);
        *to++ = QLatin1Char(kDigits[out[i] & 0xF]);
    }
    return hex;
}
