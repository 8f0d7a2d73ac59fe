#pragma once

#include <QByteArray>
#include <string>
#include <string_view>

// The one crossing between Qt byte arrays and the platform layer's standard strings, for the
// units that hand bytes to the platform codecs and ciphers.
namespace halvex::bytes {

inline std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

inline QByteArray toBytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace halvex::bytes
