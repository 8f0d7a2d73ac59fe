/*
 * Widget-test helpers that drive Qt's event loop: whenModal hands a callback to the modal window a
 * blocking call waits on, failInPlace turns a MissingWidget thrown inside an event-loop step into
 * a test failure, processUntil pumps events until a condition holds, and the rest make, sample and
 * save images, plus a test main that fixes the offscreen screen.
 */
#include "support/WidgetTestSupport.h"
#include "support/PrivateRuntimeFolder.h"
#include "support/TestHelp.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <gtest/gtest.h>

namespace halvex::test {

namespace {
void tryModal(std::function<void(QWidget *)> act, int turnsLeft)
{
    // Each zero-delay timer runs on a later event-loop turn; while no modal widget exists the step
    // posts itself again, up to turnsLeft more times, after which act is called with a null modal.
    QTimer::singleShot(0, qApp, [act = std::move(act), turnsLeft]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && turnsLeft > 0) {
            tryModal(std::move(act), turnsLeft - 1);
            return;
        }
        // When act failed on a missing widget the modal window is closed, so the blocking modal
        // call returns instead of waiting for ever.
        if (!failInPlace([&] { act(modal); }) && modal)
            modal->close();
    });
}
} // namespace

bool failInPlace(const std::function<void()> &Step)
{
    try {
        Step();
        return true;
    } catch (const MissingWidget &e) {
        ADD_FAILURE() << e.what();
        return false;
    }
}

int runTestsOnPinnedScreen(int argc, char **argv)
{
    if (halvex::test::answerHelp(argc, argv))
        return 0;
    PrivateRuntimeFolder runtime;
    TempDir dir;
    const std::string config = dir.str() + "/screen.json";
    writeFile(config, R"({"screens": [{"name": "pinned", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                      R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // The variable is set before QApplication is constructed, since the platform is chosen then;
    // the config file stays in dir until after app is destroyed.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

void whenModal(std::function<void(QWidget *modal)> act)
{
    tryModal(std::move(act), 100);
}

bool processUntil(const std::function<bool()> &done, int boundMs)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // WaitForMoreEvents with a 50 ms limit sleeps while idle instead of spinning, and the
        // deadline is checked on every turn.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void writePng(const std::filesystem::path &file, const QColor &colour, int w, int h)
{
    std::filesystem::create_directories(file.parent_path());
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(QString::fromStdString(file.string()), "PNG");
}

QColor middleColour(const QPixmap &picture)
{
    // A null picture gives an invalid QColor.
    if (picture.isNull())
        return QColor();
    const QImage image = picture.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(HALVEX_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name;
    widget->grab().save(path, "PNG");
    return path;
}

} // namespace halvex::test
