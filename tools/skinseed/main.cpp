// halvex_skinseed <root> <icon theme folder>
//
// Lays out the default skin of a root: the login window's background picture, the main window's
// logo and the pictures of the message and update status windows, all drawn here, and the catalogue's icon
// lists (images/icon16 ... icon48, "<index>.ico") made from the pictures of a freedesktop icon theme. Files
// that exist are left alone, so a root's own pictures win.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The catalogue's icon indexes and the theme pictures that stand for them.
struct TIconSource
{
    int Index;
    const char *Name;
};
constexpr TIconSource kIcons[] = {
    {0, "applications-office"},     // a business category
    {1, "applications-utilities"},  // a tools category
    {2, "document-send"},           // declaring and paying
    {3, "system-search"},           // queries
    {4, "user-bookmarks"},          // links
    {5, "x-office-spreadsheet"},    // a form
    {6, "x-office-document"},       // a document
    {7, "document-open-recent"},    // history
    {8, "web-browser"},             // a web site
    {9, "system-software-update"},  // updates
    {10, "x-office-calendar"},      // dates
    {11, "accessories-calculator"}, // amounts
};
constexpr std::array<int, 4> kSizes{16, 24, 32, 48};
// Theme folders tried for a size: the size itself, then larger ones scaled down.
constexpr std::array<int, 7> kThemeSizes{16, 22, 24, 32, 48, 64, 256};

bool save(const QImage &image, const QString &file, const char *format)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QImageWriter writer(file, format);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "halvex_skinseed: cannot write %s: %s\n", qPrintable(file),
                 qPrintable(writer.errorString()));
    return false;
}

// A light sky over two blue hills: the controls at the top left stay readable.
QImage loginBackground()
{
    const int w = 640, h = 400;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0xFA, 0xFC, 0xFF));
    sky.setColorAt(0.55, QColor(0xE3, 0xEE, 0xFB));
    sky.setColorAt(1.0, QColor(0xC4, 0xDA, 0xF5));
    p.fillRect(image.rect(), sky);
    QRadialGradient glow(w * 0.82, h * 0.18, w * 0.35);
    glow.setColorAt(0.0, QColor(255, 255, 255, 200));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), glow);
    const auto hill = [&](double y0, double y1, double y2, const QColor &top, const QColor &bottom) {
        QPainterPath path;
        path.moveTo(0, h * y0);
        path.cubicTo(w * 0.3, h * (y0 - 0.08), w * 0.55, h * (y1 + 0.08), w * 0.75, h * y1);
        path.cubicTo(w * 0.88, h * (y1 - 0.04), w * 0.95, h * y2, w, h * y2);
        path.lineTo(w, h);
        path.lineTo(0, h);
        path.closeSubpath();
        QLinearGradient fill(0, h * std::min(y0, y2), 0, h);
        fill.setColorAt(0.0, top);
        fill.setColorAt(1.0, bottom);
        p.fillPath(path, fill);
    };
    hill(0.78, 0.72, 0.66, QColor(0x6F, 0xA5, 0xE6, 170), QColor(0x3D, 0x7B, 0xCF, 200));
    hill(0.88, 0.84, 0.80, QColor(0x2F, 0x6E, 0xC4), QColor(0x17, 0x4A, 0x94));
    // A thin bright line along the front hill's ridge.
    p.setPen(QPen(QColor(255, 255, 255, 120), 2));
    QPainterPath ridge;
    ridge.moveTo(0, h * 0.88);
    ridge.cubicTo(w * 0.3, h * 0.80, w * 0.55, h * 0.92, w * 0.75, h * 0.84);
    ridge.cubicTo(w * 0.88, h * 0.80, w * 0.95, h * 0.80, w, h * 0.80);
    p.drawPath(ridge);
    return image;
}

// A blue rounded square with a white shield and a tick: the product's mark.
QImage logo()
{
    const int s = 96;
    QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0.0, QColor(0x4C, 0x95, 0xEA));
    fill.setColorAt(1.0, QColor(0x1A, 0x56, 0xB0));
    QPainterPath square;
    square.addRoundedRect(QRectF(4, 4, s - 8, s - 8), 20, 20);
    p.fillPath(square, fill);
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    p.drawPath(square);
    QPainterPath shield;
    shield.moveTo(48, 18);
    shield.cubicTo(60, 24, 68, 25, 74, 25);
    shield.cubicTo(74, 52, 66, 68, 48, 80);
    shield.cubicTo(30, 68, 22, 52, 22, 25);
    shield.cubicTo(28, 25, 36, 24, 48, 18);
    p.fillPath(shield, Qt::white);
    p.setPen(QPen(QColor(0x1A, 0x56, 0xB0), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(35, 49), QPointF(45, 59), QPointF(62, 38)}));
    return image;
}

// The pictures of the sliding message window and the update status window.
// A pale panel with a blue caption strip and a thin frame, stretched over a window of Size.
QImage windowBackground(QSize Size, int CaptionHeight)
{
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient body(0, 0, 0, Size.height());
    body.setColorAt(0.0, QColor(0xF7, 0xFA, 0xFF));
    body.setColorAt(1.0, QColor(0xDD, 0xE9, 0xF8));
    p.fillRect(image.rect(), body);
    if (CaptionHeight > 0) {
        QLinearGradient caption(0, 0, 0, CaptionHeight);
        caption.setColorAt(0.0, QColor(0xE8, 0xF1, 0xFC));
        caption.setColorAt(1.0, QColor(0xC9, 0xDD, 0xF6));
        p.fillRect(QRect(0, 0, Size.width(), CaptionHeight), caption);
        p.setPen(QColor(0x9D, 0xBE, 0xE8));
        p.drawLine(0, CaptionHeight, Size.width(), CaptionHeight);
    }
    p.setPen(QPen(QColor(0x31, 0x6A, 0xC5), 2));
    p.drawRect(QRectF(1, 1, Size.width() - 2, Size.height() - 2));
    return image;
}

// A close cross on a 16-pixel square: grey on nothing, or white on a red rounded square (Hover).
QImage closePicture(bool Hover)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (Hover) {
        QPainterPath square;
        square.addRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        p.fillPath(square, QColor(0xD9, 0x4B, 0x3D));
    }
    p.setPen(QPen(Hover ? QColor(Qt::white) : QColor(0x55, 0x66, 0x7A), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
    p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    return image;
}

// The message's icon, 21 x 34: a blue speech bubble with a white "i".
QImage messageIcon()
{
    QImage image(21, 34, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1, 6, 19, 19), 5, 5);
    bubble.moveTo(6, 24);
    bubble.lineTo(6, 30);
    bubble.lineTo(12, 24);
    p.fillPath(bubble.simplified(), QColor(0x2F, 0x6E, 0xC4));
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawPoint(QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 14.5), QPointF(10.5, 20.5));
    return image;
}

void layWindowPictures(const QString &Common, const std::function<void(const QString &, const QImage &)> &Lay)
{
    Lay(Common + "MessageBG.png", windowBackground(QSize(207, 135), 22));
    Lay(Common + "MessageLogo.png", logo().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Lay(Common + "MessageIcon.png", messageIcon());
    Lay(Common + "MessageClose.png", closePicture(false));
    Lay(Common + "MessageCloseHover.png", closePicture(true));
    Lay(Common + "UpdateStatus.png", windowBackground(QSize(512, 393), 0));
}

// The theme picture of Name closest to Size, scaled to it; null when the theme has none.
QImage themeIcon(const QString &Theme, const char *Name, int Size)
{
    std::vector<int> order;
    for (int candidate : kThemeSizes)
        if (candidate >= Size)
            order.push_back(candidate);
    for (auto it = kThemeSizes.rbegin(); it != kThemeSizes.rend(); ++it)
        if (*it < Size)
            order.push_back(*it);
    for (int candidate : order) {
        const QDir folder(QStringLiteral("%1/%2x%2").arg(Theme).arg(candidate));
        for (const QString &context : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString file = folder.filePath(context + QLatin1Char('/') + QLatin1String(Name) + ".png");
            QImage image(file);
            if (!image.isNull())
                return image.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: halvex_skinseed <root> <icon theme folder>\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    const QString theme = QString::fromLocal8Bit(argv[2]);
    bool ok = true;
    const auto lay = [&](const QString &file, const auto &draw, const char *format) {
        if (!QFileInfo::exists(file))
            ok = save(draw(), file, format) && ok;
    };
    lay(root + "images/skin/blue/common/Login.png", loginBackground, "png");
    lay(root + "images/custom/logo.png", logo, "png");
    layWindowPictures(root + "images/skin/blue/common/", [&](const QString &file, const QImage &picture) {
        lay(
            file, [&] { return picture; }, "png");
    });
    int missing = 0;
    for (int size : kSizes)
        for (const TIconSource &icon : kIcons) {
            const QString file = root + QStringLiteral("images/icon%1/%2.ico").arg(size).arg(icon.Index);
            if (QFileInfo::exists(file))
                continue;
            const QImage picture = themeIcon(theme, icon.Name, size);
            if (picture.isNull()) {
                ++missing;
                continue;
            }
            ok = save(picture, file, "ico") && ok;
        }
    if (missing)
        std::fprintf(stderr, "halvex_skinseed: %d icons not found in %s\n", missing, qPrintable(theme));
    return ok ? 0 : 1;
}
