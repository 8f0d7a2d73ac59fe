// The sealing library's sealing and opening of a 50 MB file against the raw DES-ECB of the same
// bytes in memory (the own cipher, and OpenSSL's beside it for orientation).
#include "bench/BenchPairs.h"
#include "bench/OpenSslDes.h"
#include "merrow/Merrow.h"
#include "merrow/MerrowTestKeys.h"
#include "platform/Des.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using halvex::bench::registerPair;
using halvex::bench::registerSide;

constexpr long long kBytes = 50LL * 1024 * 1024;
const unsigned char kSessionKey[8] = {'k', '3', 'Y', '#', '9', '!', 'a', 'Z'};

std::string randomBytes(size_t n)
{
    std::mt19937_64 random(11);
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(s.data() + i, &v, 8);
    }
    return s;
}

void writeBytes(const fs::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A folder with the 50 MB source, its sealed form and the key files, made once.
struct Files
{
    Files()
    {
        std::string name = (fs::temp_directory_path() / "halvex-bench-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            std::abort();
        folder = name;
        ::setenv("HALVEX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
        writeBytes(folder / "public.key", merrow_test::publicKeyFile(merrow_test::kFixedKey));
        writeBytes(folder / "private.key", merrow_test::privateKeyFile(merrow_test::kFixedKey));
        writeBytes(folder / "source.bin", randomBytes(size_t(kBytes)));
        if (TQ_DatFile(path("source.bin").c_str(), path("sealed.tq").c_str(), path("public.key").c_str(),
                       "#B") != 0)
            std::abort();
    }
    ~Files()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string path(const char *name) const { return (folder / name).string(); }
    fs::path folder;
};

const Files &files()
{
    static const Files f;
    return f;
}

void seal(benchmark::State &state)
{
    const Files &f = files();
    for (auto _ : state)
        if (TQ_DatFile(f.path("source.bin").c_str(), f.path("out.tq").c_str(), f.path("public.key").c_str(),
                       "#B"))
            state.SkipWithError("sealing failed");
}

void open(benchmark::State &state)
{
    const Files &f = files();
    for (auto _ : state)
        if (TW_DatFile(f.path("sealed.tq").c_str(), f.path("out.bin").c_str(), f.path("private.key").c_str()))
            state.SkipWithError("opening failed");
}

void ownDes(benchmark::State &state, bool encrypt)
{
    std::string data = randomBytes(size_t(kBytes));
    auto *bytes = reinterpret_cast<std::uint8_t *>(data.data());
    for (auto _ : state) {
        // The key schedule belongs to the work, as the library makes it per file.
        const halvex::platform::DesCipher cipher(
            std::string_view(reinterpret_cast<const char *>(kSessionKey), 8));
        if (encrypt)
            cipher.encryptEcb(bytes, bytes, data.size() / 8);
        else
            cipher.decryptEcb(bytes, bytes, data.size() / 8);
        benchmark::DoNotOptimize(data.data());
    }
}

void opensslDes(benchmark::State &state, bool encrypt)
{
    halvex::bench::OpenSslDes des(kSessionKey);
    if (!des.ready()) {
        state.SkipWithError("OpenSSL legacy provider missing");
        return;
    }
    const std::string in = randomBytes(size_t(kBytes));
    std::string out(in.size() + 8, '\0');
    for (auto _ : state) {
        des.run(encrypt, reinterpret_cast<const unsigned char *>(in.data()),
                reinterpret_cast<unsigned char *>(out.data()), int(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerPair(
        "merrow-seal", kBytes, "bytes", seal, [](benchmark::State &s) { ownDes(s, true); }, 1.0);
    registerSide("merrow-seal", "openssl", kBytes, "bytes", [](benchmark::State &s) {
        opensslDes(s, true);
    })->MinTime(1.0);
    registerPair(
        "merrow-open", kBytes, "bytes", open, [](benchmark::State &s) { ownDes(s, false); }, 1.0);
    registerSide("merrow-open", "openssl", kBytes, "bytes", [](benchmark::State &s) {
        opensslDes(s, false);
    })->MinTime(1.0);
    return halvex::bench::runPairs(argc, argv);
}
