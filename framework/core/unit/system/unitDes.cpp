#include "framework/core/unit/system/unitDes.h"

#include "framework/core/unit/system/unitBytes.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/Base64.h"
#include "platform/Des.h"

namespace {

using halvex::bytes::toBytes;
using halvex::bytes::view;

using halvex::platform::DesCipher;

// Blanks and control characters (every byte up to 0x20) off both ends.
QByteArray trimControls(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && quint8(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && quint8(text[end - 1]) <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray EncryStr(const QByteArray &Text, const QByteArray &Key)
{
    if (!Text.isEmpty() && Text.back() == '\0')
        throw EHalvexError(QStringLiteral("Error: the last char is NULL char."));
    return toBytes(halvex::platform::desEncryptZeroPadded(DesCipher(view(Key)), view(Text)));
}

QByteArray DecryStr(const QByteArray &Text, const QByteArray &Key)
{
    QByteArray plain = toBytes(halvex::platform::desDecryptBlocks(DesCipher(view(Key)), view(Text)));
    qsizetype end = plain.size();
    while (end > 0 && plain[end - 1] == '\0')
        --end;
    plain.truncate(end);
    return plain;
}

QByteArray EncryStrHex(const QByteArray &Text, const QByteArray &Key)
{
    return EncryStr(Text, Key).toHex();
}

QByteArray DecryStrHex(const QByteArray &Text, const QByteArray &Key)
{
    QByteArray bytes;
    bytes.reserve(Text.size() / 2 + 1);
    for (qsizetype i = 0; i < Text.size(); i += 2) {
        const int high = hexValue(Text[i]);
        const int low = i + 1 < Text.size() ? hexValue(Text[i + 1]) : 0;
        if (high < 0 || low < 0)
            throw EHalvexError(QStringLiteral("Error: not a Hex String"));
        // An odd last digit stands for a byte by itself.
        bytes += char(i + 1 < Text.size() ? (high << 4) | low : high);
    }
    return DecryStr(bytes, Key);
}

QByteArray EncryptStrBase64(const QByteArray &Text, const QByteArray &Key)
{
    return trimControls(toBytes(halvex::platform::base64EncodeMime(view(EncryStr(Text, Key)))));
}

QByteArray DecryptStrBase64(const QByteArray &Text, const QByteArray &Key)
{
    const QByteArray cipher = toBytes(halvex::platform::base64DecodeMime(view(Text)));
    return trimControls(DecryStr(cipher, Key));
}
