/*
 * Exercises the string, date-time, timestamp, GUID and capital-amount helpers of unitSystem.h,
 * mostly through tables of input and expected output. The date routines read process-wide state:
 * the TZ zone and the short date and long time formats. Tests that change that state hold a
 * ZoneScope or FormatScope, whose destructor puts the previous value back when the scope ends.
 * Each failing row streams its input, so the row can be told apart.
 */
#include "framework/core/unit/system/unitSystem.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Switches the process's time zone for one test and restores it afterwards.
class ZoneScope
{
public:
    // Records whether TZ was set, so the destructor can remove it again instead of writing some
    // value; tzset makes the C library reread TZ before the next local-time conversion.
    explicit ZoneScope(const char *zone)
    {
        if (const char *old = std::getenv("TZ"))
            m_old = old, m_hadOld = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_hadOld = false;
};

// Keeps the process's date formats unchanged across a test that changes them.
class FormatScope
{
public:
    // Captures both formats when the test starts and writes them back together, however often the
    // test changed them in between.
    FormatScope() : m_date(ShortDateFormat()), m_time(LongTimeFormat()) {}
    ~FormatScope() { SetDateTimeFormats(m_date, m_time); }

private:
    QString m_date, m_time;
};

TEST(SystemText, SplitString)
{
    struct Case
    {
        const char *text, *separator;
        QStringList expected;
    } cases[] = {
        {"", ";", {}},
        {"a", ";", {"a"}},
        {"a;;b", ";", {"a", "", "b"}},
        {"a;b;", ";", {"a", "b", ""}},
        {"a<>b<>c", "<>", {"a", "b", "c"}},
    };
    // Empty text gives no fields, an empty piece between or after separators still counts as a
    // field, and a separator may be several characters long.
    for (const Case &c : cases)
        EXPECT_EQ(SplitString(c.text, c.separator), c.expected) << c.text;
}

TEST(SystemText, ReplaceAndSearch)
{
    EXPECT_EQ(ReplaceString("a\\b\\c", u'\\', "//"), "a//b//c");
    // getMidString spans from the first start marker to the last end marker after it and trims the
    // result, hence "x</a><a>y"; no start marker, or an end marker only before it, gives empty
    // text.
    EXPECT_EQ(getMidString("<a>x</a><a>y</a>", "<a>", "</a>"), "x</a><a>y");
    EXPECT_EQ(getMidString("head[ x ]tail", "[", "]"), "x");
    EXPECT_EQ(getMidString("no start]", "[", "]"), "");
    EXPECT_EQ(getMidString("]before[", "[", "]"), "");
    EXPECT_TRUE(HasAny("abc", "xyc"));
    EXPECT_FALSE(HasAny("abc", "xyz"));
    // An empty set of characters matches nothing.
    EXPECT_FALSE(HasAny("abc", ""));
}

TEST(SystemText, TryParseDateTimeForms)
{
    FormatScope keep;
    SetDateTimeFormats("dd.MM.yyyy", "H:mm:ss");
    struct Case
    {
        const char *text;
        QDateTime expected;
    } cases[] = {
        {"2024-03-05", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"2024-3-5 9:07:05", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 5))},
        {" 2024/12/31 23:59 ", QDateTime(QDate(2024, 12, 31), QTime(23, 59))},
        {"2024-02-29 10:00:00.5", QDateTime(QDate(2024, 2, 29), QTime(10, 0, 0, 500))},
        // Neither "-" nor "/": the short date format's order and separator.
        {"05.03.2024 08:00:00", QDateTime(QDate(2024, 3, 5), QTime(8, 0))},
        // A time alone falls on the class library's day zero.
        {"12:30", QDateTime(QDate(1899, 12, 30), QTime(12, 30))},
        {" 9:07:05.25 ", QDateTime(QDate(1899, 12, 30), QTime(9, 7, 5, 250))},
    };
    // Text is trimmed, one-digit fields are accepted, and fractional seconds become milliseconds:
    // ".5" is 500 ms and ".25" is 250 ms.
    for (const Case &c : cases)
        EXPECT_EQ(TryParseDateTime(c.text), c.expected) << c.text;

    // Impossible dates, out-of-range hours, incomplete dates or times and trailing words must
    // raise EConvertError rather than return a default.
    for (const char *bad : {"", "2024-02-30", "2024-13-01", "yesterday", "2024-01-01 25:00", "2024/1", "1.2",
                            "24:00", "12:", "12:30 x"})
        EXPECT_THROW(TryParseDateTime(bad), EConvertError) << bad;
}

TEST(SystemText, MillisFollowTheZoneRules)
{
    {
        ZoneScope zone("Asia/Shanghai");
        const QDateTime local(QDate(2024, 1, 1), QTime(8, 0));
        // Shanghai is UTC+8, so 08:00 local is 2024-01-01 00:00 UTC, 1704067200 seconds after the
        // epoch; the round trips include zero, negative and far-future values.
        EXPECT_EQ(GetDateTimeMillis(local), qint64(1704067200000));
        EXPECT_EQ(TimeMillisToDateTime(1704067200000), local);
        for (qint64 m : {qint64(0), qint64(1704067200123), qint64(-86400000), qint64(4102444800000)})
            EXPECT_EQ(GetDateTimeMillis(TimeMillisToDateTime(m)), m);
    }
    {
        // Summer time counts: 12:00 in Berlin is 10:00 UTC in July and 11:00 UTC in January.
        ZoneScope zone("Europe/Berlin");
        // 2024-07-01 00:00 UTC is 1719792000 s, plus 36000 s for 10:00 UTC; January adds 39600 s,
        // eleven hours, to 1704067200.
        EXPECT_EQ(GetDateTimeMillis(QDateTime(QDate(2024, 7, 1), QTime(12, 0))), qint64(1719828000000));
        EXPECT_EQ(GetDateTimeMillis(QDateTime(QDate(2024, 1, 1), QTime(12, 0))), qint64(1704106800000));
        EXPECT_EQ(TimeMillisToDateTime(1719828000000).time(), QTime(12, 0));
    }
    // The Qt clock is read first, so the helper's value cannot be smaller; a minute of slack
    // allows for a slow machine.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = GetCurrentTimeMillis();
    EXPECT_GE(now, before);
    EXPECT_LE(now - before, 60000);
}

TEST(SystemText, TimeStampStr)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 5, 41));
    // Fields are joined without zero padding: 2024, 3, 5, 9, 7, 5 and 41 ms give "20243597541"; an
    // empty prefix or suffix drops its separator too.
    EXPECT_EQ(GetTimeStampStr(t, "_", "log", ""), "log_20243597541");
    EXPECT_EQ(GetTimeStampStr(t, "_", "", "txt"), "20243597541_txt");
    EXPECT_EQ(GetTimeStampStr(t, "-", "a", "b"), "a-20243597541-b");
}

TEST(SystemText, MonthLastDayAndDateFormat)
{
    FormatScope keep;
    SetDateTimeFormats("yyyy/M/d", "H:mm:ss");
    EXPECT_EQ(GetMonthLastDay("2024", "2"), "2024/2/29");
    EXPECT_EQ(GetMonthLastDay("2023", "12"), "2023/12/31");
    EXPECT_THROW(GetMonthLastDay("20x4", "2"), EConvertError);
    EXPECT_THROW(GetMonthLastDay("2024", "13"), EConvertError);

    // The process switches to year-month-day once, and a date written then reads back.
    EXPECT_TRUE(SetSystemDateFormat());
    EXPECT_EQ(ShortDateFormat(), "yyyy-MM-dd");
    EXPECT_EQ(LongTimeFormat(), "H:mm:ss");
    EXPECT_EQ(GetMonthLastDay("2024", "2"), "2024-02-29");
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 5));
    EXPECT_EQ(DateTimeToStr(t), "2024-03-05 9:07:05");
    EXPECT_EQ(TryParseDateTime(DateTimeToStr(t)), t);

    // A format that already writes "-" is left alone.
    SetDateTimeFormats("dd-MM-yy", "HH:mm");
    EXPECT_TRUE(SetSystemDateFormat());
    EXPECT_EQ(ShortDateFormat(), "dd-MM-yy");
}

TEST(SystemText, GUID)
{
    // With true the GUID is uppercase hex in 8-4-4-4-12 groups inside braces; with false it is 32
    // bare hex digits. Two calls must differ.
    const QString kept = GetGUID(true);
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                    .match(kept)
                    .hasMatch())
        << kept.toStdString();
    const QString bare = GetGUID(false);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(bare).hasMatch()) << bare.toStdString();
    EXPECT_NE(GetGUID(false), bare);
}

TEST(SystemText, NumtoUpCaseC)
{
    struct Case
    {
        double value;
        const char *expected;
    } cases[] = {
        {100.50, "壹佰圆伍角整"},
        {1000.05, "壹仟圆零伍分"},
        {100000, "壹拾万圆整"},
        {0.5, "伍角整"},
        {100000000, "壹亿圆整"},
        {-10, "负数壹拾圆整"},
        {10000001, "壹仟万零壹圆整"},
        {100010000, "壹亿零壹万圆整"},
        {1010, "壹仟零壹拾圆整"},
        {0, "零圆整"},
        {0.001, "零圆整"},  // rounds to 0.00
        {-0.004, "零圆整"}, // no sign on a zero amount
        {0.999, "壹圆整"},  // rounds to 1.00
        {0.995, "壹圆整"},  // half away from zero
        {0.05, "伍分"},
        {0.15, "壹角伍分"},
        {1.005, "壹圆零壹分"}, // rounded as typed, not as the nearest double below it
        {2.675, "贰圆陆角捌分"},
        {10.05, "壹拾圆零伍分"},
        {1001, "壹仟零壹圆整"},
        {100000001, "壹亿零壹圆整"},
        {1010000, "壹佰零壹万圆整"},
        {-1234.56, "负数壹仟贰佰叁拾肆圆伍角陆分"},
        {9999999999999.99, "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖圆玖角玖分"},
        {1000000000000, "壹万亿圆整"},
    };
    // Amounts round to two decimals half away from zero and end in 整 when no fen follow. A zero
    // amount never shows the negative mark, and each run of zero digits becomes one 零.
    for (const Case &c : cases)
        EXPECT_EQ(NumtoUpCaseC(c.value).toStdString(), std::string(c.expected)) << c.value;

    // Fourteen integer digits have no unit to name them.
    EXPECT_THROW(NumtoUpCaseC(10000000000000.0), EConvertError);
    // 9999999999999.996 rounds to 10000000000000.00, fourteen integer digits, so it fails as well.
    EXPECT_THROW(NumtoUpCaseC(9999999999999.996), EConvertError); // rounds up to 14 digits
    EXPECT_THROW(NumtoUpCaseC(std::nan("")), EConvertError);
}

} // namespace
