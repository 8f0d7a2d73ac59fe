// The Base64 forms against Qt's independent codec, over every length of a group and its remainders.
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Base64.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray randomBytes(int n, std::mt19937 &random)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

std::string_view view(const QByteArray &b)
{
    return {b.constData(), size_t(b.size())};
}

TEST(Base64CrossCheck, EveryLengthAgreesWithQt)
{
    std::mt19937 random(11);
    for (int n = 0; n < 200; ++n) {
        SCOPED_TRACE(n);
        const QByteArray bytes = randomBytes(n, random);
        const QByteArray unpadded =
            bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
        EXPECT_EQ(OSBase64Encode(bytes), unpadded);
        EXPECT_EQ(OSBase64Decode(unpadded), bytes);
        // A cut text decodes as far as its characters carry whole bytes, as Qt's decoder does.
        for (int cut = 1; cut <= 3 && cut <= unpadded.size(); ++cut)
            EXPECT_EQ(OSBase64Decode(unpadded.left(unpadded.size() - cut)),
                      QByteArray::fromBase64(unpadded.left(unpadded.size() - cut)));

        const QByteArray padded = bytes.toBase64();
        EXPECT_EQ(QByteArray::fromStdString(halvex::platform::base64Encode(view(bytes))), padded);
        std::string back;
        ASSERT_TRUE(halvex::platform::base64DecodeStrict(view(padded), &back));
        EXPECT_EQ(QByteArray::fromStdString(back), bytes);

        QByteArray mime;
        for (int at = 0; at < padded.size(); at += 76)
            mime += (at ? "\r\n" : "") + padded.mid(at, 76);
        EXPECT_EQ(QByteArray::fromStdString(halvex::platform::base64EncodeMime(view(bytes))), mime);
    }
}

} // namespace
