// A 100 MB package fetched over loopback from the fake platform server and checked against its
// MD5: the update engine's HTTP download (into update/, verified, renamed into place) against curl
// writing the same file and md5sum reading it, in the same run; and the loader's ranged download
// (a HEAD for the size, then ranges of 204,801 bytes) against curl fetching the same ranges.

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitSystem.h"
#include "loader/unitHalvexLoaderEngineVariant.h"
#include "packages/halvex_core/HalvexCorePackage.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"
#include "platform/Process.h"
#include "support/FakePlatformServer.h"
#include "support/TestDatabase.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace halvex::test;

namespace {

const size_t kPackageBytes = 100u * 1024 * 1024;

struct Fixture
{
    THalvexStartup startup;
    Fixture()
    {
        startup.AddPackage(QStringLiteral("halvex_update"), halvex_update_initialize, halvex_update_finalize);
        if (!startup.Start())
            throw std::runtime_error("the packages did not start");
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        std::string bytes(kPackageBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        digest = EncryptWithMD5(QByteArray::fromStdString(bytes));
        server = std::make_unique<FakePlatformServer>();
        FakeHttpReply file;
        file.body = std::move(bytes);
        server->serve("/files/big.zip", file);
        url = server->baseUrl() + "/files/big.zip";
        version.packageName = "big";
        version.fileName = "big.zip";
        version.versionId = 1;
        version.downloadMode = 1;
        version.fileUrl = QString::fromStdString(url);
        version.fileMD5 = digest;
        version.fileSize = qint64(kPackageBytes);
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    std::string url;
    QString digest;
    PackageVersion version;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_EngineDownloadAndCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString target = HalvexUpdateEngine->GetPackageFileLocalPath(f.version);
    for (auto _ : state) {
        QFile::remove(target);
        if (!HalvexUpdateEngine->GetAndSavePackageFile(f.version))
            state.SkipWithError("the engine's download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackageBytes));
}
BENCHMARK(BM_EngineDownloadAndCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int run(const std::vector<std::string> &argv)
{
    const std::vector<std::string> resolved =
        halvex::platform::resolveCommandLine("\"" + argv[0] + "\"", "/usr/bin/");
    if (resolved.empty())
        return -1;
    std::vector<std::string> full = argv;
    full[0] = resolved[0];
    const halvex::platform::SpawnResult child = halvex::platform::spawnProcess(full, std::string(), false);
    return child.pid > 0 ? halvex::platform::waitForExit(child.pid) : -1;
}

void BM_CurlAndMd5sum(benchmark::State &state)
{
    Fixture &f = fixture();
    const std::string target = (std::filesystem::temp_directory_path() / "halvex-bench-big.zip").string();
    for (auto _ : state) {
        if (run({"curl", "-s", "-f", "-o", target, f.url}) != 0)
            state.SkipWithError("curl failed");
        if (run({"md5sum", target}) != 0)
            state.SkipWithError("md5sum failed");
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackageBytes));
}
BENCHMARK(BM_CurlAndMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LoaderRangedDownloadAndCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    THalvexLoaderEngineVariant variant;
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&variant);
    const QString target = HalvexUpdateEngine->GetPackageFileLocalPath(f.version);
    for (auto _ : state) {
        QFile::remove(target);
        if (!HalvexUpdateEngine->GetAndSavePackageFile(f.version))
            state.SkipWithError("the ranged download failed");
    }
    HalvexUpdateEngine->SetVariant(previous);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackageBytes));
}
BENCHMARK(BM_LoaderRangedDownloadAndCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlRangesAndMd5sum(benchmark::State &state)
{
    Fixture &f = fixture();
    const auto dir = std::filesystem::temp_directory_path();
    const std::string target = (dir / "halvex-bench-ranged.zip").string();
    const std::string slice = (dir / "halvex-bench-ranged.part").string();
    for (auto _ : state) {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (run({"curl", "-s", "-f", "-I", "-o", "/dev/null", f.url}) != 0)
            state.SkipWithError("curl HEAD failed");
        for (size_t from = 0; from < kPackageBytes; from += size_t(kLoaderRangeBytes)) {
            const std::string range =
                std::to_string(from) + "-" + std::to_string(from + kLoaderRangeBytes - 1);
            if (run({"curl", "-s", "-f", "-r", range, "-o", slice, f.url}) != 0) {
                state.SkipWithError("curl failed");
                break;
            }
            out << std::ifstream(slice, std::ios::binary).rdbuf();
        }
        out.close();
        if (run({"md5sum", target}) != 0)
            state.SkipWithError("md5sum failed");
    }
    std::filesystem::remove(target);
    std::filesystem::remove(slice);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackageBytes));
}
BENCHMARK(BM_CurlRangesAndMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
