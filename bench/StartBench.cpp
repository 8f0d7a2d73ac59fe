// The main program's start up to a shown login window, against a minimal Qt Widgets program that opens
// a keyed SQLCipher database and shows one window, and against a hand-written login window over the
// same database (the root's login background, two labels, two line edits, two buttons), in the same run
// (all offscreen, all end at the first loop turn after the show, all spawned directly): the wall time
// of the whole process and its peak memory. The main
// program runs from a fresh root laid out by scripts/layout-root, skin included; its hives, settings
// and single-instance channel stay inside that root.
#include "support/PrivateRuntimeFolder.h"
#include "support/TestSupport.h"

#include "bench/BenchPairs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using halvex::bench::recordValue;
using halvex::bench::registerSide;

QString g_root;
std::string g_anchorDatabase;
const char kAnchorPassphrase[] = "bench anchor passphrase";

std::vector<std::string> g_environment;

struct Measured
{
    double peakMiB = -1; // negative when the program failed
    double cpuMs = 0;    // user and system time: a view of the same start that the load disturbs less
};

// Runs a program to its end.
Measured runMeasured(const std::vector<std::string> &argv)
{
    std::vector<char *> args, env;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : g_environment)
        env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {double(usage.ru_maxrss) / 1024.0, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

void side(benchmark::State &state, const char *name, const std::vector<std::string> &argv)
{
    for (auto _ : state) {
        const Measured run = runMeasured(argv);
        if (run.peakMiB < 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        recordValue("start-peak-memory", name, 1, "MiB", run.peakMiB);
        recordValue("start-cpu-time", name, 1, "ms", run.cpuMs);
    }
}

// A root laid out as scripts/run lays one out (programs, libraries, database, catalogue and skin).
bool makeRoot(const QString &root)
{
    return QProcess::execute(QStringLiteral(HALVEX_SOURCE_DIR "/scripts/layout-root"),
                             {QStringLiteral(HALVEX_BUILD_DIR), root}) == 0 &&
           QDir().mkpath(root + "data/registry") && QDir().mkpath(root + "data/config") &&
           QDir().mkpath(root + "data/runtime") &&
           QFile::setPermissions(root + "data/runtime", // as a runtime folder must be
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The anchor's keyed database: one table, made with the engine's own default key derivation.
bool makeAnchorDatabase(const std::string &file)
{
    sqlite3 *db = nullptr;
    const bool made = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                      sqlite3_key(db, kAnchorPassphrase, int(sizeof kAnchorPassphrase - 1)) == SQLITE_OK &&
                      sqlite3_exec(db, "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('row');", nullptr,
                                   nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    // For the root's layout too: its skin tool is a Qt program, which would leave a runtime folder of its
    // own in the temporary folder.
    const halvex::test::PrivateRuntimeFolder runtime;
    QCoreApplication app(argc, argv);
    halvex::test::TempDir dir;
    g_root = QString::fromStdString(dir.str()) + "/";
    g_anchorDatabase = dir.str() + "/anchor.db";
    if (!makeRoot(g_root) || !makeAnchorDatabase(g_anchorDatabase)) {
        std::fprintf(stderr, "could not lay out a root\n");
        return 1;
    }
    // Ours first: the first of a name counts.
    for (const QString &e :
         {QStringLiteral("QT_QPA_PLATFORM=offscreen"), "HALVEX_REGISTRY_DIR=" + g_root + "data/registry",
          "XDG_CONFIG_HOME=" + g_root + "data/config", "XDG_RUNTIME_DIR=" + g_root + "data/runtime"})
        g_environment.push_back(e.toStdString());
    for (char **e = environ; *e; ++e)
        g_environment.emplace_back(*e);
    const std::vector<std::string> halvex{(g_root + "bin/Halvex").toStdString(), "quitonshow=True"};
    const std::vector<std::string> anchor{HALVEX_BIN_DIR "/bench_minimal_widgets", g_anchorDatabase,
                                          kAnchorPassphrase};
    const std::vector<std::string> login{HALVEX_BIN_DIR "/bench_login_window", g_anchorDatabase,
                                         kAnchorPassphrase,
                                         (g_root + "images/skin/blue/common/Login.png").toStdString()};
    // One start per repetition, no warm-up: the repetitions of both sides take turns (random
    // interleaving), and each start's peak memory is one sample. A start's wall time spreads by 30-50%
    // on this machine, so each side takes its own, larger count of starts (over the command line's): the
    // median of 15 moved the ratio by 0.2-0.3 between runs; 45 starts a side cost about 15 s.
    constexpr int kStarts = 45;
    registerSide("start", "ours", 1, "starts", [halvex](benchmark::State &s) { side(s, "ours", halvex); })
        ->MinWarmUpTime(0)
        ->Iterations(1)
        ->Repetitions(kStarts)
        ->Unit(benchmark::kMillisecond);
    registerSide("start", "anchor", 1, "starts", [anchor](benchmark::State &s) { side(s, "anchor", anchor); })
        ->MinWarmUpTime(0)
        ->Iterations(1)
        ->Repetitions(kStarts)
        ->Unit(benchmark::kMillisecond);
    registerSide("start", "login", 1, "starts", [login](benchmark::State &s) { side(s, "login", login); })
        ->MinWarmUpTime(0)
        ->Iterations(1)
        ->Repetitions(kStarts)
        ->Unit(benchmark::kMillisecond);
    return halvex::bench::runPairs(argc, argv);
}
