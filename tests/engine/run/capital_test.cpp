/*
 * Checks the conversion of numbers to Chinese capital numerals: the CapitalChars table,
 * MoneyToCapital for amounts in 圆, 角 and 分, MoneyDigitAt for single boxes of a money form, and
 * NumberToChinese for plain numerals. Empty boxes show a filler read from the registry value
 * RegUnicode, which FillerScope sets or removes around a test and deletes on leaving. Expected
 * strings are written in UTF-8 and passed through G before they are compared with the results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/run/Capital.h"
#include "platform/base/errors.h"
#include "platform/base/registry.h"

namespace {

// The registry key holding the RegUnicode filler value.
const char* const kKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RegUnicode";

// Sets or removes the box filler for one test and removes it afterwards.
class FillerScope {
public:
    // A null pointer removes the value so the default filler applies; any string, even an empty
    // one, is written.
    explicit FillerScope(const char* utf8) {
        if (utf8) plat::Registry::WriteString(kKey, "RegUnicode", G(utf8));
        else plat::Registry::DeleteValue(kKey, "RegUnicode");
    }
    // The value is deleted on leaving the scope, whatever the test set.
    ~FillerScope() { plat::Registry::DeleteValue(kKey, "RegUnicode"); }
};

}  // namespace

TEST(CapitalChars, TableInOrder) {
    // Expected order of CapitalChars, index 0 to 26: the digits 零 to 玖, then the units, the signs
    // and the marks.
    const char* utf8[27] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖", "拾", "佰", "仟", "万",
                            "亿", "兆", "元", "角", "分", "厘", "点", "负", "整", "※", "￥", "√", "-"};
    // The index is printed on failure, so a shifted table shows where it goes wrong.
    for (int i = 0; i < 27; ++i) EXPECT_EQ(AnsiString(CapitalChars[i]), G(utf8[i])) << i;
}

TEST(MoneyToCapital, Amounts) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1234.56, "壹仟贰佰叁拾肆圆伍角陆分"},
        {10000, "壹万圆整"},
        {1004.05, "壹仟零肆圆零伍分"},
        {100100, "壹拾万零壹佰圆整"},
        {200300.07, "贰拾万零叁佰圆零柒分"},
        {-12.3, "负壹拾贰圆叁角"},
        {123456789.12, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖圆壹角贰分"},
        {1000.5, "壹仟圆伍角"},
        {0, "零元"},
        {0.001, "零元"},
        {-0.001, "零元"},
        {0.01, "壹分"},
        {0.1, "壹角"},
        {1, "壹圆整"},
        {10.5, "壹拾圆伍角"},
        {1010, "壹仟零壹拾圆整"},
        {100000, "壹拾万圆整"},
        {12345678901.23, "壹佰贰拾叁亿肆仟伍佰陆拾柒万捌仟玖佰零壹圆贰角叁分"},
        {0.125, "壹角贰分"},   // hundredths round ties to even
        {0.135, "壹角肆分"},
        {6000, "陆仟圆整"},    // 陆仟 holds the bytes of 角 at an odd offset
        {-6000, "负陆仟圆整"},
        {60.06, "陆拾圆零陆分"},
        {100000000, "壹亿圆整"},
        {100000001, "壹亿零壹圆整"},
        {100010000, "壹亿零壹万圆整"},
        {1000000000000.0, "壹万亿圆整"},
        {1000000000001.5, "壹万亿零壹圆伍角"},
        {-9.99, "负玖圆玖角玖分"},
    };
    // Among the cases, 1004.05 puts one 零 for the skipped tens and hundreds and another for the
    // empty 角. A whole amount ends in 整, and anything that rounds to zero gives 零元 with no sign.
    for (const auto& c : cases) EXPECT_EQ(MoneyToCapital(c.value), G(c.text)) << c.value;
}

TEST(MoneyToCapital, OverflowRaises) {
    // Magnitudes of 1E17 raise EIntOverflow, while 9E16 still converts.
    EXPECT_THROW(MoneyToCapital(1E17), EIntOverflow);
    EXPECT_THROW(MoneyToCapital(-1E17), EIntOverflow);
    EXPECT_NO_THROW(MoneyToCapital(9E16));
}

TEST(MoneyDigitAt, BoxesAndFiller) {
    FillerScope none(nullptr);
    const char* boxes[] = {"肆", "叁", "贰", "壹", "※", "※"};  // 分 角 元 拾 佰 仟 of 12.34
    // Position 0 is 分, 1 角, 2 元, and upward from there. Positions above the amount's top digit
    // show the filler.
    for (int p = 0; p < 6; ++p) EXPECT_EQ(MoneyDigitAt("12.34", p), G(boxes[p])) << p;
    // For a negative amount, the box just above the top digit shows 负, and the boxes above it show
    // the filler.
    EXPECT_EQ(MoneyDigitAt("-12.34", 4), G("负"));
    EXPECT_EQ(MoneyDigitAt("-12.34", 5), G("※"));
    // 0.125 rounds to 0.13 here, while MoneyToCapital gives 壹角贰分 for the same value.
    EXPECT_EQ(MoneyDigitAt("0.125", 0), G("叁"));  // two decimals round half away from zero
    EXPECT_EQ(MoneyDigitAt("0.5", 2), G("零"));
    EXPECT_EQ(MoneyDigitAt("0.5", 3), G("※"));
    // Position 9 is the 仟万 box, the eighth integer digit from the right: 1 in 12345678 and 3 in
    // 1234567890.
    EXPECT_EQ(MoneyDigitAt("12345678", 9), G("壹"));
    EXPECT_EQ(MoneyDigitAt("1234567890", 9), G("叁"));  // digits above 仟万 are never shown
    // Positions outside 0 to 9 give an empty string, not the filler.
    EXPECT_EQ(MoneyDigitAt("12.34", 10), "");
    EXPECT_EQ(MoneyDigitAt("12.34", -1), "");
    // Text that is not a number raises EConvertError.
    EXPECT_THROW(MoneyDigitAt("12a", 0), EConvertError);
}

TEST(MoneyDigitAt, FillerFromTheRegistry) {
    {
        FillerScope star("＊");
        // A filler that is set replaces ※ in empty boxes and is what GetRegUnicode returns.
        EXPECT_EQ(MoneyDigitAt("0.5", 3), G("＊"));
        AnsiString filler;
        GetRegUnicode(filler);
        EXPECT_EQ(filler, G("＊"));
    }
    {
        FillerScope empty("");
        // An empty filler value falls back to ※.
        EXPECT_EQ(MoneyDigitAt("0.5", 3), G("※"));
    }
    // With the key itself deleted, GetRegUnicode clears its argument to empty and creates no key.
    plat::Registry::DeleteKey(kKey);
    AnsiString filler = "x";
    GetRegUnicode(filler);
    EXPECT_EQ(filler, "");
    EXPECT_FALSE(plat::Registry::KeyExists(kKey));  // reading writes nothing

    // A value of the wrong type raises ERegistryException both from GetRegUnicode and through
    // MoneyDigitAt, even for a box that holds a digit.
    plat::Registry::WriteInteger(kKey, "RegUnicode", 5);
    EXPECT_THROW(GetRegUnicode(filler), plat::ERegistryException);
    EXPECT_THROW(MoneyDigitAt("1", 0), plat::ERegistryException);
    plat::Registry::DeleteValue(kKey, "RegUnicode");
}

TEST(NumberToChinese, Numerals) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {123456, "壹拾贰万叁仟肆佰伍拾陆"},
        {3.14, "叁点壹肆"},
        {0.05, "零点零伍"},
        {100000, "壹十万"},
        {102345, "壹十万零贰仟叁佰肆拾伍"},
        {1234567890, "壹拾贰亿叁仟肆佰伍拾陆万柒仟捌佰玖拾"},
        {-3.14, "负叁点壹肆"},
        {0, "零"},
        {1E-13, "零"},
        {10, "壹拾"},
        {100, "壹佰"},
        {1001, "壹仟零壹"},
        {1000000, "壹百万"},
        {120000000, "壹亿贰仟万"},
        {0.5, "零点伍"},
        {7, "柒"},
        {1.12345678901234, "壹点壹贰叁肆伍陆柒捌玖零"},  // ten decimals, cut
        {1.5E-6, "零点零零零零零壹伍"},
        {1E15, "壹零零零零零零零零零零零零零零零"},
    };
    // Units differ between cases: 100000 gives 壹十万 but 10 gives 壹拾. Decimals follow 点 digit by
    // digit, cut at ten, and 1E15 is spelled one capital per digit.
    for (const auto& c : cases) EXPECT_EQ(NumberToChinese(c.value), G(c.text)) << c.value;
}

// A settings file that cannot be written (its folder is a device): boxes and amounts still read,
// with the default filler.
TEST(MoneyDigitAt, ReadsWithASettingsFileThatCannotBeWritten) {
    // VELORA_REGISTRY is saved and restored at the end. Pointing it under /dev/null makes the
    // settings file unwritable, as the failing WriteString confirms.
    const char* previous = std::getenv("VELORA_REGISTRY");
    const std::string saved = previous ? previous : "";
    setenv("VELORA_REGISTRY", "/dev/null/registry.ini", 1);
    EXPECT_THROW(plat::Registry::WriteString("Software\\Velora", "x", "y"), plat::ERegistryException);
    AnsiString filler = "x";
    // Reading still works: the filler comes back empty, and ※ fills the boxes.
    EXPECT_NO_THROW(GetRegUnicode(filler));
    EXPECT_EQ(filler, "");
    EXPECT_EQ(MoneyDigitAt("0.5", 3), G("※"));
    EXPECT_EQ(MoneyDigitAt("12.34", 2), G("贰"));
    EXPECT_EQ(MoneyToCapital(12.5), G("壹拾贰圆伍角"));
    if (previous) setenv("VELORA_REGISTRY", saved.c_str(), 1);
    else unsetenv("VELORA_REGISTRY");
}
