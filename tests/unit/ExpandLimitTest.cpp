// Expanding compressed data from outside: the cap holds for the result and for the memory spent on
// the way, and a stream that ends exactly at the cap is still whole.
#include "framework/core/unit/system/unitSystem.h"
#include "support/PeakMemory.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

namespace {

// A zlib stream of `bytes` zero bytes, made block by block so the plain text never exists at once.
QByteArray zeroBomb(qint64 bytes)
{
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::string zeros(1 << 20, '\0');
    QByteArray out;
    char block[1 << 16];
    for (qint64 left = bytes; left > 0 || z.avail_in > 0;) {
        if (z.avail_in == 0) {
            const qint64 n = std::min<qint64>(left, qint64(zeros.size()));
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
            z.avail_in = uInt(n);
            left -= n;
        }
        z.next_out = reinterpret_cast<Bytef *>(block);
        z.avail_out = sizeof block;
        deflate(&z, Z_NO_FLUSH);
        out.append(block, qsizetype(sizeof block - z.avail_out));
    }
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(block);
        z.avail_out = sizeof block;
        rc = deflate(&z, Z_FINISH);
        out.append(block, qsizetype(sizeof block - z.avail_out));
    }
    deflateEnd(&z);
    return out;
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when missing.
TEST(ExpandLimit, StreamsEndingAtOrPastTheCap)
{
    const QByteArray text(100000, 'x');
    const QByteArray packed = Zip(text, true, false);
    const QByteArray wire = Zip(text, true, true);
    struct Case
    {
        const char *name;
        qint64 limit;
        bool fits;
    };
    const Case cases[] = {
        {"ends exactly at the cap", 100000, true},
        {"one byte past the cap", 99999, false},
        {"far past a small cap", 10, false},
        {"well under the cap", 1 << 20, true},
    };
    for (const Case &c : cases) {
        if (c.fits) {
            EXPECT_EQ(UnzipWithinLimit(packed, false, c.limit), text) << c.name;
            EXPECT_EQ(UnzipWithinLimit(wire, true, c.limit), text) << c.name;
        } else {
            EXPECT_THROW(UnzipWithinLimit(packed, false, c.limit), EZDecompressionError) << c.name;
            EXPECT_THROW(UnzipWithinLimit(wire, true, c.limit), EZDecompressionError) << c.name;
        }
    }
    // The refusal names the cap it passed, so a log line tells which bound to look at.
    try {
        UnzipWithinLimit(packed, false, 99999);
        ADD_FAILURE() << "past the cap";
    } catch (const EZDecompressionError &e) {
        EXPECT_NE(std::string(e.what()).find("99999"), std::string::npos) << e.what();
    }
    // The process-wide cap still applies to Zip, and the state kept between calls starts clean.
    const qint64 before = ZipExpandLimit();
    SetZipExpandLimit(99999);
    EXPECT_THROW(Zip(packed, false, false), EZDecompressionError);
    SetZipExpandLimit(before);
    EXPECT_EQ(Zip(packed, false, false), text);
    EXPECT_THROW(UnzipWithinLimit(packed.left(packed.size() / 2), false, 1 << 20), EZDecompressionError);
    EXPECT_EQ(UnzipWithinLimit(packed, false, 1 << 20), text);
}

// A reply that expands far past its cap: the peak memory of the failing expansion stays near the cap
// (it used to reach about twice the cap, as the result buffer doubled past it).
TEST(ExpandLimit, PeakMemoryOfAnExpansionThatHitsTheCapStaysNearTheCap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed blocks in its quarantine, so the peak counts them";
#endif
    constexpr qint64 kCap = 64LL << 20;
    const QByteArray bomb = zeroBomb(256LL << 20);
    ASSERT_LT(bomb.size(), 2 << 20);
    const halvex::test::PeakGrowth peak;
    if (!peak.Known())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    EXPECT_THROW(UnzipWithinLimit(bomb, false, kCap), EZDecompressionError);
    ASSERT_GT(halvex::test::statusKb("VmHWM"), 0);
    const qint64 grownKb = peak.GrownKb();
    RecordProperty("peak_growth_kb", std::to_string(grownKb));
    std::printf("expansion capped at %lld KiB raised the peak by %lld KiB\n", kCap >> 10, grownKb);
    EXPECT_LT(grownKb, (kCap >> 10) + 8 * 1024) << "peak grew by " << grownKb << " KiB";
}

} // namespace
