// halvex_skinseed <root> <icon theme folder>
//
// Lays out the default skin of a root: the login window's background picture, the main window's
// logo, the application icon, the pictures of the message and update status windows, the faces of
// the windows' image buttons and the about window's title and body pictures, all drawn here in the
// skin's blues, and the catalogue's icon lists (images/icon16 ... icon48, "<index>.ico") made from the
// pictures of a freedesktop icon theme. Files that exist are left alone, so a root's own pictures win.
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
#include <cstring>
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
    {13, "text-html"},              // a user's link (the configuration's index for new modules)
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

// The skin's blues (those of the style sheet and the logo).
const QColor kFrame(0x15, 0x42, 0x8B);
const QColor kBorder(0x8F, 0xB2, 0xE0);
const QColor kLight(0xFB, 0xFD, 0xFF);
const QColor kPale(0xD6, 0xE6, 0xF9);
const QColor kBlue(0x4C, 0x95, 0xEA);
const QColor kDeep(0x2A, 0x6C, 0xC6);

// The four pictures of an image button: normal, hover, pressed, disabled ("<name>_1.png" ... "_4.png").
enum TFace
{
    fNormal = 1,
    fHover,
    fPressed,
    fDisabled
};

// The image buttons the system's windows look up, at the size those windows give them. The caption is
// drawn by the button itself, so a face carries none.
struct TButtonFace
{
    const char *Name;
    int Width;
    int Height;
};
constexpr TButtonFace kButtonFaces[] = {
    {"Confirm", 75, 25}, // the settings dialog: 确定, 取消, 应用
    {"cancel", 75, 25},  {"Applay", 75, 25}, {"CheckUpdate", 73, 24}, // the about window: 检查更新, 关闭
    {"Gb", 50, 24},
};

// A rounded face, light at the top, with a blue border; black captions stay readable on every state.
QImage buttonFace(int Width, int Height, TFace Face)
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top = kLight, bottom = kPale, border = kBorder;
    switch (Face) {
    case fNormal:
        break;
    case fHover:
        top = QColor(0xFF, 0xF6, 0xD9);
        bottom = QColor(0xFF, 0xD8, 0x7A);
        border = QColor(0xE3, 0xB5, 0x4A);
        break;
    case fPressed:
        top = QColor(0xA9, 0xC6, 0xEA);
        bottom = QColor(0xD9, 0xE7, 0xF8);
        border = kDeep;
        break;
    case fDisabled:
        top = bottom = QColor(0xEE, 0xEE, 0xEE);
        border = QColor(0xB4, 0xB4, 0xB4);
        break;
    }
    QLinearGradient fill(0, 0, 0, Height);
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    const QRectF rect(0.5, 0.5, Width - 1, Height - 1);
    p.setBrush(fill);
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(rect, 3, 3);
    return image;
}

// The close box of a title bar: a white cross on the title's blue, red under the mouse.
QImage closeFace(int Width, int Height, TFace Face)
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor back = Face == fHover     ? QColor(0xD9, 0x4A, 0x3D)
                        : Face == fPressed ? QColor(0xA8, 0x2E, 0x24)
                                           : QColor(0, 0, 0, 0);
    p.fillRect(image.rect(), back);
    const qreal c = std::min(Width, Height) * 0.28;
    const QPointF middle(Width / 2.0, Height / 2.0);
    p.setPen(QPen(Face == fDisabled ? QColor(0xC8, 0xD8, 0xEE) : QColor(Qt::white), 2, Qt::SolidLine,
                  Qt::RoundCap));
    p.drawLine(middle + QPointF(-c, -c), middle + QPointF(c, c));
    p.drawLine(middle + QPointF(c, -c), middle + QPointF(-c, c));
    return image;
}

// A picture of one colour running into another from top to bottom.
QImage wash(int Width, int Height, const QColor &Top, const QColor &Bottom)
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, Height);
    fill.setColorAt(0.0, Top);
    fill.setColorAt(1.0, Bottom);
    p.fillRect(image.rect(), fill);
    return image;
}

// The about window's title bar ("img1.png", stretched over the bar): the logo strip's blue, so the
// white caption and close box show.
QImage aboutTitle()
{
    QImage image = wash(400, 33, kBlue, kDeep);
    QPainter p(&image);
    p.setPen(QColor(255, 255, 255, 70));
    p.drawLine(0, 0, image.width(), 0);
    p.setPen(kFrame);
    p.drawLine(0, image.height() - 1, image.width(), image.height() - 1);
    return image;
}

// The about window's body ("Bj.png", stretched): a pale wash that keeps black text readable.
QImage aboutBody()
{
    return wash(400, 200, Qt::white, QColor(0xEA, 0xF2, 0xFC));
}

// Lays out the faces of the image buttons and the about window's pictures in the skin's common folder.
void layButtonsAndTitles(const QString &Common,
                         const std::function<void(const QString &, const std::function<QImage()> &)> &Lay)
{
    for (const TButtonFace &face : kButtonFaces)
        for (TFace state : {fNormal, fHover, fPressed, fDisabled})
            Lay(Common + QStringLiteral("%1_%2.png").arg(QLatin1String(face.Name)).arg(int(state)),
                [face, state] { return buttonFace(face.Width, face.Height, state); });
    for (TFace state : {fNormal, fHover, fPressed, fDisabled})
        Lay(Common + QStringLiteral("Close_%1.png").arg(int(state)),
            [state] { return closeFace(24, 18, state); });
    Lay(Common + "img1.png", aboutTitle);
    Lay(Common + "Bj.png", aboutBody);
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
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: halvex_skinseed <root> <icon theme folder>\n"
            "  lays out the default skin's pictures and the catalogue's icons; files that exist are kept\n");
        return 0;
    }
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
    const QString common = root + "images/skin/blue/common/";
    lay(common + "Login.png", loginBackground, "png");
    lay(root + "images/custom/logo.png", logo, "png");
    layWindowPictures(root + "images/skin/blue/common/", [&](const QString &file, const QImage &picture) {
        lay(
            file, [&] { return picture; }, "png");
    });
    lay(common + "AppIcon.png", logo, "png");
    layButtonsAndTitles(
        common, [&](const QString &file, const std::function<QImage()> &draw) { lay(file, draw, "png"); });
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
