// unitSystem: URLs and file names from outside.

#include "framework/core/unit/system/unitSystem.h"

#include "framework/core/unit/system/unitGbk.h"

#include <cctype>

TURL ParseUrl(const QString &URL)
{
    if (URL.isEmpty())
        throw EHalvexError(QStringLiteral("url为空"));
    const QString invalid = QStringLiteral("不是合法url格式");
    const qsizetype colon = URL.indexOf(QLatin1Char(':'));
    // The scheme needs at least one character before the first ':'.
    if (colon <= 0)
        throw EHalvexError(invalid);
    const QString schemeName = URL.left(colon);
    static const struct
    {
        const char *name;
        quint32 number;
        quint32 port;
    } schemes[] = {{"ftp", 1, 21}, {"gopher", 2, 70}, {"http", 3, 80}, {"https", 4, 443},
                   {"file", 5, 0}, {"news", 6, 0},    {"mailto", 7, 0}};
    TURL result;
    // Matching is case-insensitive; an unknown scheme throws.
    for (const auto &s : schemes)
        if (schemeName.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            result.URLScheme = s.number;
            result.URLPort = s.port;
        }
    if (result.URLScheme == 0)
        throw EHalvexError(invalid);
    result.URLSchemeName = schemeName;

    QString rest = URL.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
        qsizetype end = rest.size();
        // The authority ends at the first '/', '?' or '#'; that character and everything after it
        // go to URLSite.
        for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = rest.indexOf(stop);
            if (at >= 0 && at < end)
                end = at;
        }
        QString authority = rest.left(end);
        result.URLSite = rest.mid(end);
        // User information up to the last '@' is dropped.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0)
            authority = authority.mid(at + 1);
        qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
        // In "[::1]" the last ':' comes before ']', so there is no port; in "[::1]:8080" the colon
        // follows ']' and 8080 becomes the port. The brackets stay in URLHost.
        if (authority.startsWith(QLatin1Char('[')) && portColon < authority.indexOf(QLatin1Char(']')))
            portColon = -1; // an IPv6 literal without a port
        if (portColon >= 0) {
            bool ok = false;
            const uint port = authority.mid(portColon + 1).toUInt(&ok);
            // An empty or non-numeric port, as in "host:", throws, and so does one above 65535.
            if (!ok || port > 65535)
                throw EHalvexError(invalid);
            result.URLPort = port;
            authority = authority.left(portColon);
        }
        result.URLHost = authority;
        if (result.URLHost.isEmpty() && result.URLScheme != 5)
            throw EHalvexError(invalid);
    } else {
        // Without "//", the whole rest, such as a mailto address, is the site, and the port stays
        // the scheme default.
        result.URLSite = rest;
    }
    return result;
}

QString URLEncode(const QString &Text, bool SpaceAsPlus)
{
    QString out;
    // Encoding works on GBK bytes, so one non-ASCII character turns into two escapes.
    for (char c : GbkEncode(Text)) {
        const auto b = static_cast<unsigned char>(c);
        if (b == ' ')
            out += SpaceAsPlus ? QStringLiteral("+") : QStringLiteral("%20");
        else if (c == '-' || c == '.' || c == '_' || (b < 128 && std::isalnum(b)))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString URLDecode(const QString &Text)
{
    // Literal characters are turned back into GBK bytes so they join the decoded escapes, and the
    // whole byte string is read as GBK at the end.
    const QByteArray in = GbkEncode(Text);
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            const auto hex = [&](qsizetype at) {
                return at < in.size() && std::isxdigit(static_cast<unsigned char>(in.at(at)));
            };
            // A '%' without two hex digits after it, even at the end of the text, throws.
            if (!hex(i + 1) || !hex(i + 2))
                throw EConvertError(QStringLiteral("Invalid hex digit in URL"));
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return GbkDecode(out);
}

QString ExtractFileNameByUrl(const QString &URL)
{
    QString rest = URL;
    // Both prefixes are removed wherever they appear, and only in this letter case.
    rest.remove(QStringLiteral("http://")).remove(QStringLiteral("https://"));
    // The query and the fragment are not part of the file's name.
    for (QChar mark : {QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = rest.indexOf(mark); at >= 0)
            rest.truncate(at);
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    QString name = rest.mid(slash + 1);
    // A backslash path inside the last segment is cut to its final part too.
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    QString clean;
    // Control characters, DEL and ':' are dropped before the safety check.
    for (QChar ch : name)
        if (ch.unicode() >= 32 && ch.unicode() != 127 && ch != QLatin1Char(':'))
            clean += ch;
    return IsSafeFileName(clean) ? clean : QString();
}

bool IsSafeFileName(const QString &Name)
{
    // Rejects empty names, names starting with '.', names containing "..", and names over 255
    // UTF-8 bytes.
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('.')) || Name.contains(QLatin1String("..")) ||
        Name.toUtf8().size() > 255)
        return false;
    for (QChar ch : Name)
        if (ch.unicode() < 32 || ch.unicode() == 127 || ch == QLatin1Char('/') || ch == QLatin1Char('\\') ||
            ch == QLatin1Char(':'))
            return false;
    return true;
}
