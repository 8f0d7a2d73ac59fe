#include "WidgetTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTimer>

namespace halvex::test {

namespace {
void tryModal(std::function<void(QWidget *)> act, int turnsLeft)
{
    QTimer::singleShot(0, qApp, [act = std::move(act), turnsLeft]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && turnsLeft > 0) {
            tryModal(std::move(act), turnsLeft - 1);
            return;
        }
        act(modal);
    });
}
} // namespace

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
