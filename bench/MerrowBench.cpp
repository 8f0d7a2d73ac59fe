// The sealing library's sealing and opening of a 50 MB file, file to file, against OpenSSL's
// DES-ECB streaming the same bytes from file to file.
#include "bench/BenchPairs.h"
#include "bench/OpenSslDes.h"
#include "merrow/Merrow.h"
#include "merrow/MerrowTestKeys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using halvex::bench::registerPair;
using halvex::bench::registerSide;

constexpr long long kBytes = 50LL * 1024 * 1024;
const unsigned char kSessionKey[8] = {'k', '3', 'Y', '#', '9', '!', 'a', 'Z'};
// The ciphertext's place in a sealed file: after the 48-byte header and the 32-byte RSA block.
constexpr off_t kSealedContentOffset = 48 + 32;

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

void ourSeal(benchmark::State &state)
{
    const Files &f = files();
    for (auto _ : state)
        if (TQ_DatFile(f.path("source.bin").c_str(), f.path("out.tq").c_str(), f.path("public.key").c_str(),
                       "#B"))
            state.SkipWithError("sealing failed");
}

void ourOpen(benchmark::State &state)
{
    const Files &f = files();
    for (auto _ : state)
        if (TW_DatFile(f.path("sealed.tq").c_str(), f.path("out.bin").c_str(), f.path("private.key").c_str()))
            state.SkipWithError("opening failed");
}

// What an independent program does for the same bytes: OpenSSL's DES-ECB (legacy provider)
// streamed from one file into another in pieces of 1 MiB, the last piece zero-padded.
// Sealing reads the source; opening reads the sealed file's ciphertext after its header and
// RSA block and writes the plain length.
bool opensslFileToFile(halvex::bench::OpenSslDes &des, bool encrypt, const std::string &from, off_t offset,
                       const std::string &to, long long plainLength)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    const long long cipherLength = (plainLength + 7) / 8 * 8;
    std::vector<unsigned char> piece(1 << 20), result(piece.size() + 8);
    for (long long done = 0; ok && done < cipherLength;) {
        const size_t want = size_t(std::min<long long>(cipherLength - done, (long long)piece.size()));
        const size_t plainHere =
            encrypt ? size_t(std::min<long long>(plainLength - done, (long long)want)) : want;
        ok = ::pread(in, piece.data(), plainHere, offset + done) == ssize_t(plainHere);
        std::fill(piece.begin() + std::ptrdiff_t(plainHere), piece.begin() + std::ptrdiff_t(want), 0);
        des.run(encrypt, piece.data(), result.data(), int(want));
        const size_t keep = encrypt ? want : size_t(std::min<long long>(plainLength - done, (long long)want));
        ok = ok && ::write(out, result.data(), keep) == ssize_t(keep);
        done += (long long)want;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

void opensslSide(benchmark::State &state, bool encrypt)
{
    const Files &f = files();
    halvex::bench::OpenSslDes des(kSessionKey);
    if (!des.ready()) {
        state.SkipWithError("OpenSSL legacy provider missing");
        return;
    }
    const std::string from = encrypt ? f.path("source.bin") : f.path("sealed.tq");
    const off_t offset = encrypt ? 0 : kSealedContentOffset;
    const std::string to = encrypt ? f.path("anchor.des") : f.path("anchor.bin");
    for (auto _ : state)
        if (!opensslFileToFile(des, encrypt, from, offset, to, kBytes))
            state.SkipWithError("OpenSSL file to file failed");
}

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    registerPair(
        "merrow-seal", kBytes, "bytes", ourSeal, [](benchmark::State &s) { opensslSide(s, true); }, 1.0);
    registerPair(
        "merrow-open", kBytes, "bytes", ourOpen, [](benchmark::State &s) { opensslSide(s, false); }, 1.0);
    return halvex::bench::runPairs(argc, argv);
}
