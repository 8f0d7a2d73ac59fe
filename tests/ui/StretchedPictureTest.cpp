#include "framework/core/ui/HalvexStretchedPicture.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QImage filled(QSize size, QImage::Format format, QRgb colour)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// Every pixel of Image, as 0xAARRGGBB of its premultiplied format.
QList<QRgb> pixelsOf(const QImage &Image)
{
    QList<QRgb> pixels;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            pixels << reinterpret_cast<const QRgb *>(Image.constScanLine(y))[x];
    return pixels;
}

} // namespace

// The weights of each target pixel add up exactly, and each channel is weighed on its own: a picture of
// one colour keeps it to the bit, shrinking, growing or both at once, opaque or half transparent.
TEST(StretchPicture, OneColourKeepsItExactlyInEveryDirection)
{
    struct Case
    {
        QImage::Format Format;
        QRgb Colour;
    };
    const Case cases[] = {{QImage::Format_RGB32, qRgb(0x12, 0x80, 0xfe)},
                          {QImage::Format_ARGB32_Premultiplied, qRgba(0x20, 0x40, 0x60, 0x80)},
                          {QImage::Format_ARGB32, qRgba(0xff, 0x00, 0x7f, 0xc0)}};
    const QSize sizes[] = {{388, 600}, {211, 133}, {1280, 800}, {9, 7}, {1, 1}};
    for (const Case &c : cases) {
        const QImage source = filled({640, 400}, c.Format, c.Colour);
        const QRgb expected = c.Format == QImage::Format_RGB32
                                  ? c.Colour
                                  : source.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(0, 0);
        for (const QSize size : sizes) {
            const QImage scaled = StretchPicture(source, size);
            ASSERT_EQ(scaled.size(), size);
            for (QRgb pixel : pixelsOf(scaled))
                ASSERT_EQ(pixel, expected)
                    << "format " << c.Format << " to " << size.width() << "x" << size.height();
        }
    }
}

// Shrinking averages: a one-pixel checkerboard halved is an even grey, and a gradient stays ordered
// from its dark end to its light end without overshooting either.
TEST(StretchPicture, ShrinkingAveragesAndGrowingKeepsOrder)
{
    QImage board(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // Away from the edges, where the filter has fewer pixels to take.
    const QImage halved = StretchPicture(board, {32, 32});
    for (QRgb pixel : pixelsOf(halved.copy(1, 1, 30, 30))) {
        EXPECT_NEAR(qRed(pixel), 128, 1);
        EXPECT_EQ(qRed(pixel), qGreen(pixel));
        EXPECT_EQ(qRed(pixel), qBlue(pixel));
        EXPECT_EQ(qAlpha(pixel), 255);
    }

    QImage gradient(100, 3, QImage::Format_RGB32);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 3; ++y)
            gradient.setPixel(x, y, qRgb(x * 2, 255 - x * 2, 7));
    // Down to four pixels each of which takes about fifty: many small weights, none below zero.
    for (const QSize size : {QSize(37, 2), QSize(250, 9), QSize(4, 1)}) {
        const QImage scaled = StretchPicture(gradient, size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 1; x < size.width(); ++x) {
                ASSERT_GE(qRed(scaled.pixel(x, y)), qRed(scaled.pixel(x - 1, y)));
                ASSERT_LE(qGreen(scaled.pixel(x, y)), qGreen(scaled.pixel(x - 1, y)));
                ASSERT_EQ(qBlue(scaled.pixel(x, y)), 7);
            }
        EXPECT_LE(qRed(scaled.pixel(0, 0)), size.width() > 4 ? 8 : 50);
        EXPECT_GE(qRed(scaled.pixel(size.width() - 1, 0)), size.width() > 4 ? 190 : 150);
    }
}

TEST(StretchPicture, SameSizeIsThePictureAndNothingGivesNothing)
{
    const QImage source = filled({5, 4}, QImage::Format_RGB32, qRgb(1, 2, 3));
    EXPECT_EQ(StretchPicture(source, {5, 4}), source);
    EXPECT_TRUE(StretchPicture(QImage(), {5, 4}).isNull());
    EXPECT_TRUE(StretchPicture(source, {0, 4}).isNull());
}

// The label covers its whole area with its picture at any size it is given, and a new picture replaces
// the one it scaled before.
TEST(StretchedPicture, FillsTheLabelAtEachSizeWithTheCurrentPicture)
{
    THalvexStretchedPicture label;
    label.setPixmap(QPixmap::fromImage(filled({640, 400}, QImage::Format_RGB32, qRgb(200, 10, 10))));
    for (const QSize size : {QSize(388, 600), QSize(420, 300)}) {
        label.resize(size);
        const QImage shown = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), size);
        for (QRgb pixel : pixelsOf(shown))
            ASSERT_EQ(pixel, qRgb(200, 10, 10));
    }
    label.setPixmap(QPixmap::fromImage(filled({64, 64}, QImage::Format_RGB32, qRgb(0, 90, 0))));
    const QImage shown = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 90, 0));
    EXPECT_EQ(shown.pixel(419, 299), qRgb(0, 90, 0));
}

// Against the filter worked out plainly in floating point: each target pixel weighs the right source
// pixels (a tap shifted by one, or a weight given to the wrong pixel, is far off on a picture of noise)
// whatever the number of taps along, shrinking, growing or both; only the 1/256 weights and the rounding
// of each pass lie between the two.
TEST(StretchPicture, MatchesThePlainTentFilter)
{
    const auto tent = [](int Src, int Dst) {
        const double scale = double(Src) / Dst, radius = std::max(1.0, scale);
        std::vector<std::vector<double>> weights(size_t(Dst), std::vector<double>(size_t(Src), 0.0));
        for (int i = 0; i < Dst; ++i) {
            double sum = 0;
            for (int s = 0; s < Src; ++s)
                sum += weights[size_t(i)][size_t(s)] =
                    std::max(0.0, 1.0 - std::abs(s + 0.5 - (i + 0.5) * scale) / radius);
            for (double &w : weights[size_t(i)])
                w /= sum;
        }
        return weights;
    };
    QImage noise(97, 61, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, qRgb(int(seed >> 24), int(seed >> 16) & 0xff, int(seed >> 8) & 0xff));
        }
    // Along: 4, 6, 8 and 10 taps, and the widths that take the general path.
    const QSize sizes[] = {{150, 40}, {59, 91}, {37, 61}, {31, 20}, {5, 3}, {200, 130}};
    for (const QSize size : sizes) {
        const QImage scaled = StretchPicture(noise, size);
        ASSERT_EQ(scaled.size(), size);
        const auto across = tent(noise.width(), size.width());
        const auto down = tent(noise.height(), size.height());
        for (int shift : {16, 8, 0}) {
            // Along each source row first, then down: the filter is separable.
            std::vector<std::vector<double>> along(size_t(noise.height()),
                                                   std::vector<double>(size_t(size.width()), 0.0));
            for (int sy = 0; sy < noise.height(); ++sy)
                for (int x = 0; x < size.width(); ++x)
                    for (int sx = 0; sx < noise.width(); ++sx)
                        along[size_t(sy)][size_t(x)] +=
                            across[size_t(x)][size_t(sx)] * double((noise.pixel(sx, sy) >> shift) & 0xff);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    double value = 0;
                    for (int sy = 0; sy < noise.height(); ++sy)
                        value += down[size_t(y)][size_t(sy)] * along[size_t(sy)][size_t(x)];
                    ASSERT_NEAR(int((scaled.pixel(x, y) >> shift) & 0xff), value, 3.0)
                        << "to " << size.width() << "x" << size.height() << " at " << x << "," << y;
                }
        }
    }
}
