/*
 * Checks the platform layer's number and date text functions against the C library's printf and
 * strtod and against fixed expected texts, including the class library's error messages.
 * SettingsGuard saves and restores the process-wide FormatSettings around tests that change them.
 * PrintfExponentForm reshapes printf output into Format's exponent layout, and HardValues feeds
 * the same seeded values to both the printf comparison and the rounding test. Every random sweep
 * uses a fixed seed, so each failing value appears again on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/base/numfmt.h"

using namespace plat;

namespace {

// Restores the process-wide settings after a test changes them.
class SettingsGuard {
public:
    // Copies the whole FormatSettings, and the destructor assigns it back, so a changed
    // ShortDateFormat or DateSeparator is undone even when an ASSERT leaves the test early.
    SettingsGuard() : saved_(Settings()) {}
    ~SettingsGuard() { Settings() = saved_; }

private:
    FormatSettings saved_;
};

// printf's "%.*E" with `precision` significant digits in the form Format's "%.*e" writes:
// an exponent of at least three digits and no sign on zero.
std::string PrintfExponentForm(double value, int precision) {
    char buffer[128];
    // Using precision - 1 decimals gives precision significant digits: precision 3 with 1234.5
    // gives "1.23E+03". Zero is passed as +0.0, so -0.0 prints with no minus sign.
    std::snprintf(buffer, sizeof buffer, "%.*E", precision - 1, value == 0 ? 0.0 : value);
    std::string text = buffer;
    // Keeps the mantissa, the 'E' and the exponent's sign, then left-pads the exponent digits to
    // three: "1.23E+03" becomes "1.23E+003".
    const size_t e = text.find('E');
    std::string digits = text.substr(e + 2);
    while (digits.size() < 3) digits.insert(0, "0");
    return text.substr(0, e + 2) + digits;
}

// Values whose digits are hard to get right: halves at every place, carries into a new
// digit, the ends of the range, and a seeded sweep of bit patterns and of cent amounts.
std::vector<double> HardValues() {
    std::vector<double> values = {0.0,     -0.0,    0.5,     1.5,      2.5,       0.125,    0.375,
                                  1.005,   2.675,   1.0005,  0.00005,  -0.00005,  0.00015,  9.99995,
                                  99999.5, 0.95,    -2.5,    1e15,     1e-5,      123.456,  0.1 + 0.2,
                                  1.0 / 3, 5e-324,  2.2250738585072014e-308,   1.7976931348623157e308,
                                  999999999999999.5,  0.9999999999999999,  4503599627370496.5,
                                  12345.678949999999, -12345.67895,  9.9999999999999995,
                                  1e23,    0.1,     8.5e-309, 999999999999999.9, 0.30000000000000004};
    // The same seed yields the same 20000 rounds on every run.
    std::mt19937_64 random(20240521);
    for (int i = 0; i < 20000; ++i) {
        // Random bits reinterpreted as a double reach every exponent, subnormals included; NaNs
        // and infinities are dropped.
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        // random() % 2000000001 lies in 0..2000000000, so cents is a whole number in [-1e9, 1e9]
        // and cents / 100 is an amount up to ten million with two decimals.
        const double cents = static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000);
        values.push_back(cents / 100);
        // For example, cents 123 gives 123.5 / 10000 = 0.01235, with a 5 at the fifth decimal
        // place.
        values.push_back((cents + 0.5) / 10000);  // a half at the fifth place
    }
    return values;
}

}  // namespace

// Precision comes from the first argument of "%.*e". Up to 17 digits are tried, and hexfloat shows
// the exact failing value.
TEST(FloatDigits, TheSameAsPrintfForEveryPrecision) {
    for (double v : HardValues())
        for (int precision = 1; precision <= 17; ++precision)
            ASSERT_EQ(Format("%.*e", {int64_t{precision}, v}), PrintfExponentForm(v, precision))
                << std::hexfloat << v << " precision " << precision;
}

// The oracle is FormatFloat's text read back: decimals 2 uses pattern "0.00". When the text does
// not read back as a float, RoundToDecimals must throw EConvertError instead of returning a value.
// memcmp compares bits, so +0.0 against -0.0 fails.
TEST(RoundToDecimals, EqualsTheFormattedTextReadBack) {
    for (double v : HardValues()) {
        for (int decimals : {0, 2, 4, 6}) {
            const AnsiString pattern = decimals ? "0." + std::string(decimals, '0') : "0";
            const AnsiString text = FormatFloat(pattern, v);
            double want = 0;
            if (!TryStrToFloat(text, want)) {
                EXPECT_THROW(RoundToDecimals(v, decimals), EConvertError) << std::hexfloat << v;
                continue;
            }
            const double got = RoundToDecimals(v, decimals);
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << std::hexfloat << v << " decimals " << decimals << ": " << got << " want " << text;
        }
    }
    EXPECT_EQ(RoundToDecimals(2.00005, 4), 2.0001);  // half away from zero on the 15 digits
    EXPECT_EQ(RoundToDecimals(-2.00005, 4), -2.0001);
    EXPECT_FALSE(std::signbit(RoundToDecimals(-0.00004, 4)));  // "0.0000", no minus
    EXPECT_FALSE(std::signbit(RoundToDecimals(-0.0, 4)));
    // Infinity has no finite text, so it throws just as unreadable text does above.
    EXPECT_THROW(RoundToDecimals(INFINITY, 4), EConvertError);
}

// Every text must read to the same bits as strtod, and a text that strtod reads as infinite must
// be refused. Underflow such as "1e-400" is accepted as zero with its sign.
TEST(StrToNumber, FloatsReadAsStrtodReadsThem) {
    std::vector<std::string> texts = {"0", "-0", "+5", " 12.5 ", "1.", ".5", "-.5e3", "1e-400", "-1e-400",
                                      "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
                                      "1.7976931348623158e308", "1.7976931348623157e308", "1e400",
                                      "0.1000000000000000055511151231257827", "9007199254740993",
                                      "123456789012345678901234567890e-10", "00000000000000000000000000001.5"};
    std::mt19937_64 random(99);
    for (int i = 0; i < 20000; ++i) {
        // About a quarter of the random texts get a minus sign.
        std::string t = random() % 4 == 0 ? "-" : "";
        // Up to 21 digits on each side, more than a double holds, so long digit strings must round
        // correctly.
        const int whole = static_cast<int>(random() % 22), fraction = static_cast<int>(random() % 22);
        for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + random() % 10);
        // A point is written when there are fraction digits or no whole digits. With no whole
        // digits, the loop writes at least one fraction digit, so whole 0 and fraction 0 still
        // gives something like ".7", never "" or ".".
        if (fraction > 0 || whole == 0) t += '.';
        for (int k = 0; k < fraction || (whole == 0 && k == 0); ++k) t += static_cast<char>('0' + random() % 10);
        // One text in three gets an exponent in -350..349, which reaches both overflow and
        // underflow.
        if (random() % 3 == 0) t += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const double want = std::strtod(t.c_str(), nullptr);
        double got = 12345;
        const bool read = TryStrToFloat(t, got);
        // A result that is not finite must be refused, and any finite one must be accepted.
        ASSERT_EQ(read, std::isfinite(want)) << t;
        if (read) {
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << ": " << got << " want " << want;
        }
    }
}

// FloatToStr rounds to 15 significant digits and uses plain notation from 1E-4 up to below 1E15,
// outside that an exponent with no plus sign or padding. So 0.1 + 0.2 gives "0.3", and
// 9999999999999999 rounds up to "1E16".
TEST(FloatToStr, GeneralFormatWith15Digits) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},          {1E15, "1E15"},       {1.5E-5, "1.5E-5"},     {100, "100"},
        {-0.5, "-0.5"},        {0, "0"},             {1E14, "100000000000000"}, {0.0001, "0.0001"},
        {1E-5, "1E-5"},        {123.456, "123.456"}, {0.1 + 0.2, "0.3"},     {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"}, {-1234567.25, "-1234567.25"}, {1.23456789012345E20, "1.23456789012345E20"},
        {-2.5E-10, "-2.5E-10"}, {999999999999999.0, "999999999999999"}, {9999999999999999.0, "1E16"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

// Rounding is half away from zero on the decimal text: 1.005 gives "1.01" and -2.5 gives "-3". The
// third section applies when the value rounds to zero under the first, as 0.001 does with "0.00".
// "%" is copied as text with no scaling, "E+" always writes the exponent's sign, and an empty
// pattern falls back to general format.
TEST(FormatFloat, PatternsAndRounding) {
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    } cases[] = {
        {"0.00", 0.125, "0.13"},
        {"0.00", -0.125, "-0.13"},
        {"0.00", 1.005, "1.01"},
        {"0.00", 2.675, "2.68"},
        {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.00", -1234567.891, "-1,234,567.89"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0", 999.5, "1,000"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 0.4, "0"},
        {"0", -0.4, "0"},
        {"0.##", 1, "1"},
        {"0.##", 1.5, "1.5"},
        {"0.0#", 1.256, "1.26"},
        {"#.##", 0.5, ".5"},
        {"000", 7, "007"},
        {"0000", 123456, "123456"},
        {"0.00", 1E20, "100000000000000000000.00"},
        {"'$'0.00", 3.1, "$3.10"},
        {"\"Total: \"0", 42, "Total: 42"},
        {"0.00;(0.00)", -5, "(5.00)"},
        {"0.00;(0.00);'zero'", 0, "zero"},
        {"0.00;;'zero'", 0.001, "zero"},
        {"0.00%", 12.345, "12.35%"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.00E+00", 0.00012345, "1.23E-04"},
        {"0.###E-0", 1234.5, "1.235E3"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.0E+00#,0", 1234.5, "1.2E+03"},
        {"", 1.5, "1.5"},
    };
    // Rounds after the first meet patterns kept parsed and patterns pushed out by later ones.
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value << " round " << round;
}

// StrToInt takes surrounding spaces and "$" hex. Its 32-bit range ends at 2147483647, so
// "2147483648" is refused like bad digits.
TEST(StrToNumber, ParsesAndReportsTheClassLibraryMessages) {
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt(" -17 "), -17);
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt("2147483647"), INT32_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_DOUBLE_EQ(StrToFloat("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(" -2.5E3 "), -2500);
    EXPECT_DOUBLE_EQ(StrToFloat(".5"), 0.5);
    EXPECT_DOUBLE_EQ(StrToFloat("5."), 5);

    // Each message quotes the input exactly, so the empty text gives "'' is not a valid integer
    // value".
    for (const char* bad : {"", "abc", "12a", "2147483648", "1 2", "-", "$"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
    // A comma decimal, a bare "." or "1e", and the overflowing "1e999" are all refused with one
    // message.
    for (const char* bad : {"", "1,5", "abc", "1e", "1.2.3", ".", "1e999"}) {
        try {
            StrToFloat(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid floating point value");
        }
    }
}

// %x and %u show a negative value as 32 bits: -1 gives FFFFFFFF and 4294967295. A precision on %d
// is a minimum digit count that does not count the sign ("-005"). %f defaults to two decimals, %e
// to 15 digits with a three-digit exponent, "%1:s" picks an argument by index, and "%*d" takes its
// width from the next argument.
TEST(Format, Conversions) {
    struct Case {
        const char* pattern;
        std::vector<FormatArg> args;
        const char* text;
    } cases[] = {
        {"%d", {int64_t{42}}, "42"},
        {"%.2d", {int64_t{5}}, "05"},
        {"%.3d", {int64_t{-5}}, "-005"},
        {"%5d|%-5d|", {int64_t{12}, int64_t{34}}, "   12|34   |"},
        {"%x", {int64_t{0xAA62}}, "AA62"},
        {"%x", {int64_t{-1}}, "FFFFFFFF"},
        {"%u", {int64_t{-1}}, "4294967295"},
        {"%s-%d/%d", {AnsiString("A"), int64_t{1}, int64_t{3}}, "A-1/3"},
        {"%.2s", {AnsiString("abcdef")}, "ab"},
        {"%5s", {AnsiString("ab")}, "   ab"},
        {"%f", {1.005}, "1.01"},
        {"%.3f", {-2.0}, "-2.000"},
        {"%.0f", {0.5}, "1"},
        {"%n", {1234567.5}, "1,234,567.50"},
        {"%m", {-1234.5}, "\xA3\xA4-1,234.50"},
        {"%g", {0.1}, "0.1"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%.3e", {-0.00123}, "-1.23E-003"},
        {"%1:s %0:s", {AnsiString("a"), AnsiString("b")}, "b a"},
        {"%*d", {int64_t{4}, int64_t{7}}, "   7"},
        {"100%%", {}, "100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.text) << c.pattern;

    // A wrong argument type, a missing argument and an unknown conversion all throw EConvertError.
    EXPECT_THROW(Format("%d", {1.5}), EConvertError);
    EXPECT_THROW(Format("%s", {int64_t{1}}), EConvertError);
    EXPECT_THROW(Format("%f", {int64_t{1}}), EConvertError);
    EXPECT_THROW(Format("%d %d", {int64_t{1}}), EConvertError);
    EXPECT_THROW(Format("%q", {int64_t{1}}), EConvertError);
    try {
        Format("%d", {AnsiString("x")});
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
    }
}

// Day serials count from 1899-12-30 as 0, so 1900-01-01 is 2. The fraction is the time of day:
// 45351.75 is 18:00 on 2024-02-29, and -1 is 1899-12-29.
TEST(Dates, EncodeDecodeAndSerials) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_EQ(EncodeDate(2024, 2, 29), 45351);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2023, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    int y, m, d;
    DecodeDate(45351.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
    DecodeDate(-1, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    int h, n, s, ms;
    DecodeTime(EncodeTime(13, 5, 59, 250), h, n, s, ms);
    // Packing the fields into one number compares all four at once: 13:05:59.250 gives 130559250.
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 130559250);
    EXPECT_EQ(Date(), std::trunc(Now()));
}

// "/" in a pattern prints the current date separator, '-' here, so "yy/m/d" gives "24-3-5". "mm"
// right after an hour means minutes. "am/pm" and "a/p" switch to a 12-hour clock. "ddddd" and "c"
// give the short date and the date with the long time, and both quote styles enclose literal text.
TEST(Dates, FormatDateTimePatterns) {
    SettingsGuard guard;
    const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"yyyy-mm-dd", "2024-03-05"},
        {"yy/m/d", "24-3-5"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"h:mm", "14:07"},
        {"hh:mm am/pm", "02:07 pm"},
        {"h a/p", "2 p"},
        {"mmm mmmm ddd dddd", "Mar March Tue Tuesday"},
        {"ddddd", "2024-03-05"},
        {"c", "2024-03-05 14:07:09"},
        {"t|tt", "14:07|14:07:09"},
        {"yyyy\"年\"m'月'", "2024年3月"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.text) << c.pattern;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(DateTimeToStr(t), "2024-03-05 14:07:09");
    EXPECT_EQ(TimeToStr(t), "14:07:09");

    // "/" now prints as '.', so 5 March 2024 gives "05.03.2024".
    Settings().ShortDateFormat = "dd/mm/yyyy";
    Settings().DateSeparator = '.';
    EXPECT_EQ(DateToStr(t), "05.03.2024");
}

// Fields are read in ShortDateFormat's order, year first by default. Surrounding spaces are
// trimmed, "PM" adds twelve hours, a two-digit year 99 reads as 1999, and a time-only text has
// date part 0.
TEST(Dates, ParsingFollowsTheShortDateFormat) {
    SettingsGuard guard;
    EXPECT_EQ(StrToDate("2024-03-05"), EncodeDate(2024, 3, 5));
    EXPECT_EQ(StrToDate(" 2024-3-5 "), EncodeDate(2024, 3, 5));
    EXPECT_EQ(StrToTime("14:07"), EncodeTime(14, 7, 0, 0));
    EXPECT_EQ(StrToTime("2:07:09 PM"), EncodeTime(14, 7, 9, 0));
    EXPECT_EQ(StrToDateTime("2024-03-05 14:07:09"), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
    EXPECT_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
    EXPECT_EQ(StrToDate("99-12-31"), EncodeDate(1999, 12, 31));

    // Switched to day first, "05/03/2024" reads as 5 March, not 3 May.
    Settings().ShortDateFormat = "dd/mm/yyyy";
    Settings().DateSeparator = '/';
    EXPECT_EQ(StrToDate("05/03/2024"), EncodeDate(2024, 3, 5));

    // A day past the month's end, hour 25, trailing text and the empty text all throw with the
    // same message.
    for (const char* bad : {"", "2024-02-30", "abc", "2024-03-05 25:00", "2024-03-05x"}) {
        try {
            StrToDateTime(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid date and time");
        }
    }
    EXPECT_THROW(StrToDate("13"), EConvertError);
    EXPECT_THROW(StrToTime("1:60"), EConvertError);
}
