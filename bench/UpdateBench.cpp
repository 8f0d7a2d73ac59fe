// A 100 MiB package fetched over loopback from a real web server (Debian's nginx on a loopback port,
// started and stopped here) and checked against its MD5, in the same run and taking turns:
// - the loader's ranged download (a HEAD for the size, then ranges of 204,801 bytes on one
//   connection, straight into the partial file) against one curl fetching the same ranges on one
//   connection into one file;
// - the same with the digest check and the file put in place, against that curl and md5sum, and
//   against that curl's stream written and digested as it arrives (curl | tee | md5sum);
// - the update engine's plain download and check, against curl and md5sum, and against a stream that
//   writes and digests the bytes as they arrive (curl | tee | md5sum, the digest compared).
// Without nginx the benchmark says so and measures nothing.

#include "bench/BenchPairs.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitSystem.h"
#include "loader/unitHalvexLoaderEngineVariant.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QCoreApplication>
#include <QFile>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace halvex::test;
using halvex::bench::registerSide;

namespace {

const size_t kPackageBytes = 100u * 1024 * 1024;
const char *const kNginx = "/usr/sbin/nginx";

// A program started with an argument vector, its standard output into a file when one is named.
pid_t spawn(const std::vector<std::string> &argv, const std::string &output = std::string())
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool run(const std::vector<std::string> &argv, const std::string &output = std::string())
{
    const pid_t pid = spawn(argv, output);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// nginx in the foreground, one process, serving a folder on a loopback port; stopped when it goes.
class Nginx
{
public:
    explicit Nginx(const std::string &dir) : m_dir(dir)
    {
        std::filesystem::create_directories(dir + "/www");
        std::filesystem::create_directories(dir + "/temp");
        // A port found free may be taken before nginx binds it: a few tries.
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
            m_port = freeLoopbackPort();
            writeConfig();
            m_pid = spawn({kNginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"});
            for (int waited = 0; m_pid > 0 && !accepts(m_port); waited += 20) {
                int status = 0;
                if (waited > 10000 || waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    stop();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (m_pid <= 0)
            throw std::runtime_error("nginx did not start (see " + dir + "/error.log)");
    }
    ~Nginx() { stop(); }
    std::string www() const { return m_dir + "/www"; }
    std::string url(const std::string &file) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + file;
    }

private:
    void writeConfig() const
    {
        std::ofstream conf(m_dir + "/nginx.conf");
        const std::string temp = m_dir + "/temp";
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << m_dir << "/nginx.pid;\n"
             << "error_log " << m_dir << "/error.log;\nevents { worker_connections 64; }\n"
             << "http {\n  access_log off;\n  sendfile on;\n  keepalive_requests 100000;\n"
             << "  client_body_temp_path " << temp << "/body;\n  proxy_temp_path " << temp << "/proxy;\n"
             << "  fastcgi_temp_path " << temp << "/fastcgi;\n  uwsgi_temp_path " << temp << "/uwsgi;\n"
             << "  scgi_temp_path " << temp << "/scgi;\n"
             << "  server { listen 127.0.0.1:" << m_port << "; root " << m_dir << "/www; }\n}\n";
    }
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    std::string m_dir;
    int m_port = -1;
    pid_t m_pid = -1;
};

struct Fixture
{
    THalvexStartup startup;
    TempDir dir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Nginx> server;
    std::string url, curlRanges;
    PackageVersion version;

    Fixture()
    {
        startup.AddPackage(QStringLiteral("halvex_update"), halvex_update_initialize, halvex_update_finalize);
        if (!startup.Start())
            throw std::runtime_error("the packages did not start");
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        server = std::make_unique<Nginx>(dir.str() + "/nginx");
        std::string bytes(kPackageBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        std::ofstream(server->www() + "/big.zip", std::ios::binary) << bytes;
        url = server->url("big.zip");
        version.packageName = "big";
        version.fileName = "big.zip";
        version.versionId = 1;
        version.downloadMode = 1;
        version.fileUrl = QString::fromStdString(url);
        version.fileMD5 = EncryptWithMD5(QByteArray::fromStdString(bytes));
        version.fileSize = qint64(kPackageBytes);
        // One curl, one connection, the loader's ranges in turn, all to its standard output.
        curlRanges = dir.str() + "/ranges.curl";
        std::ofstream config(curlRanges);
        for (size_t from = 0; from < kPackageBytes; from += size_t(kLoaderRangeBytes))
            config << (from ? "next\n" : "") << "url = \"" << url << "\"\nrange = \"" << from << "-"
                   << from + size_t(kLoaderRangeBytes) - 1 << "\"\n";
    }
    std::string target(const char *name) const { return dir.str() + "/" + name; }
};

std::unique_ptr<Fixture> g_fixture;

void processed(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackageBytes));
}

// The loader's engine variant for the body's run.
template <class F> void withLoaderVariant(F body)
{
    THalvexLoaderEngineVariant variant;
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&variant);
    body();
    HalvexUpdateEngine->SetVariant(previous);
}

void loaderRanges(benchmark::State &state)
{
    Fixture &f = *g_fixture;
    const QString partial = HalvexUpdateEngine->GetPartialFilePath(f.version);
    withLoaderVariant([&] {
        for (auto _ : state) {
            QFile::remove(partial);
            if (!HalvexUpdateEngine->GetPackageContent(f.version))
                state.SkipWithError("the ranged download failed");
        }
    });
    QFile::remove(partial);
    processed(state);
}

void loaderRangesAndCheck(benchmark::State &state)
{
    Fixture &f = *g_fixture;
    const QString target = HalvexUpdateEngine->GetPackageFileLocalPath(f.version);
    withLoaderVariant([&] {
        for (auto _ : state) {
            QFile::remove(target);
            if (!HalvexUpdateEngine->GetAndSavePackageFile(f.version))
                state.SkipWithError("the ranged download failed");
        }
    });
    processed(state);
}

void engineDownloadAndCheck(benchmark::State &state)
{
    Fixture &f = *g_fixture;
    const QString target = HalvexUpdateEngine->GetPackageFileLocalPath(f.version);
    for (auto _ : state) {
        QFile::remove(target);
        if (!HalvexUpdateEngine->GetAndSavePackageFile(f.version))
            state.SkipWithError("the engine's download failed");
    }
    processed(state);
}

void curlRanges(benchmark::State &state, bool digest)
{
    Fixture &f = *g_fixture;
    const std::string target = f.target("curl-ranged.zip");
    for (auto _ : state) {
        if (!run({"curl", "-s", "-f", "-K", f.curlRanges}, target))
            state.SkipWithError("curl failed");
        if (digest && !run({"md5sum", target}, "/dev/null"))
            state.SkipWithError("md5sum failed");
    }
    std::filesystem::remove(target);
    processed(state);
}

void curlAndMd5sum(benchmark::State &state)
{
    Fixture &f = *g_fixture;
    const std::string target = f.target("curl.zip");
    for (auto _ : state)
        if (!run({"curl", "-s", "-f", "-o", target, f.url}) || !run({"md5sum", target}, "/dev/null"))
            state.SkipWithError("curl or md5sum failed");
    std::filesystem::remove(target);
    processed(state);
}

// curl's bytes written to the file and digested on the way, the digest compared with the recorded one;
// ranged fetches the loader's ranges from the curl config, else the whole file in one request.
void curlTeeMd5sum(benchmark::State &state, bool ranged)
{
    Fixture &f = *g_fixture;
    const std::string target = f.target("curl-stream.zip");
    const std::string expected = f.version.fileMD5.toLower().toStdString();
    const char *stream = ranged ? "set -o pipefail; d=$(curl -s -f -K \"$1\" | tee \"$2\" | md5sum) && "
                                  "[ \"${d%% *}\" = \"$3\" ]"
                                : "set -o pipefail; d=$(curl -s -f \"$1\" | tee \"$2\" | md5sum) && "
                                  "[ \"${d%% *}\" = \"$3\" ]";
    const std::string source = ranged ? f.curlRanges : f.url;
    for (auto _ : state)
        if (!run({"bash", "-c", stream, "stream", source, target, expected}))
            state.SkipWithError("curl | tee | md5sum failed or gave another digest");
    std::filesystem::remove(target);
    processed(state);
}

void registerPairOfRuns(const std::string &path, halvex::bench::Body ours, halvex::bench::Body anchor,
                        halvex::bench::Body streaming = {})
{
    std::vector<std::pair<const char *, halvex::bench::Body>> sides{{"ours", ours}, {"anchor", anchor}};
    if (streaming)
        sides.emplace_back("streaming", streaming);
    for (auto &[side, body] : sides)
        registerSide(path, side, qint64(kPackageBytes), "bytes", body)
            ->MinWarmUpTime(0)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    if (::access(kNginx, X_OK) != 0) {
        std::printf("bench_update: skipped, nginx is not installed (apt-get install nginx-light)\n");
        return 0;
    }
    try {
        g_fixture = std::make_unique<Fixture>();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_update: %s\n", e.what());
        return 1;
    }
    registerPairOfRuns("ranged-download", loaderRanges, [](benchmark::State &s) { curlRanges(s, false); });
    registerPairOfRuns(
        "ranged-download-digest", loaderRangesAndCheck, [](benchmark::State &s) { curlRanges(s, true); },
        [](benchmark::State &s) { curlTeeMd5sum(s, true); });
    registerPairOfRuns("download-digest", engineDownloadAndCheck, curlAndMd5sum,
                       [](benchmark::State &s) { curlTeeMd5sum(s, false); });
    const int rc = halvex::bench::runPairs(argc, argv);
    g_fixture.reset();
    return rc;
}
