#pragma once

#include "HalvexCoreExport.h"
#include "unitHalvexException.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// unitSystem: the utility library of free routines used by every subsystem. This header is the
// unit's one door; the implementation is split by family (unitSystem*.cpp).

// ---- Texts, dates and amounts (unitSystemText.cpp) ----

// Raised where a text does not convert to a date or a number.
class HALVEX_CORE_EXPORT EConvertError : public EHalvexError
{
public:
    using EHalvexError::EHalvexError;
    const char *ClassName() const override { return "EConvertError"; }
};

// The parts of Text between occurrences of Separator; the part after the last separator is
// always added ("a;b;" gives a, b and ""); an empty Text gives an empty list.
HALVEX_CORE_EXPORT QStringList SplitString(const QString &Text, const QString &Separator);
HALVEX_CORE_EXPORT QString ReplaceString(const QString &Text, QChar Ch, const QString &Replacement);
// The trimmed text between the end of the first StartMark and the start of the last EndMark
// after it; empty when either is missing.
HALVEX_CORE_EXPORT QString getMidString(const QString &Text, const QString &StartMark, const QString &EndMark);
HALVEX_CORE_EXPORT bool HasAny(const QString &Text, const QString &Chars);

// This process's date and time formats (Qt format syntax). They start from the system
// locale; SetSystemDateFormat changes them for this process only.
HALVEX_CORE_EXPORT QString ShortDateFormat();
HALVEX_CORE_EXPORT QString LongTimeFormat();
HALVEX_CORE_EXPORT void SetDateTimeFormats(const QString &shortDate, const QString &longTime);
// Date-time text in the short date and long time formats.
HALVEX_CORE_EXPORT QString DateTimeToStr(const QDateTime &dateTime);
HALVEX_CORE_EXPORT QString DateToStr(const QDate &date);

// Reads a local date-time: a text holding "-" as year-month-day, else one holding "/" as
// year/month/day, else in the short date format's order; an optional time follows. Raises
// EConvertError for a text that is no date.
HALVEX_CORE_EXPORT QDateTime TryParseDateTime(const QString &Text);
// Unix milliseconds (UTC) of now.
HALVEX_CORE_EXPORT qint64 GetCurrentTimeMillis();
// Unix milliseconds of a local date-time, by the zone's real rules (daylight saving included).
HALVEX_CORE_EXPORT qint64 GetDateTimeMillis(const QDateTime &DateTime);
// The local date-time of Unix milliseconds.
HALVEX_CORE_EXPORT QDateTime TimeMillisToDateTime(qint64 Millis);
// Year, month, day, hour, minute, second and millisecond without leading zeros, one after the
// other; "Prefix + Separator" in front and "Separator + Suffix" after when those are not empty.
HALVEX_CORE_EXPORT QString GetTimeStampStr(const QDateTime &DateTime, const QString &Separator,
                                           const QString &Prefix, const QString &Suffix);
// The last day of the month in the short date format; raises EConvertError for bad input.
HALVEX_CORE_EXPORT QString GetMonthLastDay(const QString &Year, const QString &Month);
// When the current date-time text holds no "-", sets this process's short date format to
// "yyyy-MM-dd" and time format to "H:mm:ss". Always true.
HALVEX_CORE_EXPORT bool SetSystemDateFormat();
// A new GUID, "{XXXXXXXX-...}" upper case, or its 32 hex digits without KeepFormat.
HALVEX_CORE_EXPORT QString GetGUID(bool KeepFormat);
// An amount in Chinese capital numerals (rounded to cents half away from zero first). Raises
// EConvertError for amounts with more integer digits than the numerals can name.
HALVEX_CORE_EXPORT QString NumtoUpCaseC(double Value);

// ---- Digests and ciphers (unitSystemCrypto.cpp; owner: codec) ----
// Digests take bytes: a text is hashed as the bytes the system compares (its GBK form).

class QIODevice;

// MD5 as 32 upper-case hexadecimal digits.
HALVEX_CORE_EXPORT QString EncryptWithMD5(const QByteArray &Text);
// MD5 of the device's bytes from its current position to its end.
HALVEX_CORE_EXPORT QString EncryptStreamWithMD5(QIODevice &Stream);
// MD5 of a file; raises EHalvexError when the file cannot be opened.
HALVEX_CORE_EXPORT QString EncryptFileWithMD5(const QString &FileName);
// SHA-1 as upper-case hexadecimal byte pairs joined by ":" (59 characters).
HALVEX_CORE_EXPORT QString EncryptWithSHA1(const QByteArray &Text);
// SHA-256 in Base64 (44 characters).
HALVEX_CORE_EXPORT QString EncryptWithSHA256(const QByteArray &Text);
// DES-ECB of Text closed by the count block, in Base64 without line breaks. The key comes first:
// its first 8 bytes, NUL-filled when shorter. Not interchangeable with unitDes (NUL padding).
HALVEX_CORE_EXPORT QByteArray OSDesEncode(const QByteArray &Key, const QByteArray &Text);
// Reverses OSDesEncode. Raises EHalvexError "Invalid Base64 Character" for text that is no
// Base64, and "Invalid file format" for data that is no whole number of blocks or whose final
// block does not decode (wrong key, damaged text).
HALVEX_CORE_EXPORT QByteArray OSDesDecode(const QByteArray &Key, const QByteArray &Text);
// The whole of Stream (from position 0) enciphered (Encrypt) or deciphered with the file cipher
// key of the deployment settings, in the count-block form without Base64.
HALVEX_CORE_EXPORT QByteArray DESEncryptStream(QIODevice &Stream, bool Encrypt);
// Source through DESEncryptStream into Dest (replaced whole); 0. Errors raise EHalvexError.
HALVEX_CORE_EXPORT int EncryptFile(const QString &Source, const QString &Dest, bool Encrypt);
HALVEX_CORE_EXPORT int DecryptFile(const QString &Source, const QString &Dest);

// ---- The unit's own Base64 form (unitSystemBase64.cpp) ----
// Standard alphabet, no "=" padding, no line breaks: n bytes give ceil(8n/6) characters.
HALVEX_CORE_EXPORT QByteArray OSBase64Encode(const QByteArray &Text);
// Decodes up to the first character outside the alphabet ("=", a line break, a blank) and
// keeps what was decoded so far; padded input therefore decodes too.
HALVEX_CORE_EXPORT QByteArray OSBase64Decode(const QByteArray &Text);
