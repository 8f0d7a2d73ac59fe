#pragma once

#include <string>
#include <string_view>

// The one converter between the system's 8-bit GBK text (Windows code page 936) and UTF-8.
// Decoding never fails a whole text: a sequence code page 936 rejects (its user-defined
// ranges, FE50 and the like) is read as GB18030, and what that rejects too becomes U+FFFD.
// Encoding writes "?" for every character code page 936 cannot hold, as Windows does.
namespace halvex::platform {

std::string utf8ToGbk(std::string_view utf8);
std::string gbkToUtf8(std::string_view gbk);

// Like gbkToUtf8, but tells whether every byte was valid GBK (code page 936 or a two-byte
// GB18030 sequence): false when a U+FFFD had to stand in. *out always gets the lenient text.
bool gbkToUtf8Strict(std::string_view gbk, std::string *out);

} // namespace halvex::platform
