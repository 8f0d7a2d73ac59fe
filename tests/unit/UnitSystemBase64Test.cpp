/*
 * Checks OSBase64Encode and OSBase64Decode: the encoded text never carries "=" padding, and
 * decoding ends at the first character outside the alphabet.
 */
#include "framework/core/unit/system/unitSystem.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(OSBase64, UnpaddedFormTable)
{
    const struct
    {
        QByteArray bytes;
        QByteArray text;
    } cases[] = {
        {"", ""},
        {"a", "YQ"},
        {"ab", "YWI"},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA"},
        {QByteArray("\0\xFF\xFE", 3), "AP/+"},
        {"\xD6\xD0\xCE\xC4", "1tDOxA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(OSBase64Encode(c.bytes), c.text);
        EXPECT_EQ(OSBase64Decode(c.text), c.bytes);
    }
}

TEST(OSBase64, DecodeStopsAtTheFirstForeignCharacter)
{
    EXPECT_EQ(OSBase64Decode("YWI="), "ab");
    EXPECT_EQ(OSBase64Decode("YWJj\r\nZA"), "abc") << "a line break ends the text";
    // The two characters before the space give one byte.
    EXPECT_EQ(OSBase64Decode("YW Jj"), "a");
    EXPECT_EQ(OSBase64Decode("=YWJj"), "");

    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    EXPECT_EQ(OSBase64Decode(OSBase64Encode(all)), all);
    // 256 bytes are 2048 bits; at 6 bits per character that rounds up to 342 characters.
    EXPECT_EQ(OSBase64Encode(all).size(), (256 * 8 + 5) / 6);
}
