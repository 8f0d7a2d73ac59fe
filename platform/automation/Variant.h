#pragma once

#include "platform/automation/ComTypes.h"

#include <string>

// Variants: initialising, clearing (wide text freed, references released), copying and the
// conversions between the types automation members use (empty, 16- and 32-bit integers,
// double, date, wide text, boolean, dispatch reference).
namespace halvex::automation {

void VariantInit(VARIANT *v) noexcept;
HRESULT VariantClear(VARIANT *v) noexcept;
HRESULT VariantCopy(VARIANT *dst, const VARIANT *src) noexcept;
// Converts src to type vt into dst (dst may be src). Text reads as a decimal number with '.'
// (blanks around it allowed) or, for a date, as "YYYY-MM-DD[ HH:MM[:SS]]"; numbers round
// half to even into integers. DISP_E_TYPEMISMATCH for text that is no such value,
// DISP_E_OVERFLOW for a number out of the target's range; dst is then left empty.
HRESULT VariantChangeType(VARIANT *dst, const VARIANT *src, WORD flags, VARTYPE vt) noexcept;

// The message of a failed conversion, naming both types.
std::string conversionMessage(VARTYPE from, VARTYPE to);
// A short text for a result code (the known automation codes by name, else the number).
std::string describeResult(HRESULT hr);

// Date text "YYYY-MM-DD" with " HH:MM:SS" when the time of day is not midnight.
std::string formatDate(DATE date);

// Owns one variant (cleared when it goes).
class Variant
{
public:
    Variant() noexcept { VariantInit(&m_v); }
    ~Variant() { VariantClear(&m_v); }
    Variant(Variant &&other) noexcept : m_v(other.m_v) { VariantInit(&other.m_v); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;

    static Variant fromShort(SHORT value);
    static Variant fromLong(LONG value);
    static Variant fromDouble(double value);
    static Variant fromDate(DATE value);
    // Throws std::bad_alloc when the text cannot be allocated.
    static Variant fromText(std::u16string_view text);
    static Variant fromUtf8(const std::string &text);

    VARIANT *get() noexcept { return &m_v; }
    const VARIANT *get() const noexcept { return &m_v; }
    VARIANT *operator->() noexcept { return &m_v; }
    const VARIANT *operator->() const noexcept { return &m_v; }
    // Clears the variant and hands it out to be filled.
    VARIANT *out() noexcept
    {
        VariantClear(&m_v);
        return &m_v;
    }

private:
    VARIANT m_v;
};

} // namespace halvex::automation
