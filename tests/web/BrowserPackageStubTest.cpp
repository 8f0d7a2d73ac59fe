// The browser package opened on first use, in a program that does not link it (as the main program):
// nothing of it is mapped until the first browser frame is made; a missing file is an error naming it;
// once open, its own classes and hook serve, and the stub goes at the end.
#include "framework/core/ui/unitBrowserPackageStub.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace halvex::test;

namespace {

QByteArray ownMap()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool browserMapped()
{
    const QByteArray map = ownMap();
    return map.contains("libhalvex_web.so") || map.contains("libQt6WebEngineCore");
}

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EPackageError &e) {
        return e.Message();
    }
    return QString();
}

TEST(BrowserPackageOnFirstUse, OpensWithTheFirstBrowserFrameAndNamesAMissingFile)
{
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("halvex_web on first use"), InstallBrowserPackageStub,
                       RemoveBrowserPackageStub);
    ASSERT_TRUE(startup.Start());
    auto db = std::make_unique<TestDatabase>();
    ASSERT_TRUE(ownMap().contains("libhalvex_core.so")) << "the map is read";
    ASSERT_NE(BrowserHook(), nullptr);
    for (const char *name : {"THalvexBrowserFrame", "THalvexBrowserForm", "THalvexPopNoticeForm"})
        EXPECT_TRUE(HalvexClasses().IsRegistered(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(browserMapped());

    // Not in bin/ yet: each way in says which file it could not open, and nothing is made.
    const QString package = db->rootPath() + "bin/libhalvex_web.so";
    QWidget parent;
    EXPECT_TRUE(errorOf([&] {
                    CreateHalvexObject(QStringLiteral("THalvexBrowserFrame"), &parent);
                }).contains(package));
    EXPECT_TRUE(errorOf([&] { BrowserHook()->CreateBrowserFrame(&parent); }).contains(package));
    EXPECT_TRUE(parent.children().isEmpty());
    EXPECT_FALSE(browserMapped());

    QDir().mkpath(db->rootPath() + "bin");
    const QString built = QCoreApplication::applicationDirPath() + "/libhalvex_web.so";
    ASSERT_EQ(::symlink(QFile::encodeName(built).constData(), QFile::encodeName(package).constData()), 0);
    QObject *frame = CreateHalvexObject(QStringLiteral("THalvexBrowserFrame"), &parent);
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(frame->metaObject()->className(), "THalvexBrowserFrame");
    EXPECT_EQ(frame->parent(), &parent);
    EXPECT_TRUE(browserMapped());
    // The package's own hook took over from the stub and makes frames itself.
    QWidget *second = BrowserHook()->CreateBrowserFrame(&parent);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->metaObject()->className(), "THalvexBrowserFrame");
    delete frame;
    delete second;

    db.reset();
    startup.Stop();
    EXPECT_EQ(BrowserHook(), nullptr);
    EXPECT_FALSE(HalvexClasses().IsRegistered(QStringLiteral("THalvexBrowserFrame")));
}

} // namespace
