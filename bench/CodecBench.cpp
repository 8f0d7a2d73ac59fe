#include "framework/core/unit/unitGbk.h"
#include "framework/core/unit/unitSystem.h"
#include "platform/Des.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <random>

namespace {

std::string randomBytes(size_t n)
{
    std::mt19937 random(7);
    std::string s(n, '\0');
    for (auto &c : s)
        c = char(random());
    return s;
}

const halvex::platform::DesKeyBytes kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// Goal: at least 0.8 of OpenSSL's DES-ECB below, in the same run.
void OwnDesEcb(benchmark::State &state)
{
    const std::string in = randomBytes(size_t(state.range(0)));
    std::string out(in.size(), '\0');
    const halvex::platform::DesCipher cipher(kKey);
    for (auto _ : state) {
        cipher.encryptEcb(reinterpret_cast<const std::uint8_t *>(in.data()),
                          reinterpret_cast<std::uint8_t *>(out.data()), in.size() / 8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(OwnDesEcb)->Arg(64 * 1024);

void OpenSslDesEcb(benchmark::State &state)
{
    OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(ctx, "legacy");
    OSSL_PROVIDER *base = OSSL_PROVIDER_load(ctx, "default");
    EVP_CIPHER *des = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
    if (!des) {
        state.SkipWithError("OpenSSL legacy provider missing");
        return;
    }
    const std::string in = randomBytes(size_t(state.range(0)));
    std::string out(in.size() + 8, '\0');
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(c, des, kKey.data(), nullptr, nullptr);
    EVP_CIPHER_CTX_set_padding(c, 0);
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &n,
                          reinterpret_cast<const unsigned char *>(in.data()), int(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(des);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(ctx);
}
BENCHMARK(OpenSslDesEcb)->Arg(64 * 1024);

// A request document of about 4 KB in GBK.
QByteArray requestDocument()
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><root><head><service>invoice</service></head><body>");
    for (int i = 0; GbkEncode(xml).size() < 4050; ++i)
        xml += QStringLiteral("<row><code>%1</code><name>发票明细第%1行</name><amount>%2.50</amount></row>").arg(i).arg(i * 17);
    xml += QStringLiteral("</body></root>");
    return GbkEncode(xml);
}

// GBK XML -> zlib -> unpadded Base64 -> DES (count block) -> Base64, and back.
void RequestCodec(benchmark::State &state)
{
    const QByteArray document = requestDocument();
    const QByteArray key = "TESTKEY8";
    for (auto _ : state) {
        const QByteArray wire = OSDesEncode(key, Zip(document, true, true));
        const QByteArray back = Zip(OSDesDecode(key, wire), false, true);
        if (back.size() != document.size())
            state.SkipWithError("round trip lost bytes");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(std::to_string(document.size()) + " byte document");
}
BENCHMARK(RequestCodec);

} // namespace

BENCHMARK_MAIN();
