// The programs' icon: taken from the skin, else built in, and the one the tray shows.
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/window/formMain.h"
#include "support/Guards.h"
#include "support/RecordingTray.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The suite starts its packages once before its first test and stops them after its last, not
// around each test.
class HostIcon : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }
};

// Renders the icon at 32×32 and reads the centre pixel. A null image gives 0, the same value the
// built-in case uses as its colour.
QRgb middlePixel(const QIcon &icon)
{
    const QImage image = icon.pixmap(32, 32).toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

TEST_F(HostIcon, TheApplicationGetsTheSkinsIconOrABuiltInOneAndTheTrayShowsIt)
{
    TestDatabase db;
    for (const char *table : {"Module", "Category", "ModuleProps"})
        db.exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    THalvexModuleHelper helper;
    const ScopedValue helperInUse(HalvexModuleHelper, &helper);
    // Each ScopedValue here puts its global back when the test ends. The terminate hook becomes a
    // no-op for the length of the test.
    const ScopedValue terminate(THalvexMainForm::TerminateHook, [](int) {});
    TempDir skin;
    const QString common = QString::fromStdString(skin.str()) + "/common/";
    const QString main = QString::fromStdString(skin.str()) + "/main/";
    QDir().mkpath(common);
    QDir().mkpath(main);
    const ScopedValue commonPath(COMMON_IMAGE_PATH, common);
    const ScopedValue mainPath(MAINSKIN_IMAGE_PATH, main);

    // A case with an empty picture expects the built-in icon, whose pixels the test does not know.
    struct Case
    {
        const char *what;
        QString picture; // where AppIcon.png lies, if anywhere
        QRgb colour;     // its colour; 0: the built-in icon
    };
    // The common folder is tried before the main folder, so the first two cases each leave a
    // picture in only one of them.
    const Case cases[] = {
        {"the common folder's picture", common, qRgb(200, 0, 0)},
        {"the main folder's picture", main, qRgb(0, 150, 0)},
        {"no picture: built in", QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both pictures are removed first, so a file left by an earlier case cannot answer for
        // this one.
        QFile::remove(common + "AppIcon.png");
        QFile::remove(main + "AppIcon.png");
        if (!c.picture.isEmpty()) {
            QImage picture(32, 32, QImage::Format_RGB32);
            picture.fill(c.colour);
            ASSERT_TRUE(picture.save(c.picture + "AppIcon.png"));
        }
        // Clearing the icon ensures the one read next was set by this case's ApplyApplicationIcon.
        QApplication::setWindowIcon(QIcon());
        ApplyApplicationIcon();
        const QIcon icon = QApplication::windowIcon();
        ASSERT_FALSE(icon.isNull());
        // Colour 0 checks only that some icon exists.
        if (c.colour) {
            EXPECT_EQ(middlePixel(icon), c.colour);
        }

        RecordingTray tray;
        QPointer<THalvexMainForm> form = new THalvexMainForm;
        form->afterConstruction();
        form->SetupTrayIcon();
        ASSERT_TRUE(tray.IconShown());
        EXPECT_FALSE(tray.icon().isNull()) << "the tray has an icon to show";
        // The tray is matched to the application icon by centre pixel, so the built-in case is
        // compared too.
        EXPECT_EQ(middlePixel(tray.icon()), middlePixel(icon));
        delete form.data();
    }

    // Later tests start with no application icon.
    QApplication::setWindowIcon(QIcon());
}

} // namespace
