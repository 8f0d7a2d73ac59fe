#pragma once

#include <string>
#include <string_view>

// The padded Base64 forms (standard alphabet, "=" padding). The system's own unpadded form
// lives in unitSystem (OSBase64Encode/OSBase64Decode).
namespace halvex::platform {

// Standard Base64 with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);
// The MIME form: as above with CR LF after every 76 characters (none after the last line).
std::string base64EncodeMime(std::string_view bytes);
// Tolerant decoder of the MIME form: characters outside the alphabet (line breaks, blanks,
// "=") are skipped; bits that do not fill a byte at the end are dropped.
std::string base64DecodeMime(std::string_view text);
// Strict decoder: groups of four of the alphabet, "=" only as padding at the end. False for
// anything else (a character outside the alphabet, a broken group).
bool base64DecodeStrict(std::string_view text, std::string *bytes);

} // namespace halvex::platform
