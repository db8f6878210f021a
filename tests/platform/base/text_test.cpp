#include <gtest/gtest.h>

#include "platform/base/checked.h"
#include "platform/base/stream.h"
#include "platform/base/text.h"

TEST(GbkText, RoundTripsChineseAndKeepsAscii) {
    AnsiString han = G("汉");
    ASSERT_EQ(han.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(han[0]), 0xBA);
    EXPECT_EQ(static_cast<unsigned char>(han[1]), 0xBA);
    EXPECT_EQ(plat::FromGbk(G("Velora系统提示！")), "Velora系统提示！");
    EXPECT_EQ(G("abc"), "abc");
}

TEST(GbkText, UpperCaseLeavesTrailBytesAlone) {
    // 0xB0 0x61 is one character whose trail byte is an ASCII 'a'.
    AnsiString mixed = std::string("a\xB0\x61z");
    EXPECT_EQ(plat::UpperAscii(mixed), std::string("A\xB0\x61Z"));
}

TEST(CheckedArithmetic, TrapsOverflow) {
    EXPECT_THROW(plat::CheckedAdd(INT32_MAX, 1), EIntOverflow);
    EXPECT_THROW(plat::CheckedDiv(INT32_MIN, -1), EIntOverflow);
    EXPECT_THROW(plat::CheckedMul(65536, 65536), EIntOverflow);
    EXPECT_EQ(plat::CheckedDiv(-7, 2), -3);
    try {
        plat::CheckedNeg(INT32_MIN);
        FAIL();
    } catch (const EIntOverflow& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
}

TEST(MemoryStream, ShortReadRaises) {
    TMemoryStream s;
    int32_t v = 7;
    s.WriteBuffer(&v, 4);
    s.SetPosition(1);
    int32_t out = 0;
    EXPECT_THROW(s.ReadBuffer(&out, 4), EReadError);
    s.SetPosition(0);
    s.ReadBuffer(&out, 4);
    EXPECT_EQ(out, 7);
}
