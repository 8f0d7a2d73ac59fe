// The sound package opened on the first sound, in a program that does not link it (as the main
// program): Qt Multimedia is not mapped until a sound plays; a missing package file plays nothing.
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "packages/halvex_main/HalvexMainPackage.h"
#include "platform/qt/HalvexSound.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace halvex::test;

#if defined(__SANITIZE_ADDRESS__)
// Whole stacks in leak reports (Qt's libraries have no frame pointers), so the suppression of Qt
// Multimedia's sample loader in tests/sanitizer/lsan.supp sees its frames. Exported
// (tests/main/CMakeLists.txt): the sanitizer runtime looks it up dynamically.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace {

bool soundMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    const QByteArray map = maps.readAll();
    return map.contains("libhalvex_sound.so") || map.contains("libQt6Multimedia");
}

TEST(SoundPackageOnFirstUse, OpensWithTheFirstSoundAndWithoutItsFilePlaysNothing)
{
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("halvex_main"), halvex_main_initialize, halvex_main_finalize);
    ASSERT_TRUE(startup.Start());
    auto db = std::make_unique<TestDatabase>();
    EXPECT_FALSE(soundMapped());
    IHalvexSoundPlayer *lazy = &SoundPlayer();

    TempDir dir;
    const QString wave = QString::fromStdString((dir.path() / "alert.wav").string());
    writeFile(dir.path() / "alert.wav", "RIFF");
    EXPECT_FALSE(SoundPlayer().Play(wave)) << "no package file in bin/";
    EXPECT_FALSE(soundMapped());
    EXPECT_EQ(&SoundPlayer(), lazy);

    QDir().mkpath(db->rootPath() + "bin");
    const QString built = QCoreApplication::applicationDirPath() + "/libhalvex_sound.so";
    const QString package = db->rootPath() + "bin/libhalvex_sound.so";
    ASSERT_EQ(::symlink(QFile::encodeName(built).constData(), QFile::encodeName(package).constData()), 0);
    EXPECT_FALSE(SoundPlayer().Play(wave + ".missing")) << "a missing sound opens nothing";
    EXPECT_FALSE(soundMapped());
    EXPECT_TRUE(SoundPlayer().Play(wave));
    EXPECT_TRUE(soundMapped());
    EXPECT_NE(&SoundPlayer(), lazy) << "the package's player took over";

    db.reset();
    startup.Stop();
}

} // namespace
