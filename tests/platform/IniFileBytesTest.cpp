#include "platform/IniFile.h"

#include <gtest/gtest.h>

using halvex::platform::IniFile;

TEST(IniFileBytes, UnwrittenGbkLinesKeepTheirBytesEvenWhenBroken)
{
    // A lone lead byte (C8) before the line end, and a byte pair outside GBK (FF FF): no decoder
    // reads them, and writing them as "?" would change lines the program never touched.
    const std::string text = "; \xd5\xc5\xc8\r\n[A]\r\nName=\xd5\xc5\xff\xff\r\nOld=1\r\n";
    IniFile ini;
    ini.loadFromBytes(text);
    ASSERT_EQ(ini.encoding(), IniFile::Encoding::Gbk);
    EXPECT_EQ(ini.toBytes(), text);

    ini.writeString("A", "Old", "2");
    ini.writeString("A", "New", "\xe5\xbc\xa0"); // UTF-8 in memory, GBK on disk
    EXPECT_EQ(ini.toBytes(), "; \xd5\xc5\xc8\r\n[A]\r\nName=\xd5\xc5\xff\xff\r\nOld=2\r\nNew=\xd5\xc5\r\n");
}
