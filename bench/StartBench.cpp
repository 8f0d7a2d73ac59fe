// The main program's start up to a shown login window, against a minimal Qt Widgets program that
// shows one window, in the same run (both offscreen, both end at the first loop turn after the
// show). The main program runs from a fresh local root laid out as scripts/run does.
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString g_root;

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HALVEX_REGISTRY_DIR", g_root + "data/registry");
    env.insert("XDG_CONFIG_HOME", g_root + "data/config");
    process.setProcessEnvironment(env);
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void BM_HalvexStartToLogin(benchmark::State &state)
{
    for (auto _ : state)
        if (!run(g_root + "bin/Halvex", {"quitonshow=True"}))
            state.SkipWithError("Halvex did not start");
}
BENCHMARK(BM_HalvexStartToLogin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinimalWidgetsStart(benchmark::State &state)
{
    for (auto _ : state)
        if (!run(QStringLiteral(HALVEX_BIN_DIR "/bench_minimal_widgets"), {}))
            state.SkipWithError("the minimal program did not start");
}
BENCHMARK(BM_MinimalWidgetsStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// A root with the program, its libraries, deployment settings and a database.
bool makeRoot(const QString &root)
{
    for (const char *dir :
         {"bin", "data/registry", "data/config", "update", "images/skin", "sound", "qvReport"})
        QDir().mkpath(root + dir);
    const QDir bin(QStringLiteral(HALVEX_BIN_DIR));
    for (const QString &file : bin.entryList({"Halvex", "Halvex.verinfo", "lib*.so"}, QDir::Files))
        QFile::copy(bin.filePath(file), root + "bin/" + file);
    const QString tool = bin.filePath("halvexdb");
    return QProcess::execute(tool, {"deploy", root + "data/halvex.deploy"}) == 0 &&
           QProcess::execute(tool, {"create", root}) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    halvex::test::TempDir dir;
    g_root = QString::fromStdString(dir.str()) + "/";
    if (!makeRoot(g_root)) {
        std::fprintf(stderr, "could not lay out a root\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
