/*
 * Holds the variant primitives and the conversions behind VariantChangeType. Every conversion goes
 * one way: the source is read into a single double (text through parseNumber or, for dates,
 * parseDate; numbers through numberOf), then written out as the target type, except that a text
 * target is formatted from the source itself by formatNumber. Dates are day counts from 1899-12-30
 * with the time of day as the fraction, mapped to calendar dates by the two day-number helpers.
 * VariantChangeType converts into a local variant and only then replaces dst.
 */
#include "platform/automation/Variant.h"

#include "platform/automation/WideText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace halvex::automation {

namespace {

// Names used by conversionMessage; any type not listed here reads as "unknown".
const char *typeName(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
        return "empty";
    case VT_NULL:
        return "null";
    case VT_I2:
        return "16-bit integer";
    case VT_I4:
        return "32-bit integer";
    case VT_R8:
        return "double";
    case VT_DATE:
        return "date";
    case VT_BSTR:
        return "text";
    case VT_DISPATCH:
        return "dispatch reference";
    case VT_BOOL:
        return "boolean";
    case VT_UNKNOWN:
        return "object reference";
    case VT_ERROR:
        return "error code";
    default:
        return "unknown";
    }
}

// The types convert reads through numberOf; VT_EMPTY counts and reads as 0, so an empty variant
// converts to 0, False or empty text.
bool numeric(VARTYPE vt)
{
    return vt == VT_I2 || vt == VT_I4 || vt == VT_R8 || vt == VT_DATE || vt == VT_BOOL || vt == VT_EMPTY;
}

// A boolean reads as its stored value, so VARIANT_TRUE gives -1; types outside numeric give 0.
double numberOf(const VARIANT &v)
{
    switch (v.vt) {
    case VT_I2:
        return v.iVal;
    case VT_I4:
        return v.lVal;
    case VT_R8:
        return v.dblVal;
    case VT_DATE:
        return v.date;
    case VT_BOOL:
        return v.boolVal;
    default:
        return 0;
    }
}

// Civil date <-> day number (days since 1970-01-01), proleptic Gregorian.
long daysFromCivil(long y, unsigned m, unsigned d)
{
    // Years count from March so a leap day falls at the end of its year; January and February
    // belong to the year before. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306,
    // doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of daysFromCivil: 719468 shifts day 0 to 0000-03-01, era picks the 400-year cycle of
// 146097 days, and mp counts months from March, so mp 10 and 11 become January and February of the
// next year.
void civilFromDays(long z, long &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

constexpr long kDateEpochDays = -25569; // 1899-12-30 in days since 1970-01-01

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool parseNumber(std::string_view text, double &out)
{
    text = trimmed(text);
    // std::from_chars accepts a leading '-' but not '+', so one '+' is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be consumed and the value finite: "12abc" stops early and fails, and
    // "inf" or "nan", which from_chars accepts, are refused.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

bool parseDate(std::string_view text, double &out)
{
    text = trimmed(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    const std::string copy(text);
    // %n is not counted as a field, so fields is 3 for a date alone, 4 for an hour without
    // minutes, 5 with HH:MM and 6 with seconds; used is rewritten at each %n reached, marking
    // where the last complete form ended, and must equal the length, which refuses trailing text.
    const int fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d%n %2d:%2d%n:%2d%n", &y, &mo, &d, &used, &h, &mi,
                                   &used, &s, &used);
    if (fields < 3 || static_cast<size_t>(used) != copy.size() || fields == 4)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return false;
    long cy;
    unsigned cm, cd;
    // A day past the month's end rolls into the next month, so the round trip through
    // civilFromDays exposes it: 2023-02-31 comes back as 2023-03-03.
    const long days = daysFromCivil(y, mo, d);
    civilFromDays(days, cy, cm, cd);
    if (cm != static_cast<unsigned>(mo)) // 31 February and the like
        return false;
    // Example: "2000-01-01 12:00" is 10957 days since 1970, 10957 + 25569 = 36526, plus 43200 /
    // 86400, giving 36526.5.
    out = static_cast<double>(days - kDateEpochDays) + (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
}

std::string formatNumber(const VARIANT &v)
{
    char buffer[64];
    switch (v.vt) {
    case VT_I2:
        return std::to_string(v.iVal);
    case VT_I4:
        return std::to_string(v.lVal);
    case VT_BOOL:
        return v.boolVal ? "True" : "False";
    case VT_DATE:
        return formatDate(v.date);
    case VT_EMPTY:
        return {};
    default:
        // VT_R8 lands here; 15 significant digits print 0.1 as "0.1" and 1e20 as "1e+20".
        std::snprintf(buffer, sizeof buffer, "%.15g", v.dblVal);
        return buffer;
    }
}

template <typename Int> HRESULT toInteger(double value, Int &out)
{
    const double rounded = std::nearbyint(value); // the default rounding: half to even
    // The negated comparison also sends NaN to DISP_E_OVERFLOW. For VT_I2, 32767.4 rounds to 32767
    // and fits while 32767.6 rounds to 32768 and overflows; 2.5 becomes 2 and 3.5 becomes 4.
    if (!(rounded >= std::numeric_limits<Int>::min() && rounded <= std::numeric_limits<Int>::max()))
        return DISP_E_OVERFLOW;
    out = static_cast<Int>(rounded);
    return S_OK;
}

HRESULT convert(VARIANT &dst, const VARIANT &src, VARTYPE vt)
{
    // dst gets its type only at the end, so on any failure it stays VT_EMPTY and clearing it frees
    // nothing.
    dst.vt = VT_EMPTY;
    if (vt == src.vt || vt == VT_EMPTY)
        return vt == VT_EMPTY ? S_OK : VariantCopy(&dst, &src);
    // References, null and error codes convert to no other type.
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN || src.vt == VT_NULL || src.vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    double number = 0;
    if (src.vt == VT_BSTR) {
        if (vt == VT_BSTR)
            return VariantCopy(&dst, &src);
        const std::string text = toUtf8(wideView(src.bstrVal));
        // A date target tries the date form first and then a plain number read as a day count;
        // every other target takes only a number, so the text "True" is a mismatch even for
        // VT_BOOL.
        if (!(vt == VT_DATE ? parseDate(text, number) || parseNumber(text, number)
                            : parseNumber(text, number)))
            return DISP_E_TYPEMISMATCH;
    } else if (numeric(src.vt)) {
        number = numberOf(src);
    } else {
        return DISP_E_BADVARTYPE;
    }
    switch (vt) {
    case VT_I2:
        if (HRESULT hr = toInteger(number, dst.iVal); FAILED(hr))
            return hr;
        break;
    case VT_I4:
        if (HRESULT hr = toInteger(number, dst.lVal); FAILED(hr))
            return hr;
        break;
    case VT_R8:
        dst.dblVal = number;
        break;
    case VT_DATE:
        dst.date = number;
        break;
    case VT_BOOL:
        dst.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_BSTR: {
        // Text is made from the source, not from number: an integer prints without a fraction, a
        // boolean as "True" or "False", a date through formatDate.
        dst.bstrVal = SysAllocString(toUtf16(formatNumber(src)));
        if (!dst.bstrVal)
            return E_OUTOFMEMORY;
        break;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
    dst.vt = vt;
    return S_OK;
}

} // namespace

void VariantInit(VARIANT *v) noexcept
{
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->dblVal = 0;
}

HRESULT VariantClear(VARIANT *v) noexcept
{
    if (!v)
        return E_POINTER;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal)
        v->punkVal->Release();
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT *dst, const VARIANT *src) noexcept
{
    if (!dst || !src)
        return E_POINTER;
    if (dst == src)
        return S_OK;
    // The copy is built before dst is touched, so a failed allocation leaves dst as it was; the
    // AddRef comes before dst is cleared so a dst holding the same reference never drops its last
    // count in between.
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
        src->punkVal->AddRef();
    }
    VariantClear(dst);
    *dst = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT *dst, const VARIANT *src, WORD, VARTYPE vt) noexcept
{
    if (!dst || !src)
        return E_POINTER;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr;
    // convert can throw std::bad_alloc from the strings it builds; this function is noexcept, so
    // that becomes E_OUTOFMEMORY.
    try {
        hr = convert(result, *src, vt);
    } catch (const std::bad_alloc &) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        VariantClear(&result);
        VariantClear(dst);
        return hr;
    }
    VariantClear(dst); // after the conversion: dst may be src
    *dst = result;
    return S_OK;
}

std::string conversionMessage(VARTYPE from, VARTYPE to)
{
    return std::string("Cannot convert a value of type ") + typeName(from) + " to type " + typeName(to);
}

std::string describeResult(HRESULT hr)
{
    struct Known
    {
        HRESULT code;
        const char *text;
    };
    static constexpr Known known[] = {
        {E_NOTIMPL, "not implemented"},
        {E_NOINTERFACE, "interface not supported"},
        {E_POINTER, "invalid pointer"},
        {E_FAIL, "unspecified failure"},
        {E_OUTOFMEMORY, "out of memory"},
        {E_INVALIDARG, "invalid argument"},
        {DISP_E_MEMBERNOTFOUND, "member not found"},
        {DISP_E_TYPEMISMATCH, "type mismatch"},
        {DISP_E_UNKNOWNNAME, "unknown name"},
        {DISP_E_OVERFLOW, "out of present range"},
        {DISP_E_BADPARAMCOUNT, "invalid number of parameters"},
        {REGDB_E_CLASSNOTREG, "class not registered"},
        {CO_E_CLASSSTRING, "invalid class string"},
        {CO_E_DLLNOTFOUND, "server library not found"},
        {CO_E_NOTINITIALIZED, "automation not initialised on this thread"},
    };
    // A linear search; a code not in the table prints as its number, e.g. "automation error
    // 0x80020009".
    for (const Known &k : known) {
        if (k.code == hr)
            return k.text;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "automation error 0x%08X", static_cast<unsigned>(hr));
    return buffer;
}

std::string formatDate(DATE date)
{
    const double day = std::floor(date);
    long y;
    unsigned m, d;
    civilFromDays(static_cast<long>(day) + kDateEpochDays, y, m, d);
    // floor keeps the fraction in [0, 1) for negative dates too: -0.25 gives day -1 (1899-12-29)
    // at 18:00. A fraction rounding to 0 or a full 86400 seconds prints as the date alone.
    const long seconds = std::lround((date - day) * 86400.0);
    char buffer[48];
    if (seconds == 0 || seconds == 86400)
        std::snprintf(buffer, sizeof buffer, "%04ld-%02u-%02u", y, m, d);
    else
        std::snprintf(buffer, sizeof buffer, "%04ld-%02u-%02u %02ld:%02ld:%02ld", y, m, d, seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    return buffer;
}

namespace {

// Sets one union member through a pointer to member after the default constructor has emptied the
// variant.
template <typename T> Variant makeVariant(VARTYPE vt, T VARIANT::*field, T value)
{
    Variant v;
    v->vt = vt;
    v.get()->*field = value;
    return v;
}

} // namespace

Variant Variant::fromShort(SHORT value)
{
    return makeVariant(VT_I2, &VARIANT::iVal, value);
}

Variant Variant::fromLong(LONG value)
{
    return makeVariant(VT_I4, &VARIANT::lVal, value);
}

Variant Variant::fromDouble(double value)
{
    return makeVariant(VT_R8, &VARIANT::dblVal, value);
}

Variant Variant::fromDate(DATE value)
{
    return makeVariant(VT_DATE, &VARIANT::date, value);
}

Variant Variant::fromText(std::u16string_view text)
{
    Variant v;
    v.m_v.bstrVal = SysAllocString(text);
    if (!v.m_v.bstrVal)
        throw std::bad_alloc();
    // vt is set only after the allocation succeeded, so a thrown bad_alloc leaves v empty and its
    // destructor frees nothing.
    v.m_v.vt = VT_BSTR;
    return v;
}

Variant Variant::fromUtf8(const std::string &text)
{
    return fromText(toUtf16(text));
}

} // namespace halvex::automation
