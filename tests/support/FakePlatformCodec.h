#pragma once

// The fake platform server's own payload codec. It is written on OpenSSL (DES through the legacy
// provider, EVP Base64) and zlib, independently of the product's codec, so that a mistake made the
// same way on both sides of a test cannot pass.

#include <string>
#include <string_view>

namespace halvex::test {

struct FakeCodecResult
{
    bool ok = false;
    std::string text;  // the plain bytes when ok
    std::string error; // why decoding failed
};

// Request direction: zlib (level 6), unpadded Base64, DES-ECB closed by the count block, Base64.
std::string fakeEncodeRequest(std::string_view plain, std::string_view key);
// Reverses fakeEncodeRequest; refuses a final block whose count byte is above 7 or whose fill is not zero.
FakeCodecResult fakeDecodeRequest(std::string_view wire, std::string_view key);

// Reply direction: zlib, Base64 (padded or not), DES-ECB over the zero-filled text, Base64.
std::string fakeEncodeReply(std::string_view plain, std::string_view key, bool paddedInnerBase64 = false);
FakeCodecResult fakeDecodeReply(std::string_view wire, std::string_view key);

// Building blocks, also handy for tests that want to damage one layer.
std::string fakeBase64Encode(std::string_view bytes, bool padded = true);
bool fakeBase64Decode(std::string_view text, std::string *bytes); // accepts missing padding
std::string fakeDesEcb(std::string_view blocks, std::string_view key, bool encrypt); // whole 8-byte blocks
std::string fakeZlibCompress(std::string_view bytes);
bool fakeZlibExpand(std::string_view bytes, std::string *out);

// GBK <-> UTF-8 through iconv, for reading the GBK request text and writing GBK replies.
bool fakeGbkToUtf8(std::string_view gbk, std::string *utf8);
std::string fakeUtf8ToGbk(std::string_view utf8);

} // namespace halvex::test
