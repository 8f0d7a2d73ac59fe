/*
 * Text helpers for splitting and searching strings, formatting and parsing dates under a shared
 * pair of formats, building time stamps and GUIDs, and spelling money amounts in Chinese capital
 * numerals. The short-date and long-time formats live in one mutex-guarded struct; readers take a
 * copy, so each formatting call uses one consistent pair. TryParseDateTime reads numeric dates,
 * taking the order and separator from the text or from the short-date format, and raises
 * EConvertError on anything else. NumtoUpCaseC first rounds the amount to cents through its
 * decimal text, then builds the integer part digit by digit and appends the decimal part.
 */
#include "framework/core/unit/system/unitSystem.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QUuid>

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

namespace {

// The formats of the locale the system was made for (Chinese, PRC), so that a fresh process
// reads and writes dates the same way on every machine.
struct DateTimeFormats
{
    QString shortDate = QStringLiteral("yyyy/M/d");
    QString longTime = QStringLiteral("H:mm:ss");
};

std::mutex g_formatLock;
DateTimeFormats g_formats;

DateTimeFormats currentFormats()
{
    std::scoped_lock lock(g_formatLock);
    // Returned by value, so callers read both fields without holding the lock.
    return g_formats;
}

[[noreturn]] void raiseNotADate(const QString &text)
{
    throw EConvertError(QStringLiteral("“%1”不是有效的日期和时间").arg(text));
}

bool parseNumber(const QString &text, int maxDigits, int *out)
{
    // isDigit also accepts digits of other scripts, so the ASCII check below keeps toInt from
    // seeing them; a field longer than maxDigits fails too.
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    *out = text.toInt();
    return true;
}

// The order of year, month and day in a date format, as "YMD", "DMY", ..., and its separator.
void dateOrderOf(const QString &format, QString *order, QChar *separator)
{
    order->clear();
    *separator = QChar();
    // Each of y, m and d counts once, in first-seen order and any case: "dd.MM.yyyy" gives "DMY"
    // with separator '.'. The first other character that is not a blank or a quote becomes the
    // separator.
    for (QChar c : format) {
        const QChar l = c.toLower();
        const QChar field = l == u'y' ? u'Y' : l == u'm' ? u'M' : l == u'd' ? u'D' : QChar();
        if (!field.isNull()) {
            if (!order->contains(field))
                order->append(field);
        } else if (separator->isNull() && c != u' ' && c != u'\'') {
            *separator = c;
        }
    }
    // A format lacking one of the three fields falls back to year-month-day.
    if (order->size() != 3)
        *order = QStringLiteral("YMD");
    if (separator->isNull())
        *separator = u'/';
}

int fullYear(int year, int digits)
{
    if (digits > 2)
        return year;
    // Two-digit years fall in the century window around now, as the class library reads them.
    const int now = QDate::currentDate().year();
    // The result lies in the window (now - 50, now + 50]: if the current year ends in 25, a typed
    // 75 stays in this century while 80 moves to the previous one.
    int full = now - now % 100 + year;
    if (full > now + 50)
        full -= 100;
    else if (full <= now - 50)
        full += 100;
    return full;
}

bool parseTime(const QString &text, QTime *out)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    // The fraction is padded on the right: ".5" is 500 ms and ".05" is 50 ms.
    const int ms = m.captured(4).isEmpty() ? 0 : m.captured(4).leftJustified(3, u'0').toInt();
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), ms);
    // Out-of-range parts such as hour 25 fail here even though the pattern matched.
    if (!t.isValid())
        return false;
    *out = t;
    return true;
}

} // namespace

QStringList SplitString(const QString &Text, const QString &Separator)
{
    // Empty text gives no elements, not one empty element; because empty parts are kept, "a,,b"
    // gives three.
    if (Text.isEmpty())
        return {};
    if (Separator.isEmpty())
        return {Text};
    return Text.split(Separator, Qt::KeepEmptyParts);
}

QString ReplaceString(const QString &Text, QChar Ch, const QString &Replacement)
{
    QString result = Text;
    return result.replace(Ch, Replacement);
}

QString getMidString(const QString &Text, const QString &StartMark, const QString &EndMark)
{
    // Uses the first start mark and the last end mark: "[a]b]" with "[" and "]" gives "a]b". An
    // end mark that is missing or sits before the start gives empty text.
    const qsizetype start = Text.indexOf(StartMark);
    if (start < 0)
        return {};
    const qsizetype from = start + StartMark.size();
    const qsizetype end = Text.lastIndexOf(EndMark);
    if (end < from)
        return {};
    return Text.mid(from, end - from).trimmed();
}

bool HasAny(const QString &Text, const QString &Chars)
{
    // An empty Chars gives false.
    for (QChar c : Chars)
        if (Text.contains(c))
            return true;
    return false;
}

QString ShortDateFormat()
{
    return currentFormats().shortDate;
}

QString LongTimeFormat()
{
    return currentFormats().longTime;
}

void SetDateTimeFormats(const QString &shortDate, const QString &longTime)
{
    std::scoped_lock lock(g_formatLock);
    g_formats.shortDate = shortDate;
    g_formats.longTime = longTime;
}

QString DateTimeToStr(const QDateTime &dateTime)
{
    // One snapshot of the formats, so the date and the time never come from different settings.
    const DateTimeFormats f = currentFormats();
    return dateTime.date().toString(f.shortDate) + u' ' + dateTime.time().toString(f.longTime);
}

QString DateToStr(const QDate &date)
{
    return date.toString(ShortDateFormat());
}

QDateTime TryParseDateTime(const QString &Text)
{
    const QString text = Text.trimmed();
    // A time alone is that time on the class library's day zero, as its conversion reads it.
    QTime timeOnly;
    if (!text.contains(u' ') && parseTime(text, &timeOnly))
        return QDateTime(QDate(1899, 12, 30), timeOnly, Qt::LocalTime);
    QString order = QStringLiteral("YMD");
    // A '-' or '/' in the text fixes the separator but keeps year-month-day order; only text with
    // neither takes order and separator from the short-date format.
    QChar separator;
    if (text.contains(u'-'))
        separator = u'-';
    else if (text.contains(u'/'))
        separator = u'/';
    else
        dateOrderOf(ShortDateFormat(), &order, &separator);

    // The date is what comes before the first blank, and the time is what follows it, trimmed.
    const qsizetype blank = text.indexOf(u' ');
    const QString datePart = blank < 0 ? text : text.left(blank);
    const QString timePart = blank < 0 ? QString() : text.mid(blank + 1).trimmed();

    const QStringList fields = datePart.split(separator);
    if (fields.size() != 3)
        raiseNotADate(Text);
    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        const bool isYear = order[i] == u'Y';
        // Years take up to 4 digits, months and days up to 2; a 1- or 2-digit year goes through
        // the century window.
        if (!parseNumber(fields[i], isYear ? 4 : 2, &value))
            raiseNotADate(Text);
        if (isYear)
            year = fullYear(value, int(fields[i].size()));
        else if (order[i] == u'M')
            month = value;
        else
            day = value;
    }
    // QDate rejects impossible days, such as month 13 or day 31 in a 30-day month.
    const QDate date(year, month, day);
    if (!date.isValid())
        raiseNotADate(Text);
    // No time part means midnight.
    QTime time(0, 0);
    if (!timePart.isEmpty() && !parseTime(timePart, &time))
        raiseNotADate(Text);
    return QDateTime(date, time, Qt::LocalTime);
}

qint64 GetCurrentTimeMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 GetDateTimeMillis(const QDateTime &DateTime)
{
    return DateTime.toMSecsSinceEpoch();
}

QDateTime TimeMillisToDateTime(qint64 Millis)
{
    return QDateTime::fromMSecsSinceEpoch(Millis, Qt::LocalTime);
}

QString GetTimeStampStr(const QDateTime &DateTime, const QString &Separator, const QString &Prefix,
                        const QString &Suffix)
{
    const QDate d = DateTime.date();
    const QTime t = DateTime.time();
    // Fields are joined without padding, so month 3 adds "3" and minute 5 adds "5".
    QString result = QString::number(d.year()) + QString::number(d.month()) + QString::number(d.day()) +
                     QString::number(t.hour()) + QString::number(t.minute()) + QString::number(t.second()) +
                     QString::number(t.msec());
    // The separator appears only next to a non-empty prefix or suffix.
    if (!Prefix.isEmpty())
        result = Prefix + Separator + result;
    if (!Suffix.isEmpty())
        result += Separator + Suffix;
    return result;
}

QString GetMonthLastDay(const QString &Year, const QString &Month)
{
    bool yearOk = false, monthOk = false;
    const int year = Year.trimmed().toInt(&yearOk);
    const int month = Month.trimmed().toInt(&monthOk);
    if (!yearOk)
        throw EConvertError(QStringLiteral("“%1”不是有效的整数").arg(Year));
    if (!monthOk)
        throw EConvertError(QStringLiteral("“%1”不是有效的整数").arg(Month));
    // The last day is the day before the next month's first; December rolls into January of the
    // next year.
    const QDate first = month == 12 ? QDate(year + 1, 1, 1) : QDate(year, month + 1, 1);
    if (year < 1 || year > 9999 || month < 1 || month > 12 || !first.isValid())
        throw EConvertError(QStringLiteral("无效的日期参数"));
    return DateToStr(first.addDays(-1));
}

bool SetSystemDateFormat()
{
    // The default "yyyy/M/d" has no '-', so the first call switches to yyyy-MM-dd; the result is
    // always true.
    if (!DateTimeToStr(QDateTime::currentDateTime()).contains(u'-'))
        SetDateTimeFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("H:mm:ss"));
    return true;
}

QString GetGUID(bool KeepFormat)
{
    const QUuid id = QUuid::createUuid();
    // WithBraces keeps the braces and hyphens, while Id128 gives 32 bare hex digits; both are
    // upper-cased.
    return (KeepFormat ? id.toString(QUuid::WithBraces) : id.toString(QUuid::Id128)).toUpper();
}

namespace {

// The amount's decimal digits rounded to cents, half away from zero, from the shortest text
// that reads back as the same double (so 1.005 is rounded as the 1.005 the user typed).
struct Cents
{
    bool negative = false;
    std::string integer; // no leading zeros, "0" for none
    // First decimal digit after rounding, 0 to 9.
    int jiao = 0;
    // Second decimal digit after rounding, 0 to 9.
    int fen = 0;
};

Cents roundToCents(double value)
{
    char buffer[400];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, res.ptr);
    Cents c;
    // The sign is set aside, so rounding works on the magnitude and halves go away from zero.
    if (!text.empty() && text[0] == '-') {
        c.negative = true;
        text.erase(0, 1);
    }
    const size_t dot = text.find('.');
    std::string integer = dot == std::string::npos ? text : text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // Padding to three digits supplies the rounding digit even for "2" or "2.5".
    fraction.resize(std::max<size_t>(fraction.size(), 3), '0');

    std::string digits = integer + fraction.substr(0, 2);
    // Carry example: 9.995 gives digits "999" and rounding digit '5'. Every 9 becomes 0 and a '1'
    // goes in front, so "1000" becomes integer "10" with no decimals.
    if (fraction[2] >= '5') {
        size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0)
                digits.insert(digits.begin(), '1');
        }
    }
    c.fen = digits.back() - '0';
    c.jiao = digits[digits.size() - 2] - '0';
    c.integer = digits.substr(0, digits.size() - 2);
    const size_t first = c.integer.find_first_not_of('0');
    // Leading zeros are removed, so 0.5 keeps integer "0" with first decimal 5.
    c.integer = first == std::string::npos ? "0" : c.integer.substr(first);
    return c;
}

} // namespace

QString NumtoUpCaseC(double Value)
{
    static const QString numerals = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    static const QString units = QStringLiteral("圆拾佰仟万拾佰仟亿拾佰仟万");

    if (!std::isfinite(Value))
        throw EConvertError(QStringLiteral("无效的金额"));
    const Cents c = roundToCents(Value);
    // Thirteen units allow thirteen integer digits; a longer integer part throws.
    if (c.integer.size() > size_t(units.size()))
        throw EConvertError(QStringLiteral("金额超出大写金额的范围"));

    const bool belowOne = c.integer == "0";
    if (belowOne && c.jiao == 0 && c.fen == 0)
        return QStringLiteral("零圆整");
    const QString prefix = c.negative ? QStringLiteral("负数") : QString();

    QString integerText;
    // Starting true below one keeps a zero numeral out of the empty integer part.
    bool previousZero = belowOne;
    const int n = int(c.integer.size());
    for (int r = 1; r <= n; ++r) {
        const int digit = c.integer[n - r] - '0';
        // Positions 1, 5 and 9 carry the section units 圆, 万 and 亿, which are written even when
        // their digit is 0.
        const bool sectionEnd = r == 1 || r == 5 || r == 9;
        QString part;
        // Trace for 100500, from the right: 0 gives 圆, the next 0 gives nothing, 5 gives 伍佰, 0
        // gives 零, 0 at position 5 gives 万, and 1 gives 壹拾, so the result reads 壹拾万零伍佰圆.
        if (!(digit == 0 && (previousZero || sectionEnd)))
            part += numerals[digit];
        if (!(digit == 0 && !sectionEnd) && !(r == 1 && belowOne))
            part += units[r - 1];
        integerText.prepend(part);
        previousZero = digit == 0;
    }
    // An all-zero ten-thousands section still writes 万 after 亿, as in 100000000; this replacement
    // drops it.
    integerText.replace(QStringLiteral("亿万"), QStringLiteral("亿"));

    QString decimalText;
    if (c.fen > 0)
        decimalText = QString(numerals[c.fen]) + u'分';
    else
        decimalText = QStringLiteral("整");
    if (c.jiao > 0)
        decimalText.prepend(QString(numerals[c.jiao]) + u'角');
    else if (c.fen > 0 && !belowOne)
        decimalText.prepend(numerals[0]);

    return prefix + integerText + decimalText;
}
