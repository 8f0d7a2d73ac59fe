#pragma once

#include "platform/automation/ComTypes.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Wide text is one heap block: a 32-bit byte length, the UTF-16 code units and a terminating
// zero; the pointer handed out points at the first code unit. The block comes from malloc and
// its layout is fixed here, so wide text made by any copy of this library (the server library
// has its own) is freed by any other.
namespace halvex::automation {

inline BSTR SysAllocStringLen(const OLECHAR *text, UINT length) noexcept
{
    const size_t bytes = size_t(length) * sizeof(OLECHAR);
    auto *block = static_cast<unsigned char *>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto *units = reinterpret_cast<OLECHAR *>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(units, text, bytes);
    else
        std::memset(units, 0, bytes);
    units[length] = 0;
    return units;
}

inline UINT SysStringLen(const OLECHAR *text) noexcept
{
    if (!text)
        return 0;
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<const unsigned char *>(text) - sizeof(uint32_t), sizeof prefix);
    return prefix / sizeof(OLECHAR);
}

inline void SysFreeString(BSTR text) noexcept
{
    if (text)
        std::free(reinterpret_cast<unsigned char *>(text) - sizeof(uint32_t));
}

inline BSTR SysAllocString(std::u16string_view text) noexcept
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// A null wide text is the empty text.
inline std::u16string_view wideView(const OLECHAR *text) noexcept
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// UTF-8 <-> UTF-16; broken sequences and lone surrogates become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// Owns one wide text (frees it when it goes).
class WideText
{
public:
    WideText() = default;
    explicit WideText(std::string_view utf8);
    explicit WideText(BSTR owned) noexcept : m_text(owned) {}
    ~WideText() { SysFreeString(m_text); }
    WideText(const WideText &) = delete;
    WideText &operator=(const WideText &) = delete;

    BSTR get() const noexcept { return m_text; }
    BSTR *out() noexcept
    {
        reset();
        return &m_text;
    }
    BSTR release() noexcept
    {
        BSTR text = m_text;
        m_text = nullptr;
        return text;
    }
    void reset() noexcept
    {
        SysFreeString(m_text);
        m_text = nullptr;
    }
    std::string utf8() const { return toUtf8(wideView(m_text)); }

private:
    BSTR m_text = nullptr;
};

} // namespace halvex::automation
