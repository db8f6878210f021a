#include <gtest/gtest.h>

#include <random>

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

TEST(GbkText, SameTextIgnoresAsciiCaseOutsideDoubleByteCharacters) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"Amount", "aMOUNT", true},
        {"", "", true},
        {"a", "ab", false},
        {G("单价"), G("单价"), true},
        {G("单价"), G("数量"), false},
        {"\xB0\x61", "\xB0\x41", false},  // the trail byte keeps its case
        {"x\xB0", "X\xB0", true},          // a lead byte at the end is a byte of its own
        {"\xB0\x61z", "\xB0\x61Z", true},
        {"\x61\xB0\x61", "\x41\xB0\x41", false},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::SameTextAscii(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Against the upper-cased texts over random mixes of letters and double-byte characters,
    // where one text may read a byte as a trail byte that the other reads as a character.
    std::mt19937 random(7);
    const char bytes[] = {'a', 'A', 'z', 'Z', '0', '\xB0', '\xC1', '\x81', 'b', 'B'};
    for (int i = 0; i < 20000; ++i) {
        std::string a, b;
        const size_t n = random() % 6;
        for (size_t k = 0; k < n; ++k) {
            a += bytes[random() % sizeof bytes];
            b += random() % 2 ? a.back() : bytes[random() % sizeof bytes];
        }
        ASSERT_EQ(plat::SameTextAscii(a, b), plat::UpperAscii(a) == plat::UpperAscii(b)) << a << " / " << b;
    }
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
