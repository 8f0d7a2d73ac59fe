/*
 * Tests the GBK and UTF-8 conversion functions. The decoding table is checked through both the
 * lenient gbkToUtf8 and gbkToUtf8Strict, which reports whether every byte decoded. Encoding turns
 * anything without a GBK form into a question mark. Further tests cover long input and concurrent
 * use from several threads.
 */
#include "platform/GbkCodec.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace halvex::platform;

namespace {

// One decoding case; clean is what strict decoding must return.
struct DecodeCase
{
    const char *what;
    std::string gbk;
    std::string utf8;
    bool clean;
};

TEST(GbkCodec, DecodesTable)
{
    // Undecodable bytes become U+FFFD; a lead byte followed by an ASCII byte gives one replacement
    // and keeps the ASCII byte, as the blank and four-byte cases show.
    const DecodeCase cases[] = {
        {"empty", "", "", true},
        {"ascii", "Halvex 1.0", "Halvex 1.0", true},
        {"common hanzi", "\xD6\xD0\xCE\xC4", "中文", true},
        {"euro at 0x80 as code page 936", "\x80", "€", true},
        {"FE50 only GB18030 knows", "\xFE\x50", "\xE2\xBA\x81", true},
        {"user-defined range AAA1", "\xAA\xA1", "\xEE\x80\x80", true},
        {"lone 0xFF",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         false},
        {"lead byte cut at the end", "\xD6\xD0\xD6", "中\xEF\xBF\xBD", false},
        {"lead followed by a blank keeps the blank", "\xD6 x", "\xEF\xBF\xBD x", false},
        {"four-byte GB18030 is not GBK", "\x81\x30\x81\x30",
         "\xEF\xBF\xBD"
         "0\xEF\xBF\xBD"
         "0",
         false},
        {"NUL bytes survive", std::string("a\0b", 3), std::string("a\0b", 3), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8);
        std::string strict;
        // Strict decoding fills its output even when it returns false, with the same text as the
        // lenient call.
        EXPECT_EQ(gbkToUtf8Strict(c.gbk, &strict), c.clean);
        EXPECT_EQ(strict, c.utf8);
    }
}

TEST(GbkCodec, EncodesWithQuestionMarkForUnmappable)
{
    // There is one question mark for each unreadable UTF-8 unit: each stray continuation byte
    // gives one, and a cut sequence gives one before the ASCII byte that cut it.
    const struct
    {
        const char *what;
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"hanzi", "中文abc",
         "\xD6\xD0\xCE\xC4"
         "abc"},
        {"euro", "€", "\x80"},
        {"emoji has no GBK form",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"Korean hangul has no GBK form", "\xEA\xB0\x80中", "?\xD6\xD0"},
        {"broken UTF-8 byte", "a\xC3", "a?"},
        {"stray continuation bytes", "\x80\x80x", "??x"},
        {"sequence cut short by ASCII",
         "\xE4\xB8"
         "x中",
         "?x\xD6\xD0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk);
    }
}

TEST(GbkCodec, LongTextRoundTripsAcrossConverterBuffers)
{
    std::string utf8;
    // Each repeat is four hanzi and a space, nine GBK bytes at two per hanzi, so 5000 repeats make
    // 45000 bytes, long enough to cross the converter's buffers.
    for (int i = 0; i < 5000; ++i)
        utf8 += "税务平台 ";
    const std::string gbk = utf8ToGbk(utf8);
    EXPECT_EQ(gbk.size(), 5000u * 9);
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
}

TEST(GbkCodec, ThreadsConvertIndependently)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread counts into its own slot, so the vector needs no lock.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                if (gbkToUtf8(utf8ToGbk("纳税人" + std::to_string(i))) != "纳税人" + std::to_string(i))
                    ++failures[t];
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

} // namespace
