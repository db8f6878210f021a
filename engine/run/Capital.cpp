/*
 * Turns numbers into Chinese capital text in three ways. MoneyToCapital rounds to whole cents and
 * writes a digit and a place letter for each digit. NumberToChinese writes a numeral with place
 * words and a decimal mark. MoneyDigitAt picks one capital digit of an amount for a printed box.
 * The two text builders first make an ASCII code of digits and place letters from kMoneyPlaces or
 * kNumberPlaces, then map each code character to an entry of CapitalChars or a literal. The box
 * filler lives in one registry value that SetRegUnicode writes and GetRegUnicode reads;
 * MoneyDigitAt uses the kFiller entry when that value is empty.
 */
#include "engine/run/Capital.h"

#include <cmath>
#include <string>

#include "engine/support/Utils.h"
#include "platform/base/errors.h"
#include "platform/base/numfmt.h"
#include "platform/base/registry.h"

// Entries 0 to 9 are indexed by digit value in CapitalDigit, the others by the enum below and by
// position (25, 26) in FieldText, so the order must not change.
const char* const CapitalChars[27] = {
    "\xC1\xE3", "\xD2\xBC", "\xB7\xA1", "\xC8\xFE", "\xCB\xC1", "\xCE\xE9", "\xC2\xBD", "\xC6\xE2", "\xB0\xC6",
    "\xBE\xC1", "\xCA\xB0", "\xB0\xDB", "\xC7\xAA", "\xCD\xF2", "\xD2\xDA", "\xD5\xD7", "\xD4\xAA", "\xBD\xC7",
    "\xB7\xD6", "\xC0\xE5", "\xB5\xE3", "\xB8\xBA", "\xD5\xFB", "\xA1\xF9", "\xA3\xA4", "\xA1\xCC", "-",
};

namespace {

// The values are positions in CapitalChars, not numeric values; the digits 1 to 9 sit between
// kZero and kTen.
enum : int { kZero = 0, kTen = 10, kHundred = 11, kThousand = 12, kTenThousand = 13, kHundredMillion = 14,
             kYuan = 16, kJiao = 17, kFen = 18, kPoint = 20, kMinus = 21, kWhole = 22, kFiller = 23 };

const char* const kRegKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RegUnicode";

// True when the GBK text holds the character ch (compared character by character).
bool ContainsChar(const AnsiString& text, const AnsiString& ch) {
    // Steps by the byte length CharLenAt gives, so the trailing byte of one double-byte character
    // and the lead byte of the next are never taken as a match for ch.
    for (size_t i = 0; i < text.size(); i += plat::CharLenAt(text, i))
        if (text.compare(i, plat::CharLenAt(text, i), ch) == 0) return true;
    return false;
}

// Precondition: digit is '0' to '9'; any other char indexes outside the digit entries.
AnsiString CapitalDigit(char digit) { return CapitalChars[digit - '0']; }

// Place letters of an amount in hundredths by distance from the last digit: 分 角 圆, then
// 拾 佰 仟 万 拾 佰 仟 亿 拾 佰 仟, continued by 万 拾 佰 仟 亿 for the largest amounts.
const char kMoneyPlaces[] = "FJYSBQWSBQZSBQWSBQZ";

// Maps one letter of kMoneyPlaces to its text; 'Y' is a literal rather than a table entry, and any
// other letter gives an empty text.
AnsiString MoneyLetter(char letter) {
    switch (letter) {
        case 'F': return CapitalChars[kFen];
        case 'J': return CapitalChars[kJiao];
        case 'Y': return G("圆");
        case 'S': return CapitalChars[kTen];
        case 'B': return CapitalChars[kHundred];
        case 'Q': return CapitalChars[kThousand];
        case 'W': return CapitalChars[kTenThousand];
        case 'Z': return CapitalChars[kHundredMillion];
        default: return {};
    }
}

// Place letters of Chinese numerals by distance from the last digit (k = 0 has none).
const char kNumberPlaces[] = " SBQWYUIOPGHJ";

// 'D' is the decimal mark NumberToChinese adds; the letters Y, U, I, P, G, H and J name compound
// places, which NumberToChinese may shorten to a single place letter.
AnsiString NumberLetter(char letter) {
    switch (letter) {
        case 'D': return CapitalChars[kPoint];
        case 'S': return CapitalChars[kTen];
        case 'B': return CapitalChars[kHundred];
        case 'Q': return CapitalChars[kThousand];
        case 'W': return CapitalChars[kTenThousand];
        case 'Y': return G("十万");
        case 'U': return G("百万");
        case 'I': return G("仟万");
        case 'O': return CapitalChars[kHundredMillion];
        case 'P': return G("十亿");
        case 'G': return G("百亿");
        case 'H': return G("仟亿");
        case 'J': return G("万亿");
        default: return {};
    }
}

// Digit coding of an integer text (see NumberToChinese).
std::string CodeInteger(const std::string& digits) {
    std::string code;
    const size_t n = digits.size();
    // kNumberPlaces holds 13 letters plus its terminator, so texts of 14 or more digits go back
    // unchanged and each digit is later written alone.
    if (n >= sizeof kNumberPlaces) {
        // beyond 万亿 the digits are read one by one
        return digits;
    }
    // Example "1005": '1' with k = 3 gives "1Q", the two zeros give one '0', and '5' with k = 0
    // gives no letter, so the code is "1Q05".
    for (size_t i = 0; i < n; ++i) {
        const size_t k = n - 1 - i;
        if (digits[i] != '0') {
            code += digits[i];
            if (k > 0) code += kNumberPlaces[k];
        } else if (i == 0 || digits[i - 1] != '0') {
            // A run of zeros writes a single '0', and a leading zero also writes one, so the
            // integer text "0" still yields a digit.
            code += '0';
        }
    }
    // Drops a zero left by trailing zeros: "1000" codes as "1Q0" and becomes "1Q". A lone "0" is
    // kept.
    if (code.size() > 1 && code.back() == '0') code.pop_back();
    return code;
}

// Plain decimal text of a general-format number ("1.5E-6" -> "0.0000015").
std::string ExpandExponent(const std::string& text) {
    // Only an upper-case 'E' counts as an exponent; any other text passes unchanged.
    size_t e = text.find('E');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // point is the count of digits before the decimal point, taking the mantissa to have one digit
    // before its point. Example "1.5E-6": digits "15", point -5, giving "0." plus five zeros plus
    // "15". "1.5E3" gives point 4 and "1500".
    long point = 1 + static_cast<long>(exponent);
    if (point <= 0) return "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (point >= static_cast<long>(digits.size())) return digits + std::string(point - digits.size(), '0');
    return digits.substr(0, point) + "." + digits.substr(point);
}

}  // namespace

AnsiString MoneyToCapital(double Value) {
    // Values within 1E-12 of zero, negative zero included, give the zero text before any rounding.
    if (std::fabs(Value) <= 1E-12) return G("零元");
    if (std::isnan(Value)) throw EInvalidOp("Invalid floating point operation");
    // Example 1203.05 becomes 120305 cents. An exact half cent goes to the even neighbour, so
    // 0.125 gives 12 cents.
    const double scaled = std::nearbyint(Value * 100.0);  // ties to even
    // The bounds are -2^63 and 2^63, the range of int64_t. The negated test also rejects
    // infinities.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) throw EIntOverflow();
    const int64_t cents = static_cast<int64_t>(scaled);
    // Negating in unsigned arithmetic keeps the magnitude of the most negative int64_t.
    const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    // Amounts below half a cent, such as 0.004, reach this point as zero cents.
    if (magnitude == 0) return G("零元");
    const std::string d = std::to_string(magnitude);
    const size_t n = d.size();

    std::string code;
    // Each digit gets the place letter for its distance from the end. 1203.05 codes as
    // "1Q2B03Y05F", with each zero that follows a non-zero digit leaving a '0'.
    for (size_t i = 0; i < n; ++i) {
        const size_t dist = n - 1 - i;
        const char place = kMoneyPlaces[dist];
        if (d[i] != '0') {
            code += d[i];
            code += place;
            continue;
        }
        // A zero at a Q or J place writes '0' even after another zero. The render pass later drops
        // every '0' that is not followed by a digit.
        if (i > 0 && d[i - 1] != '0') code += '0';
        else if (place == 'Q' || place == 'J') code += '0';
        if (place == 'W') {
            // a 万 group that is zero as a whole writes no 万 (壹亿圆整, not 壹亿万圆整)
            bool groupZero = true;
            // Looks back over this digit and up to three higher ones, the four digits of the group
            // ending at this W place; j <= i stops at the first digit.
            for (size_t j = 0; j < 4 && j <= i; ++j) groupZero = groupZero && d[i - j] == '0';
            if (!groupZero) code += place;
        } else if (place == 'Z' || place == 'Y') {
            // The Z and Y places are written even when their digit is zero, so whole amounts still
            // carry the Y letter.
            code += place;
        }
    }

    AnsiString result;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '0') {
            const char next = i + 1 < code.size() ? code[i + 1] : '\0';
            // With "1Q2B03Y05F" both zeros come before a digit and are written. With 100000000.00,
            // coded "1Z00Y0", every '0' is skipped.
            if (next == '\0' || next == 'W' || next == 'Z' || next == 'Y' || next == '0') continue;
            result += CapitalChars[kZero];
        } else if (c >= '1' && c <= '9') {
            result += CapitalDigit(c);
        } else {
            result += MoneyLetter(c);
        }
    }
    if (result.empty()) return G("零元");
    // The sign goes in front first. kWhole is added only when neither the kFen nor the kJiao text
    // was written, which happens only when the cents are zero.
    if (cents < 0) result = CapitalChars[kMinus] + result;
    if (!ContainsChar(result, CapitalChars[kFen]) && !ContainsChar(result, CapitalChars[kJiao]))
        result += CapitalChars[kWhole];
    return result;
}

AnsiString MoneyDigitAt(const AnsiString& ValueText, int32_t Position) {
    const AnsiString text = plat::FormatFloat("0.00", plat::StrToFloat(ValueText));
    AnsiString reversed;
    // Example "1234.5": text "1234.50", reversed "05.4321", length 7. Position 0 gives '0', 1
    // gives '5', 2 reads index 3 ('4') past the point, 5 reads index 6 ('1'), and 6 gets the
    // filler because 7 <= 7.
    ReverseString(text, reversed);
    const int64_t length = static_cast<int64_t>(text.size());
    AnsiString filler;
    GetRegUnicode(filler);
    if (filler.empty()) filler = CapitalChars[kFiller];

    auto boxAt = [&](size_t index) -> AnsiString {
        const char c = reversed[index];
        // For a negative amount the sign is the last reversed character, so the box just above the
        // highest digit shows kMinus.
        if (c == '-') return CapitalChars[kMinus];
        if (c >= '0' && c <= '9') return CapitalDigit(c);
        return {};
    };
    if (Position == 0 || Position == 1) return boxAt(static_cast<size_t>(Position));
    if (Position >= 2 && Position <= 9) {
        if (length <= Position + 1) return filler;
        return boxAt(static_cast<size_t>(Position) + 1);
    }
    // Positions below 0 or above 9 give an empty text.
    return {};
}

AnsiString NumberToChinese(double Value) {
    // Zero gives the single kZero entry. NaN and infinities raise.
    if (std::fabs(Value) <= 1E-12) return CapitalChars[kZero];
    if (!std::isfinite(Value)) throw EInvalidOp("Invalid floating point operation");
    // The sign is taken from Value and stripped from the text, so only digits, a point and an
    // exponent remain.
    std::string text = plat::FloatToStr(Value);
    const bool negative = Value < 0;
    if (!text.empty() && text[0] == '-') text.erase(0, 1);
    text = ExpandExponent(text);

    std::string code;
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        // The integer part is cut to 30 characters and the fraction to 10 digits. Each fraction
        // digit is written alone after the 'D' mark.
        code = CodeInteger(text.substr(0, std::min<size_t>(dot, 30)));
        code += 'D';
        code += text.substr(dot + 1, 10);
    } else {
        code = CodeInteger(text);
    }

    AnsiString result;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        // Looks two codes ahead, past the next digit. 150000 codes as "1Y5W", and the 'Y' before
        // "5W" is written as 'S', so the compound place does not repeat the word of the place
        // after it.
        const char next = i + 2 < code.size() ? code[i + 2] : '\0';
        if (c == 'Y' && next == 'W') c = 'S';
        else if (c == 'U' && next == 'Y') c = 'B';
        else if (c == 'I' && next == 'U') c = 'Q';
        else if (c == 'P' && next == 'O') c = 'S';
        else if (c == 'G' && next == 'P') c = 'B';
        else if (c == 'H' && next == 'G') c = 'Q';
        if (c >= '0' && c <= '9') result += CapitalDigit(c);
        else result += NumberLetter(c);
    }
    if (negative) result = CapitalChars[kMinus] + result;
    return result;
}

// Reading never writes: a missing key or value reads as empty, so a settings file that cannot
// be written still prints every box.
void GetRegUnicode(AnsiString& Filler) {
    // A missing value gives an empty filler, which MoneyDigitAt replaces with the kFiller entry.
    Filler = plat::Registry::ReadString(kRegKey, "RegUnicode").value_or(AnsiString());
}

void SetRegUnicode(const AnsiString& Filler) {
    // The key is created first so the write has a key to go into.
    plat::Registry::CreateKey(kRegKey);
    plat::Registry::WriteString(kRegKey, "RegUnicode", Filler);
}
