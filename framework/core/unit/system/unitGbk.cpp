#include "framework/core/unit/system/unitGbk.h"

#include "framework/core/unit/system/unitBytes.h"
#include "platform/GbkCodec.h"

#include <string_view>

using halvex::bytes::view;

QByteArray GbkEncode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string gbk = halvex::platform::utf8ToGbk(view(utf8));
    return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

QString GbkDecode(const QByteArray &gbk)
{
    const std::string utf8 = halvex::platform::gbkToUtf8(view(gbk));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool GbkDecodeStrict(const QByteArray &gbk, QString *out)
{
    std::string utf8;
    const bool clean = halvex::platform::gbkToUtf8Strict(view(gbk), &utf8);
    if (out)
        *out = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return clean;
}

QString GbkCut(const QString &text, int maxBytes)
{
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype step = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int bytes = static_cast<int>(GbkEncode(text.mid(end, step)).size());
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        end += step;
    }
    return text.left(end);
}
