#include "framework/core/unit/system/unitGbk.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(UnitGbk, QtDoorConvertsBothWays)
{
    const QString text = QStringLiteral("纳税人识别号 ABC");
    const QByteArray gbk = GbkEncode(text);
    EXPECT_EQ(gbk, QByteArray("\xC4\xC9\xCB\xB0\xC8\xCB\xCA\xB6\xB1\xF0\xBA\xC5 ABC"));
    EXPECT_EQ(GbkDecode(gbk), text);

    EXPECT_EQ(GbkEncode(QStringLiteral("税\U0001F600")), QByteArray("\xCB\xB0?"));

    QString out;
    EXPECT_TRUE(GbkDecodeStrict(gbk, &out));
    EXPECT_EQ(out, text);
    // The UTF-8 of one hanzi is three bytes: the last is a lead byte without its trail.
    EXPECT_FALSE(GbkDecodeStrict(QByteArray("\xE4\xB8\xAD"), &out));
    EXPECT_FALSE(out.isEmpty());
}
