#include "platform/GbkCodec.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace halvex::platform {

namespace {

// One iconv descriptor per thread and direction: opening is costly, and a descriptor carries
// state, so it is never shared between threads.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much of [*in, *in + *inLeft) as it can, appending to out. Returns 0 when all
    // was converted, else the errno that stopped it (EILSEQ, EINVAL); *in points at the fault.
    int convert(const char **in, size_t *inLeft, std::string &out)
    {
        char buf[4096];
        while (*inLeft > 0) {
            char *dst = buf;
            size_t dstLeft = sizeof buf;
            char *src = const_cast<char *>(*in);
            size_t rc = iconv(m_cd, &src, inLeft, &dst, &dstLeft);
            int err = (rc == static_cast<size_t>(-1)) ? errno : 0;
            *in = src;
            out.append(buf, static_cast<size_t>(dst - buf));
            if (err == E2BIG)
                continue;
            if (err != 0)
                return err;
        }
        return 0;
    }

private:
    iconv_t m_cd;
};

Converter &gbkDecoder()
{
    thread_local Converter c("UTF-8", "CP936");
    return c;
}

Converter &gb18030Decoder()
{
    thread_local Converter c("UTF-8", "GB18030");
    return c;
}

Converter &gbkEncoder()
{
    thread_local Converter c("CP936", "UTF-8");
    return c;
}

constexpr const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

bool isGbkLead(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}
bool isGbkTrail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Length of the (possibly broken) UTF-8 sequence at p, at least 1 and at most left.
size_t utf8SequenceLength(const unsigned char *p, size_t left)
{
    size_t want = 1;
    if (p[0] >= 0xF0 && p[0] <= 0xF4)
        want = 4;
    else if (p[0] >= 0xE0)
        want = 3;
    else if (p[0] >= 0xC2 && p[0] < 0xE0)
        want = 2;
    size_t n = 1;
    while (n < want && n < left && (p[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

bool decode(std::string_view gbk, std::string *out)
{
    // Plain ASCII reads the same in both: most texts need no converter at all, and a start that
    // only reads such texts never loads the code page's module.
    if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out->assign(gbk);
        return true;
    }
    out->clear();
    out->reserve(gbk.size() * 3 / 2);
    Converter &main = gbkDecoder();
    main.reset();
    bool clean = true;
    const char *in = gbk.data();
    size_t left = gbk.size();
    while (left > 0) {
        if (main.convert(&in, &left, *out) == 0)
            break;
        main.reset();
        const auto *p = reinterpret_cast<const unsigned char *>(in);
        if (left >= 2 && isGbkLead(p[0]) && isGbkTrail(p[1])) {
            Converter &alt = gb18030Decoder();
            alt.reset();
            const char *pair = in;
            size_t pairLeft = 2;
            std::string decoded;
            if (alt.convert(&pair, &pairLeft, decoded) == 0 && !decoded.empty()) {
                out->append(decoded);
                in += 2;
                left -= 2;
                continue;
            }
        }
        // Only the offending byte is replaced; the next one may start a valid character.
        out->append(kReplacement);
        clean = false;
        ++in;
        --left;
    }
    return clean;
}

} // namespace

std::string gbkToUtf8(std::string_view gbk)
{
    std::string out;
    decode(gbk, &out);
    return out;
}

bool gbkToUtf8Strict(std::string_view gbk, std::string *out)
{
    std::string local;
    return decode(gbk, out ? out : &local);
}

std::string utf8ToGbk(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    Converter &enc = gbkEncoder();
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    size_t at = 0;
    while (at < utf8.size()) {
        // ASCII is the same in both and makes up most of a document: only the other runs go
        // through the converter. No UTF-8 sequence holds an ASCII byte, so runs end between them.
        size_t end = at;
        while (end < utf8.size() && ascii(utf8[end]))
            ++end;
        out.append(utf8.data() + at, end - at);
        at = end;
        while (end < utf8.size() && !ascii(utf8[end]))
            ++end;
        enc.reset();
        const char *in = utf8.data() + at;
        size_t left = end - at;
        while (left > 0) {
            if (enc.convert(&in, &left, out) == 0)
                break;
            enc.reset();
            size_t skip = utf8SequenceLength(reinterpret_cast<const unsigned char *>(in), left);
            out.push_back('?');
            in += skip;
            left -= skip;
        }
        at = end;
    }
    return out;
}

} // namespace halvex::platform
