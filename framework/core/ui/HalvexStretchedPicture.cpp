#include "framework/core/ui/HalvexStretchedPicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Weights in 1/256ths, so that four 8-bit channels spread over the 16-bit lanes of one 64-bit word are
// weighted and summed with one multiplication each and never carry into the next lane.
constexpr int kWeightBits = 8;
constexpr int kWeightOne = 1 << kWeightBits;

// For each of Dst target pixels along one axis: the first of the Src pixels it takes and their weights,
// which add up to kWeightOne.
struct TTaps
{
    std::vector<int> First;
    std::vector<int> Count;
    std::vector<quint64> Weights; // Width entries for each target pixel, zero past its Count
    int Width = 0;
};

TTaps tapsFor(int Src, int Dst)
{
    const double scale = double(Src) / Dst;
    const double radius = std::max(1.0, scale);
    TTaps taps;
    taps.Width = int(std::ceil(radius)) * 2 + 2;
    taps.First.resize(size_t(Dst));
    taps.Count.resize(size_t(Dst));
    taps.Weights.assign(size_t(Dst) * size_t(taps.Width), 0);
    std::vector<double> raw(size_t(taps.Width));
    for (int i = 0; i < Dst; ++i) {
        const double centre = (i + 0.5) * scale;
        // Only the pixels whose centres lie inside the tent: the others weigh nothing.
        const int first = std::max(0, int(std::floor(centre - radius + 0.5)));
        const int last = std::min(Src - 1, int(std::ceil(centre + radius - 0.5)));
        int count = 0;
        double sum = 0;
        for (int s = first; s <= last && count < taps.Width; ++s, ++count) {
            raw[size_t(count)] = std::max(0.0, 1.0 - std::abs(s + 0.5 - centre) / radius);
            sum += raw[size_t(count)];
        }
        // Rounded as running totals, so that no weight goes below zero and they add up exactly.
        quint64 *weights = &taps.Weights[size_t(i) * size_t(taps.Width)];
        double running = 0;
        long given = 0;
        for (int k = 0; k < count; ++k) {
            running += raw[size_t(k)];
            const long upTo =
                k == count - 1 || sum <= 0 ? kWeightOne : std::lround(running / sum * kWeightOne);
            weights[k] = quint64(upTo - given);
            given = upTo;
        }
        taps.First[size_t(i)] = first;
        taps.Count[size_t(i)] = count;
    }
    return taps;
}

// The four channels of a pixel in the four 16-bit lanes of a word, and back with rounding.
inline quint64 spread(quint32 Pixel)
{
    return (quint64(Pixel) & 0x00ff00ffULL) | ((quint64(Pixel) & 0xff00ff00ULL) << 24);
}

inline quint64 rounded(quint64 Lanes)
{
    return ((Lanes + 0x0080008000800080ULL) >> kWeightBits) & 0x00ff00ff00ff00ffULL;
}

// Sum += In * Weight over whole rows of lanes; the two never overlap, which lets the compiler use
// vector instructions, 16 lanes at a time where the CPU has AVX2.
__attribute__((target_clones("avx2", "default"))) void
weighRow(quint16 *__restrict Sum, const quint16 *__restrict In, size_t Count, quint16 Weight)
{
    for (size_t i = 0; i < Count; ++i)
        Sum[i] = quint16(Sum[i] + In[i] * Weight);
}

// Sum = In * Weight: the first row a target row takes, so the sum needs no clearing pass.
__attribute__((target_clones("avx2", "default"))) void
weighFirstRow(quint16 *__restrict Sum, const quint16 *__restrict In, size_t Count, quint16 Weight)
{
    for (size_t i = 0; i < Count; ++i)
        Sum[i] = quint16(In[i] * Weight);
}

// One source row (its pixels spread into lanes, followed by Width zero pixels) scaled along to Out.
// Every target pixel takes Width pixels, those past its own taps at weight zero, so that with the width
// fixed at compile time the tap loop unrolls.
template <int FixedWidth>
void scaleAlong(const quint64 *Spread, const int *First, const quint64 *Weights, int Width, int Count,
                quint16 *Out)
{
    const int width = FixedWidth > 0 ? FixedWidth : Width;
    for (int x = 0; x < Count; ++x) {
        const quint64 *from = Spread + First[x];
        const quint64 *weights = Weights + size_t(x) * size_t(width);
        quint64 sum = 0;
        for (int k = 0; k < width; ++k)
            sum += from[k] * weights[k];
        const quint64 value = rounded(sum);
        std::memcpy(Out + size_t(x) * 4, &value, sizeof value);
    }
}

inline quint32 gather(quint64 Lanes)
{
    return quint32(Lanes | (Lanes >> 24));
}

} // namespace

QImage StretchPicture(const QImage &Picture, QSize Size)
{
    if (Picture.isNull() || Size.isEmpty())
        return QImage();
    // An opaque picture (RGB32, alpha byte 0xff) is premultiplied already and stays opaque.
    const QImage source = Picture.format() == QImage::Format_RGB32
                              ? Picture
                              : Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.size() == Size)
        return source;
    const int width = Size.width();
    const size_t lanes = size_t(width) * 4;
    const TTaps across = tapsFor(source.width(), width);
    const TTaps down = tapsFor(source.height(), Size.height());
    // Each source row is scaled along once, when the first target row takes it, into a ring of as many
    // rows as a target row takes at most (the target rows take source rows in order), as 16-bit lanes
    // that the pass down the columns weighs and sums a whole row at a time.
    const auto ringRows = size_t(down.Width);
    std::vector<quint16> ring(ringRows * lanes, 0);
    const int sourceWidth = source.width();
    std::vector<quint64> spreadRow(size_t(sourceWidth + across.Width), 0);
    const auto rowOf = [&](int SourceRow) { return &ring[size_t(SourceRow) % ringRows * lanes]; };
    const auto along = across.Width == 4   ? &scaleAlong<4>
                       : across.Width == 6 ? &scaleAlong<6>
                       : across.Width == 8 ? &scaleAlong<8>
                                           : &scaleAlong<0>;
    const auto scaleRow = [&](int SourceRow) {
        const auto *in = reinterpret_cast<const quint32 *>(source.constScanLine(SourceRow));
        for (int x = 0; x < sourceWidth; ++x)
            spreadRow[size_t(x)] = spread(in[x]);
        along(spreadRow.data(), across.First.data(), across.Weights.data(), across.Width, width,
              rowOf(SourceRow));
    };
    QImage result(Size, source.format());
    std::vector<quint16> sum(lanes, 0);
    int scaledRows = 0;
    for (int y = 0; y < Size.height(); ++y) {
        const int first = down.First[size_t(y)];
        const int count = down.Count[size_t(y)];
        for (scaledRows = std::max(scaledRows, first); scaledRows < first + count; ++scaledRows)
            scaleRow(scaledRows);
        bool summed = false;
        for (int k = 0; k < count; ++k)
            if (const auto weight = quint16(down.Weights[size_t(y) * size_t(down.Width) + size_t(k)])) {
                (summed ? weighRow : weighFirstRow)(sum.data(), rowOf(first + k), lanes, weight);
                summed = true;
            }
        if (!summed) // a row of no weight at all is black, not the row before
            std::fill(sum.begin(), sum.end(), quint16(0));
        auto *out = reinterpret_cast<quint32 *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            quint64 value = 0;
            std::memcpy(&value, &sum[size_t(x) * 4], sizeof value);
            out[x] = gather(rounded(value));
        }
    }
    return result;
}

THalvexStretchedPicture::THalvexStretchedPicture(QWidget *parent) : QLabel(parent) {}

void THalvexStretchedPicture::paintEvent(QPaintEvent *event)
{
    const QPixmap picture = pixmap();
    if (picture.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect area = contentsRect();
    const qreal ratio = devicePixelRatioF();
    const QSize size(qRound(area.width() * ratio), qRound(area.height() * ratio));
    if (size.isEmpty())
        return;
    if (FScaled.isNull() || FScaled.size() != size || FScaledFrom != picture.cacheKey()) {
        FScaled = QPixmap::fromImage(StretchPicture(picture.toImage(), size));
        FScaled.setDevicePixelRatio(ratio);
        FScaledFrom = picture.cacheKey();
    }
    QPainter painter(this);
    painter.drawPixmap(area.topLeft(), FScaled);
}
