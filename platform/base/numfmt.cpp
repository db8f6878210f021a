/*
 * Converts numbers and date-times to and from text. A double becomes a Decimal (a digit string
 * with a decimal exponent) through ToDecimal. RoundDigits or RoundDecimals then rounds it, and
 * FixedText, GeneralText, ExponentFormText or, for FormatFloat patterns, SplitSections, Analyse
 * and ApplySection lay it out. A date-time is a serial day count whose day 0 is 1899-12-30, with
 * the fraction as the time of day; SplitDateTime and the civil-day routines turn it into fields
 * for AppendDateTime, and TryEncodeDate and EncodeTime turn fields back into a serial. Parsing
 * goes through Scanner, ScanDate and ScanTime, which put the position back when a form fails so
 * that another reading can be tried. All of them read the one FormatSettings from Settings(), and
 * Parsed keeps recent patterns per thread; failures show as a false Try* result or an
 * EConvertError.
 */
#include "platform/base/numfmt.h"

#include <charconv>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace plat {
namespace {

// A decimal value: 0.digits × 10^exp, digits without trailing zeros; zero has no digits.
struct Decimal {
    bool negative = false;
    // ASCII digits with the leading digit nonzero; exp counts the digits before the point, so
    // 1234.5 is "12345" with exp 4, and 0.05 is "5" with exp -1.
    std::string digits;
    int exp = 0;
    bool IsZero() const { return digits.empty(); }
};

// Restores the Decimal rule after rounding. When every digit was zero, the exponent is reset too,
// so every zero looks the same and IsZero holds.
void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exp = 0;
}

// The value rounded to `precision` significant digits (1..17).
Decimal ToDecimal(double value, int precision = 15) {
    Decimal d;
    d.negative = std::signbit(value);
    value = std::fabs(value);
    // Zero, including -0.0 whose sign bit was recorded above, comes back with no digits and no
    // sign, so no caller prints "-0".
    if (value == 0) {
        d.negative = false;
        return d;
    }
    // The same digits as printf's "%.*e": exactly rounded, ties to even on the binary value.
    // Any number of no more than `precision` <= 15 digits that reads back as the value gives
    // those digits (less trailing zeros): a normal double lies within 2^-53 of its own size
    // from it, while numbers of 15 digits lie at least 10^-15 of it apart, so it is the nearest
    // number of that many digits. Tried: a whole number of millionths or coarser, then the
    // shortest digits; otherwise the value is rounded directly.
    const bool shortcut = precision <= 15 && std::isnormal(value);
    if (shortcut) {
        static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                             1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // Tries 0 to 6 decimal places. For 1234.5, k=0 rounds to 1234, which does not read back;
        // k=1 gives 12345, and 12345/10 is 1234.5, so the digits are "12345" with exp 5-1=4. The
        // loop stops once the scaled integer reaches 10^precision, because that integer would have
        // more than precision digits.
        for (int k = 0; k <= 6; ++k) {
            const double scaled = std::nearbyint(value * kPowers[k]);
            if (scaled >= kPowers[precision]) break;
            if (scaled / kPowers[k] != value) continue;
            char digits[24];
            // scaled is below 10^15 here, so its decimal form fits the buffer and the uint64_t
            // cast is exact.
            const char* last = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(scaled)).ptr;
            d.digits.assign(digits, static_cast<size_t>(last - digits));
            // The digit count minus the k places taken after the point gives the count before it:
            // 0.1 at k=1 is "1" with exp 1-1=0.
            d.exp = static_cast<int>(last - digits) - k;
            StripTrailingZeros(d);
            return d;
        }
    }
    char buffer[64];
    // First asks for the shortest digits that read back as the value.
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    // Recomputes with exactly precision significant digits when the shortcut does not apply, or
    // when the shortest form holds more than precision characters before the 'e' (one more for the
    // point when precision > 1). For 0.1+0.2 the shortest form, "3.0000000000000004e-01", has 18
    // such characters against 16, so it is redone as "3.00000000000000e-01", which leaves "3" with
    // exp 0.
    if (!shortcut ||
        std::find(static_cast<const char*>(buffer), end, 'e') - buffer > precision + (precision > 1 ? 1 : 0))
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision - 1).ptr;
    const char* p = buffer;
    // Keeps only the mantissa digits: the point is skipped, and the value is no longer negative,
    // so it has no sign.
    for (; p != end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits += *p;
    int exponent = 0;
    // from_chars does not take a leading '+', so that sign is stepped over, while a '-' is left
    // for from_chars to read.
    if (p != end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    // d.ddd×10^X is 0.dddd×10^(X+1), the form Decimal keeps.
    d.exp = exponent + 1;
    StripTrailingZeros(d);
    return d;
}

// Keeps `keep` leading digits, rounding half away from zero on the next digit.
void RoundDigits(Decimal& d, long keep) {
    if (d.IsZero() || keep >= static_cast<long>(d.digits.size())) return;
    // A rounding place two or more positions left of the first digit leaves less than half a unit
    // there, so the value becomes zero: 0.06 rounded to 0 decimals has keep -1.
    if (keep < 0) {
        d.digits.clear();
        StripTrailingZeros(d);
        return;
    }
    // Only the first dropped digit decides, on the decimal digits already produced: 0.125 to two
    // places is "125" with keep 2, and the '5' rounds it up to 0.13.
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        // Carries through 9s. When every kept digit was 9, a '1' goes in front and the exponent
        // rises: 9.96 to one place becomes "100" with exp 2, which is stripped to "1" with exp 2,
        // i.e. 10. With keep 0 the loop does not run, so 0.6 rounded to 0 decimals becomes "1"
        // with exp 1.
        long i = keep - 1;
        for (; i >= 0; --i) {
            if (d.digits[i] == '9') {
                d.digits[i] = '0';
            } else {
                ++d.digits[i];
                break;
            }
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        }
    }
    StripTrailingZeros(d);
}

// Rounds to `decimals` places after the point.
void RoundDecimals(Decimal& d, int decimals) { RoundDigits(d, static_cast<long>(d.exp) + decimals); }

// Integer part of a decimal ("" when below 1).
std::string IntegerDigits(const Decimal& d) {
    // exp <= 0 means the value is below 1, so there is no integer digit.
    if (d.exp <= 0) return {};
    std::string s = d.digits.substr(0, std::min<size_t>(d.digits.size(), d.exp));
    // Fills the places that lie beyond the stored digits with zeros: "12" with exp 4 gives "1200".
    s.append(d.exp - s.size(), '0');
    return s;
}

// Fraction digits of a decimal, exactly `count` of them (already rounded).
std::string FractionDigits(const Decimal& d, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        // Positions before the first stored digit (negative pos) and past the last one are zeros:
        // 0.05 (exp -1) with count 2 reads positions -1 and 0 and gives "05".
        long pos = static_cast<long>(d.exp) + i;
        s += (pos >= 0 && pos < static_cast<long>(d.digits.size())) ? d.digits[pos] : '0';
    }
    return s;
}

std::string GroupThousands(const std::string& digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        out += digits[i];
        size_t left = digits.size() - 1 - i;
        // Puts a comma after each digit whose remaining digit count is a nonzero multiple of
        // three: "1234567" becomes "1,234,567". The comma is fixed and is not taken from Settings.
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out;
}

// Fixed text with exactly `decimals` places; thousands grouping on request.
std::string FixedText(double value, int decimals, bool thousands, bool& negative) {
    // Takes 15 significant digits first and then rounds to the requested places half away from
    // zero, so 2.675 gives "2.68" with two decimals even though its binary value lies just below
    // 2.675.
    Decimal d = ToDecimal(value);
    RoundDecimals(d, decimals);
    // The sign is judged after rounding, so -0.004 with two decimals gives "0.00" and reports
    // negative false.
    negative = d.negative && !d.IsZero();
    std::string whole = IntegerDigits(d);
    if (whole.empty()) whole = "0";
    if (thousands) whole = GroupThousands(whole);
    if (decimals > 0) whole += "." + FractionDigits(d, decimals);
    return whole;
}

std::string ExponentText(int e, int minDigits, bool plusSign) {
    // The digits are padded with zeros to minDigits, and a sign is added: (3, 3, true) gives
    // "+003", and (-5, 0, false) gives "-5".
    std::string digits = std::to_string(std::abs(e));
    if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    if (e < 0) return "-" + digits;
    return (plusSign ? "+" : "") + digits;
}

// General format: fixed when the exponent allows, else scientific; shortest digits.
std::string GeneralText(double value, int precision, int expDigits) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    Decimal d = ToDecimal(value, precision);
    if (d.IsZero()) return "0";
    std::string out = d.negative ? "-" : "";
    // Uses scientific form when there are more integer digits than precision or the value is below
    // 0.0001: with precision 15, 1.5e20 (exp 21) becomes "1.5E20", 0.0001 (exp -3) stays "0.0001",
    // and 0.00001 (exp -4) becomes "1E-5".
    if (d.exp > precision || d.exp < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) out += "." + d.digits.substr(1);
        out += "E" + ExponentText(d.exp - 1, expDigits, false);
        return out;
    }
    std::string whole = IntegerDigits(d);
    out += whole.empty() ? "0" : whole;
    // The digits left after the integer part: 1234.5 has 5-4=1 fraction digit; a whole number such
    // as 1200 has frac <= 0 and shows no point.
    int frac = static_cast<int>(d.digits.size()) - d.exp;
    if (frac > 0) out += "." + FractionDigits(d, frac);
    return out;
}

// Scientific format with `precision` significant digits, all shown ("1.50000E+003").
std::string ExponentFormText(double value, int precision, int expDigits) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // ToDecimal takes at most 17 digits, so a precision of 18 is filled out with a trailing zero
    // by the resize below.
    Decimal d = ToDecimal(value, std::min(precision, 17));
    std::string digits = d.digits;
    digits.resize(precision, '0');
    std::string out = d.negative ? "-" : "";
    out += digits[0];
    if (precision > 1) out += "." + digits.substr(1);
    // Zero has no exponent of its own and is shown as E+000 with three exponent digits; 0 with
    // precision 6 gives "0.00000E+000".
    out += "E" + ExponentText(d.IsZero() ? 0 : d.exp - 1, expDigits, true);
    return out;
}

// ---- FormatFloat ----

std::vector<std::string> SplitSections(const std::string& pattern) {
    // Cuts the pattern at each ';' that is outside quotes. Quoted text stays in its section,
    // quotes included, so later passes can skip it, and an unclosed quote runs to the end.
    // "#,##0.00;(#,##0.00);'zero'" gives three sections.
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : pattern) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// minInt counts from the first '0' to the point: "#,#00" has intPlaces 4 and minInt 2. minFrac is
// the place of the last '0' after the point: "0.0#0#" has fracPlaces 4 and minFrac 3. expDigits is
// the number of '0's after E+ or E-, at most 4.
struct SectionShape {
    int intPlaces = 0;    // digit placeholders before the point
    int minInt = 0;       // from the first '0' before the point
    int fracPlaces = 0;   // placeholders after the point
    int minFrac = 0;      // up to the last '0' after the point
    bool thousands = false;
    bool scientific = false;
    int expDigits = 0;
};

SectionShape Analyse(const std::string& s) {
    SectionShape shape;
    bool point = false;
    int firstZero = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Quoted text is stepped over whole, so placeholder characters inside quotes do not count.
        if (c == '"' || c == '\'') {
            size_t end = s.find(c, i + 1);
            i = end == std::string::npos ? s.size() : end;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            shape.scientific = true;
            i += 2;
            while (i < s.size() && s[i] == '0') {
                ++shape.expDigits;
                ++i;
            }
            --i;
            // placeholders after the exponent no longer count
            for (++i; i < s.size(); ++i) {
                if (s[i] == '"' || s[i] == '\'') {
                    size_t end = s.find(s[i], i + 1);
                    i = end == std::string::npos ? s.size() : end;
                }
            }
        } else if (c == '0' || c == '#') {
            if (point) {
                ++shape.fracPlaces;
                if (c == '0') shape.minFrac = shape.fracPlaces;
            } else {
                if (c == '0' && firstZero < 0) firstZero = shape.intPlaces;
                ++shape.intPlaces;
            }
        } else if (c == '.') {
            point = true;
        } else if (c == ',') {
            shape.thousands = true;
        }
    }
    // minInt is left at 0 when no '0' comes before the point, so such a pattern may print no
    // integer digit.
    if (firstZero >= 0) shape.minInt = shape.intPlaces - firstZero;
    if (shape.expDigits > 4) shape.expDigits = 4;
    return shape;
}

// Writes one section for |value| (already decided to be shown with this section).
std::string ApplySection(const std::string& s, const SectionShape& shape, const Decimal& d, int exponent,
                         bool minus) {
    std::string whole;
    std::string frac;
    // In scientific form the first intPlaces digits are the integer part, filled with zeros when
    // the value has fewer, and the rest is the fraction, cut or filled to fracPlaces. 1500 with
    // "0.00E+00" gives "1" and "50", and exponent 3, i.e. "1.50E+03".
    if (shape.scientific) {
        whole = d.digits.substr(0, std::min<size_t>(d.digits.size(), shape.intPlaces));
        if (!d.IsZero()) whole.append(shape.intPlaces - whole.size(), '0');
        if (static_cast<int>(d.digits.size()) > shape.intPlaces) frac = d.digits.substr(shape.intPlaces);
        frac.resize(shape.fracPlaces, '0');
        // a zero value shows no digits of its own
        size_t firstNonZero = whole.find_first_not_of('0');
        // Leading zeros are dropped, so a zero value shows integer digits only when minInt puts
        // them back below.
        whole = firstNonZero == std::string::npos ? "" : whole.substr(firstNonZero);
    } else {
        whole = IntegerDigits(d);
        frac = FractionDigits(d, shape.fracPlaces);
    }
    while (static_cast<int>(frac.size()) > shape.minFrac && frac.back() == '0') frac.pop_back();
    // 0.5 with "#.##" keeps an empty integer part and prints ".5"; with "0.##" it prints "0.5".
    if (static_cast<int>(whole.size()) < shape.minInt) whole.insert(0, shape.minInt - whole.size(), '0');

    std::string out = minus ? "-" : "";
    const int n = static_cast<int>(whole.size());
    // fromRight counts places leftward from the units digit, with 0 as the units. A comma follows
    // each digit at a nonzero multiple of three, so "1234" prints as "1,234". Places beyond the
    // digits print nothing.
    auto emitDigit = [&](int fromRight) {
        if (fromRight >= 0 && fromRight < n) {
            out += whole[n - 1 - fromRight];
            if (shape.thousands && fromRight > 0 && fromRight % 3 == 0) out += ',';
        }
    };
    int intSeen = 0;
    int fracSeen = 0;
    bool point = false;
    bool wholeDone = false;
    bool afterExponent = false;  // placeholders past the exponent show nothing
    // With no integer placeholders (".00"), all integer digits go at the first point, at the
    // exponent or at the end: 12.5 with ".0" gives "12.5".
    auto emitWholeRest = [&]() {  // no integer placeholders: digits go before the point
        if (!wholeDone && shape.intPlaces == 0)
            for (int r = n - 1; r >= 0; --r) emitDigit(r);
        wholeDone = true;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            size_t end = s.find(c, i + 1);
            if (end == std::string::npos) end = s.size();
            // Quoted text is copied without its quotes.
            out += s.substr(i + 1, end - i - 1);
            i = end;
        } else if ((c == 'E' || c == 'e') && shape.scientific && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            emitWholeRest();
            out += c;
            // The exponent's sign is shown for positive exponents only when the pattern wrote E+;
            // a negative exponent always shows '-'.
            out += ExponentText(exponent, shape.expDigits, s[i + 1] == '+');
            i += 2;
            while (i < s.size() && s[i] == '0') ++i;
            --i;
            afterExponent = true;
        } else if (afterExponent && (c == '0' || c == '#' || c == '.' || c == ',')) {
            // nothing
        } else if (c == '0' || c == '#') {
            if (!point) {
                int fromRight = shape.intPlaces - 1 - intSeen;
                // The first integer placeholder also prints any digits that do not fit: 12345 with
                // "00" prints "123" here and then "4" and "5" for the two placeholders.
                if (intSeen == 0)
                    for (int r = n - 1; r > fromRight; --r) emitDigit(r);
                emitDigit(fromRight);
                ++intSeen;
                if (intSeen == shape.intPlaces) wholeDone = true;
            } else {
                // Fraction placeholders past the trimmed fraction print nothing.
                if (fracSeen < static_cast<int>(frac.size())) out += frac[fracSeen];
                ++fracSeen;
            }
        } else if (c == '.') {
            if (!point) {
                emitWholeRest();
                point = true;
                // The point shows only when fraction digits remain: 3 with "0.##" gives "3".
                if (!frac.empty()) out += '.';
            }
        } else if (c == ',') {
            // grouping is placed with the digits
        } else {
            // Any other character, such as a currency sign or a space, is copied as it is.
            out += c;
        }
    }
    emitWholeRest();
    return out;
}

[[noreturn]] void ConvertError(const char* what, const AnsiString& text) {
    // Gives messages such as "'abc' is not a valid integer value".
    throw EConvertError("'" + text + "' " + what);
}

// ---- dates ----

constexpr double kMsPerDay = 86400000.0;
// Adding this to a serial day gives days since 1970-01-01: serial 25569 becomes 0.
constexpr long long kUnixDayOfSerialZero = -25569;  // 1899-12-30

long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts years from March, so that the leap day is the last day of the year; then whole
    // 400-year eras of 146097 days plus the day within the era give the count, and the final
    // offset makes 1970-01-01 give 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    // The inverse of DaysFromCivil: day 0 gives 1970-01-01, and negative days fall in earlier
    // years.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1..12; TryEncodeDate checks it before calling.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Splits a date-time into whole days (serial) and milliseconds of the day.
void SplitDateTime(TDateTime value, long long& days, long long& ms) {
    // NaN and infinity are read as serial 0.
    if (!std::isfinite(value)) value = 0;
    double whole = std::trunc(value);
    // The time is taken from the absolute fraction, so serials below zero keep a forward time of
    // day: -1.25 gives day -1 and 6 hours.
    ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    days = static_cast<long long>(whole);
    // Rounding to the millisecond can reach a full day: 0.9999999999 gives 86400000 ms, which
    // becomes day 1 and 0 ms, moved away from zero like the day part.
    if (ms >= static_cast<long long>(kMsPerDay)) {
        ms -= static_cast<long long>(kMsPerDay);
        days += value < 0 ? -1 : 1;
    }
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Pad(long long v, int width) {
    std::string s = std::to_string(v);
    // Pad(7, 2) gives "07"; values already wider are kept whole.
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
    return s;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(const std::string& s, size_t pos, const char* word) {
    for (size_t i = 0; word[i]; ++i)
        if (pos + i >= s.size() || Upper(s[pos + i]) != Upper(word[i])) return false;
    return true;
}

void AppendDateTime(std::string& out, const std::string& fmt, TDateTime value, int depth) {
    // Settings formats reached by c, t, ddddd or dddddd are expanded recursively. The depth limit
    // stops a settings format that refers back to itself.
    if (depth > 2) return;
    long long days = 0;
    long long ms = 0;
    SplitDateTime(value, days, ms);
    int year = 0, month = 0, day = 0;
    CivilFromDays(days + kUnixDayOfSerialZero, year, month, day);
    const int hour = static_cast<int>(ms / 3600000);
    const int minute = static_cast<int>(ms / 60000 % 60);
    const int second = static_cast<int>(ms / 1000 % 60);
    const int msec = static_cast<int>(ms % 1000);
    // The "% 7 + 7" keeps the remainder nonnegative for days before 1970.
    const int weekday = static_cast<int>(((days + kUnixDayOfSerialZero) % 7 + 7 + 4) % 7);  // 1970-01-01 Thursday
    const FormatSettings& st = Settings();

    char lastToken = ' ';
    size_t i = 0;
    while (i < fmt.size()) {
        char starter = fmt[i];
        // A lead byte of a double-byte character is copied with the byte after it, so the second
        // byte is never read as a token.
        if (IsLeadByte(static_cast<unsigned char>(starter)) && i + 1 < fmt.size()) {
            out.append(fmt, i, 2);
            i += 2;
            continue;
        }
        char token = Upper(starter);
        if (token >= 'A' && token <= 'Z') {
            // Only letters set lastToken, so "hh:mm" reads mm as minutes, while "mm/dd" and "hh dd
            // mm" read it as the month.
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        size_t run = 1;
        while (i + run < fmt.size() && Upper(fmt[i + run]) == Upper(starter)) ++run;
        switch (token) {
            case 'Y':
                // One or two y's give the year modulo 100 in two digits (5 becomes "05"); longer
                // runs give four digits.
                out += run <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
                i += run;
                break;
            case 'M':
                // m and mm are the month number, mmm is its short name, and four or more m's give
                // the long name.
                if (run <= 2) out += Pad(month, static_cast<int>(run));
                else out += run == 3 ? kShortMonths[month - 1] : kLongMonths[month - 1];
                i += run;
                break;
            case 'D':
                // d and dd are the day of the month, ddd and dddd the day of the week, ddddd the
                // short date format, and six or more d's the long date format.
                if (run <= 2) out += Pad(day, static_cast<int>(run));
                else if (run == 3) out += kShortDays[weekday];
                else if (run == 4) out += kLongDays[weekday];
                else if (run == 5) AppendDateTime(out, st.ShortDateFormat, value, depth + 1);
                else AppendDateTime(out, st.LongDateFormat, value, depth + 1);
                i += run;
                break;
            case 'H': {
                bool twelve = false;
                // The hour is on a twelve-hour clock when an am/pm marker follows before the next
                // h. A run longer than two uses only two letters, so "hhh" prints the hour twice.
                for (size_t j = i + run; j < fmt.size(); ++j) {
                    if (Upper(fmt[j]) == 'H') break;
                    if (StartsWithNoCase(fmt, j, "am/pm") || StartsWithNoCase(fmt, j, "a/p") ||
                        StartsWithNoCase(fmt, j, "ampm")) {
                        twelve = true;
                        break;
                    }
                }
                int h = hour;
                if (twelve) {
                    h %= 12;
                    if (h == 0) h = 12;
                }
                out += Pad(h, run >= 2 ? 2 : 1);
                i += std::min<size_t>(run, 2);
                break;
            }
            case 'N':
                out += Pad(minute, run >= 2 ? 2 : 1);
                i += std::min<size_t>(run, 2);
                break;
            case 'S':
                out += Pad(second, run >= 2 ? 2 : 1);
                i += std::min<size_t>(run, 2);
                break;
            case 'Z':
                // z prints milliseconds unpadded and zzz prints three digits; longer runs start
                // over after three letters.
                out += Pad(msec, run >= 3 ? 3 : 1);
                i += std::min<size_t>(run, 3);
                break;
            case 'T':
                // t gives ShortTimeFormat and tt gives LongTimeFormat.
                AppendDateTime(out, run >= 2 ? st.LongTimeFormat : st.ShortTimeFormat, value, depth + 1);
                i += std::min<size_t>(run, 2);
                break;
            case 'C':
                AppendDateTime(out, st.ShortDateFormat, value, depth + 1);
                // Midnight shows the date alone.
                if (ms != 0) {
                    out += ' ';
                    AppendDateTime(out, st.LongTimeFormat, value, depth + 1);
                }
                i += 1;
                break;
            case 'A': {
                bool pm = hour >= 12;
                // Copies the pattern's own letters in their case: at 15:00 "AM/PM" gives "PM" and
                // "am/pm" gives "pm". "a/p" gives one letter, "ampm" gives the settings' strings,
                // and any other a is literal.
                if (StartsWithNoCase(fmt, i, "am/pm")) {
                    std::string w = fmt.substr(i + (pm ? 3 : 0), 2);
                    out += w;
                    i += 5;
                } else if (StartsWithNoCase(fmt, i, "a/p")) {
                    out += fmt[i + (pm ? 2 : 0)];
                    i += 3;
                } else if (StartsWithNoCase(fmt, i, "ampm")) {
                    out += pm ? st.TimePMString : st.TimeAMString;
                    i += 4;
                } else {
                    out += starter;
                    i += 1;
                }
                break;
            }
            case '/':
                out += st.DateSeparator;
                i += 1;
                break;
            case ':':
                out += st.TimeSeparator;
                i += 1;
                break;
            case '"':
            case '\'': {
                size_t end = fmt.find(starter, i + 1);
                // An unclosed quote copies the rest of the pattern, and i then passes the end,
                // which ends the loop.
                if (end == std::string::npos) end = fmt.size();
                out.append(fmt, i + 1, end - i - 1);
                i = end + 1;
                break;
            }
            default:
                out += starter;
                i += 1;
                break;
        }
    }
}

// ---- date and time parsing ----

struct Scanner {
    // Each read skips spaces and tabs first and moves pos past what it took. Callers save pos and
    // restore it when a longer form fails.
    const std::string& s;
    size_t pos = 0;
    void SkipBlanks() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos >= s.size();
    }
    // Accepts at most nine digits so the value fits an int. A longer run is consumed but rejected,
    // so the caller resets pos.
    bool Number(int& value, int& digits) {
        SkipBlanks();
        digits = 0;
        long long v = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (digits < 9) v = v * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 9) return false;
        value = static_cast<int>(v);
        return true;
    }
    bool Char(char c) {
        SkipBlanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Case-blind. An empty word matches anywhere, and "A" also matches the start of "AM", so
    // callers try longer words first.
    bool Word(const char* w) {
        SkipBlanks();
        if (StartsWithNoCase(s, pos, w)) {
            pos += std::strlen(w);
            return true;
        }
        return false;
    }
};

int CurrentYear() {
    int y = 0, m = 0, d = 0;
    DecodeDate(Now(), y, m, d);
    return y;
}

bool IsDateSeparator(char c) {
    const FormatSettings& st = Settings();
    // With DateSeparator '/' and ShortDateFormat "yyyy-mm-dd", both '/' and '-' join date parts.
    // Blanks and quotes are left out because the scanner skips blanks itself.
    if (c == st.DateSeparator) return true;
    // the literal separators written in the short date format count too
    for (char f : st.ShortDateFormat) {
        char u = Upper(f);
        if (u == 'Y' || u == 'M' || u == 'D' || f == ' ' || f == '\'' || f == '"') continue;
        if (f == c) return true;
    }
    return false;
}

bool ScanDate(Scanner& sc, TDateTime& date) {
    int n[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int count = 0;
    size_t start = sc.pos;
    if (!sc.Number(n[0], digits[0])) {
        sc.pos = start;
        return false;
    }
    count = 1;
    while (count < 3) {
        sc.SkipBlanks();
        if (sc.pos < sc.s.size() && IsDateSeparator(sc.s[sc.pos])) {
            // A separator that is not followed by a number is given back, so the date ends before
            // it.
            size_t keep = sc.pos;
            ++sc.pos;
            if (!sc.Number(n[count], digits[count])) {
                sc.pos = keep;
                break;
            }
            ++count;
        } else {
            break;
        }
    }
    // A single number is not a date: it may still be read as a time.
    if (count < 2) {
        sc.pos = start;
        return false;
    }
    // The first Y, M or D letter of ShortDateFormat sets the order; without one, the month comes
    // first.
    char order = 'M';
    for (char f : Settings().ShortDateFormat) {
        char u = Upper(f);
        if (u == 'Y' || u == 'M' || u == 'D') {
            order = u;
            break;
        }
    }
    int y = 0, m = 0, d = 0, yDigits = 4;
    // Two numbers are a day and a month in the current year. Year-first formats take them as month
    // then day.
    if (count == 2) {
        y = CurrentYear();
        if (order == 'D') {
            d = n[0];
            m = n[1];
        } else {
            m = n[0];
            d = n[1];
        }
    } else if (order == 'Y') {
        y = n[0], yDigits = digits[0], m = n[1], d = n[2];
    } else if (order == 'D') {
        d = n[0], m = n[1], y = n[2], yDigits = digits[2];
    } else {
        m = n[0], d = n[1], y = n[2], yDigits = digits[2];
    }
    // Years of one or two digits fall within the hundred years starting 50 before the current
    // year. If CurrentYear is 2040, base is 1990: 95 becomes 1995, and 45 becomes 1945, which is
    // below base, so it becomes 2045. "0095" has four digits and stays year 95.
    if (yDigits <= 2) {
        int base = CurrentYear() - 50;
        y += base - base % 100;
        if (y < base) y += 100;
    }
    // Dates that do not exist, such as month 2 day 30, fail here and give the position back.
    if (!TryEncodeDate(y, m, d, date)) {
        sc.pos = start;
        return false;
    }
    return true;
}

bool ScanTime(Scanner& sc, TDateTime& time) {
    size_t start = sc.pos;
    int h = 0, m = 0, s = 0, ms = 0, digits = 0;
    const char sep = Settings().TimeSeparator;
    auto fail = [&]() {
        sc.pos = start;
        return false;
    };
    // Accepts h:m, h:m:s or h:m:s.z with the settings' separator or ':', optionally followed by an
    // AM or PM word; a bare hour needs that word.
    if (!sc.Number(h, digits)) return fail();
    bool colon = false;
    if (sc.Char(sep) || sc.Char(':')) {
        colon = true;
        if (!sc.Number(m, digits)) return fail();
        if (sc.Char(sep) || sc.Char(':')) {
            if (!sc.Number(s, digits)) return fail();
            if (sc.Char('.')) {
                if (!sc.Number(ms, digits)) return fail();
            }
        }
    }
    int ampm = 0;
    const FormatSettings& st = Settings();
    // The settings' strings are tried only when nonempty, because an empty word would match at
    // once.
    if (sc.Word("AM") || (!st.TimeAMString.empty() && sc.Word(st.TimeAMString.c_str())) || sc.Word("A")) ampm = 1;
    else if (sc.Word("PM") || (!st.TimePMString.empty() && sc.Word(st.TimePMString.c_str())) || sc.Word("P"))
        ampm = 2;
    if (!colon && ampm == 0) return fail();
    if (ampm) {
        // On the twelve-hour clock, hours 0 and 13 and above are rejected; 12 AM becomes 0, 12 PM
        // stays 12 and 1 PM becomes 13.
        if (h > 12 || h == 0) return fail();
        if (h == 12) h = 0;
        if (ampm == 2) h += 12;
    }
    // Checked here so that EncodeTime, which throws on these, gets only valid fields.
    if (h > 23 || m > 59 || s > 59 || ms > 999) return fail();
    time = EncodeTime(h, m, s, ms);
    return true;
}

}  // namespace

// ---- numbers ----

AnsiString IntToStr(int64_t value) { return std::to_string(value); }

// 15 significant digits in general form with an unpadded exponent: 0.1+0.2 gives "0.3", and 1e20
// gives "1E20".
AnsiString FloatToStr(double value) { return GeneralText(value, 15, 0); }

namespace {

// A pattern split into its sections, each with its shape.
struct ParsedPattern {
    // The pattern text is the key; sections[i] and shapes[i] belong together.
    std::string pattern;
    std::vector<std::string> sections;
    std::vector<SectionShape> shapes;
};

// Reports format the same few patterns over and over: the last ones are kept parsed.
const ParsedPattern& Parsed(const std::string& pattern) {
    constexpr size_t kKept = 8;
    thread_local std::vector<ParsedPattern> kept = [] {
        std::vector<ParsedPattern> v;
        // emplace_back never reallocates, so references already handed out keep pointing at their
        // entries.
        v.reserve(kKept);  // what was handed out stays where it is
        return v;
    }();
    thread_local size_t next = 0;
    // A hit returns the entry in place. The reference stays correct only until a later miss on
    // this thread overwrites that slot, so callers use it within one formatting call.
    for (const ParsedPattern& p : kept)
        if (p.pattern == pattern) return p;
    ParsedPattern parsed{pattern, SplitSections(pattern), {}};
    for (const std::string& section : parsed.sections) parsed.shapes.push_back(Analyse(section));
    // Appends until eight entries are kept, then overwrites slots in turn, oldest first.
    if (kept.size() < kKept) return kept.emplace_back(std::move(parsed));
    ParsedPattern& slot = kept[next];
    next = (next + 1) % kKept;
    return slot = std::move(parsed);
}

}  // namespace

AnsiString FormatFloat(const AnsiString& pattern, double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    const ParsedPattern& parsed = Parsed(pattern);
    const std::vector<std::string>& sections = parsed.sections;
    const bool negative = value < 0;
    size_t index = 0;
    // A negative value uses the second section when it is present and not empty; a zero uses the
    // third.
    if (negative && sections.size() > 1 && !sections[1].empty()) index = 1;
    if (value == 0 && sections.size() > 2 && !sections[2].empty()) index = 2;
    // An empty chosen section, as with an empty pattern, falls back to the general form.
    if (sections[index].empty()) return FloatToStr(value);

    auto render = [&](size_t which, double v, bool& isZero) {
        const std::string& s = sections[which];
        const SectionShape& shape = parsed.shapes[which];
        Decimal d = ToDecimal(std::fabs(v));
        int exponent = 0;
        if (shape.scientific) {
            // A scientific section rounds to as many significant digits as it has placeholders, at
            // least one; a fixed section rounds to its fraction places.
            RoundDigits(d, std::max(1, shape.intPlaces + shape.fracPlaces));
            if (!d.IsZero()) exponent = d.exp - shape.intPlaces;
        } else {
            RoundDecimals(d, shape.fracPlaces);
        }
        isZero = d.IsZero();
        // Only the first section writes a minus sign; a second section shows the sign through its
        // own text, for example "(0.00)".
        bool minus = negative && which == 0 && !isZero;
        return ApplySection(s, shape, d, exponent, minus);
    };
    bool isZero = false;
    std::string out = render(index, value, isZero);
    // A value that rounds to zero in its section is drawn again with the zero section: 0.001 with
    // "0.00;-0.00;'zero'" gives "zero".
    if (isZero && index != 2 && sections.size() > 2 && !sections[2].empty()) out = render(2, 0.0, isZero);
    return out;
}

double RoundToDecimals(double value, int decimals) {
    // Returns the double that reading back FormatFloat's text would give; used when the direct
    // path below cannot be used.
    auto byText = [&] {
        return StrToFloat(FormatFloat(decimals > 0 ? "0." + std::string(decimals, '0') : std::string("0"), value));
    };
    if (!std::isfinite(value)) return byText();
    // Rounds the 15-digit decimal half away from zero: 2.675 is "2675" with exp 1, and two places
    // give "268".
    Decimal d = ToDecimal(std::fabs(value));
    RoundDecimals(d, decimals);
    // A negative value that rounds to zero comes back as +0.0.
    if (d.IsZero()) return 0.0;  // the text shows no minus sign
    // digits × 10^(exp - digit count), read as the decimal text would be
    char buffer[64];
    char* end = std::copy(d.digits.begin(), d.digits.end(), buffer);
    *end++ = 'e';
    // Writes the digits as an integer mantissa with a power of ten, e.g. "268e-2", so one exactly
    // rounded read gives 2.68.
    end = std::to_chars(end, buffer + sizeof buffer, d.exp - static_cast<int>(d.digits.size())).ptr;
    double magnitude = 0;
    const auto [ptr, error] = std::from_chars(buffer, end, magnitude);
    if (error != std::errc() || ptr != end || !std::isfinite(magnitude)) return byText();
    return value < 0 ? -magnitude : magnitude;
}

bool TryStrToInt64(const AnsiString& text, int64_t& value) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t end = n;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    bool neg = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    int base = 10;
    if (i < end && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= end) return false;
    uint64_t v = 0;
    // A negative number may reach one more than INT64_MAX, so "-9223372036854775808" is accepted.
    const uint64_t limit = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    for (; i < end; ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Checks that v*base+digit stays within limit before computing it, so v never wraps.
        if (v > (limit - digit) / base) return false;
        v = v * base + digit;
    }
    // Negating in unsigned arithmetic turns 2^63 into INT64_MIN without overflowing a signed
    // value.
    value = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool TryStrToInt(const AnsiString& text, int32_t& value) {
    int64_t v = 0;
    // Reads as 64 bits first, so out-of-range text fails instead of wrapping.
    if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const AnsiString& text) {
    int32_t v = 0;
    if (!TryStrToInt(text, v)) ConvertError("is not a valid integer value", text);
    return v;
}

int64_t StrToInt64(const AnsiString& text) {
    int64_t v = 0;
    if (!TryStrToInt64(text, v)) ConvertError("is not a valid integer value", text);
    return v;
}

bool TryStrToFloat(const AnsiString& text, double& value) {
    size_t i = 0;
    size_t end = text.size();
    while (i < end && text[i] == ' ') ++i;
    while (end > i && text[end - 1] == ' ') --end;
    const size_t first = i;
    auto digits = [&] {
        const size_t from = i;
        while (i < end && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < end && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != end) return false;
    // from_chars reads as strtod in the "C" locale does (exactly rounded, "." as the point
    // whatever LC_NUMERIC the host set) but takes no '+' and leaves results out of range alone.
    const char* last = text.data() + end;
    double v = 0;
    // A leading '+' passes the checks above, so it is stepped over for from_chars.
    const auto [ptr, error] = std::from_chars(text.data() + first + (text[first] == '+' ? 1 : 0), last, v);
    if (error != std::errc() || ptr != last) {
        // Built once on first use and kept for the life of the process.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // Out-of-range text arrives here: an overflow comes back infinite and is rejected below,
        // while a value too small reads as zero or a subnormal.
        v = strtod_l(text.substr(first, end - first).c_str(), nullptr, cLocale);
    }
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

double StrToFloat(const AnsiString& text) {
    double v = 0;
    if (!TryStrToFloat(text, v)) ConvertError("is not a valid floating point value", text);
    return v;
}

// ---- Format ----

AnsiString Format(const AnsiString& pattern, const std::vector<FormatArg>& args) {
    // Reads specs of the form % [index:] [-] [width] [.precision] type, in which the index, width
    // and precision may be * to take an integer argument. An index moves argIndex, and the specs
    // after it continue from there.
    auto invalid = [&]() -> EConvertError {
        return EConvertError("Format '" + pattern + "' invalid or incompatible with argument");
    };
    std::string out;
    size_t argIndex = 0;
    size_t i = 0;
    const size_t n = pattern.size();
    auto next = [&]() -> const FormatArg& {
        if (argIndex >= args.size()) throw EConvertError("No argument for format '" + pattern + "'");
        return args[argIndex++];
    };
    auto readNumber = [&](int& v) {
        if (i < n && pattern[i] == '*') {
            ++i;
            const FormatArg& a = next();
            if (!std::holds_alternative<int64_t>(a)) throw invalid();
            v = static_cast<int>(std::get<int64_t>(a));
            return true;
        }
        if (i >= n || pattern[i] < '0' || pattern[i] > '9') return false;
        long long x = 0;
        while (i < n && pattern[i] >= '0' && pattern[i] <= '9') {
            x = x * 10 + (pattern[i++] - '0');
            // Numbers over 100000 are rejected, which bounds the padding a width can ask for.
            if (x > 100000) throw invalid();
        }
        v = static_cast<int>(x);
        return true;
    };
    while (i < n) {
        char c = pattern[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = false;
        int width = -1;
        int prec = -1;
        if (i < n && pattern[i] == '-') {
            left = true;
            ++i;
        }
        int number = -1;
        if (readNumber(number)) {
            if (i < n && pattern[i] == ':') {
                ++i;
                // "%1:s" takes argument 1 and leaves argIndex at 2 for the specs that follow.
                argIndex = static_cast<size_t>(number);
                number = -1;
                if (i < n && pattern[i] == '-') {
                    left = true;
                    ++i;
                }
                readNumber(number);
            }
        }
        width = number;
        if (i < n && pattern[i] == '.') {
            ++i;
            // A point without a number means precision 0.
            if (!readNumber(prec)) prec = 0;
        }
        if (i >= n) throw invalid();
        char type = Upper(pattern[i++]);
        const FormatArg& arg = next();
        std::string text;
        switch (type) {
            case 'D':
            case 'U':
            case 'X': {
                if (!std::holds_alternative<int64_t>(arg)) throw invalid();
                int64_t v = std::get<int64_t>(arg);
                bool minus = false;
                std::string digits;
                if (type == 'D') {
                    minus = v < 0;
                    uint64_t mag = minus ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                    digits = std::to_string(mag);
                } else {
                    // u and x show a negative value within 32-bit range as 32 bits: -1 with %x
                    // gives "FFFFFFFF". Smaller values show all 64 bits.
                    uint64_t u = (v < 0 && v >= INT32_MIN) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
                    if (type == 'U') {
                        digits = std::to_string(u);
                    } else {
                        char buf[32];
                        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(u));
                        digits = buf;
                    }
                }
                // For integers, precision is the minimum digit count, with zeros after the minus
                // sign: %.3d of -5 gives "-005".
                if (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, prec - digits.size(), '0');
                text = (minus ? "-" : "") + digits;
                break;
            }
            case 'S': {
                if (!std::holds_alternative<AnsiString>(arg)) throw invalid();
                text = std::get<AnsiString>(arg);
                // For strings, precision cuts the text to that many bytes.
                if (prec >= 0 && static_cast<size_t>(prec) < text.size()) text.resize(prec);
                break;
            }
            case 'F':
            case 'N':
            case 'M':
            case 'E':
            case 'G': {
                if (!std::holds_alternative<double>(arg)) throw invalid();
                double v = std::get<double>(arg);
                if (type == 'E' || type == 'G') {
                    // e and g take precisions 1..18, else 15; g is held to 17 significant digits.
                    int p = (prec < 1 || prec > 18) ? 15 : prec;
                    text = type == 'E' ? ExponentFormText(v, p, 3) : GeneralText(v, std::min(p, 17), 0);
                } else if (!std::isfinite(v)) {
                    text = GeneralText(v, 15, 0);
                } else {
                    // f, n and m default to 2 decimals, with m using CurrencyDecimals; n and m
                    // group thousands, so %n of 1234567.891 gives "1,234,567.89". m puts the
                    // currency string before the minus sign.
                    int decimals = prec < 0 ? (type == 'M' ? Settings().CurrencyDecimals : 2) : std::min(prec, 18);
                    bool minus = false;
                    std::string body = FixedText(v, decimals, type != 'F', minus);
                    if (type == 'M') text = Settings().CurrencyString + (minus ? "-" : "") + body;
                    else text = (minus ? "-" : "") + body;
                }
                break;
            }
            default:
                throw invalid();
        }
        // Width pads with spaces, on the right after '-' and on the left otherwise; longer text is
        // not cut.
        if (width > 0 && static_cast<int>(text.size()) < width) {
            if (left) text.append(width - text.size(), ' ');
            else text.insert(0, width - text.size(), ' ');
        }
        out += text;
    }
    return out;
}

// ---- dates ----

FormatSettings& Settings() {
    // One instance for the process, built on first use; every formatting and parsing routine here
    // reads it.
    static FormatSettings settings;
    return settings;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    // Years 1..9999 only; the month is checked before DaysInMonth reads its table.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // Days since 1970 are shifted to serial days: 1970-01-01 gives 25569, and 1899-12-30 gives 0.
    value = static_cast<double>(DaysFromCivil(year, month, day) - kUnixDayOfSerialZero);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v = 0;
    if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
    return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw EConvertError("Invalid argument to time encode");
    // Returns a fraction of a day: 12:00 gives 0.5.
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    long long days = 0, ms = 0;
    // Uses the same split as formatting, so a time within half a millisecond of midnight moves the
    // date to the next day.
    SplitDateTime(value, days, ms);
    CivilFromDays(days + kUnixDayOfSerialZero, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    long long days = 0, ms = 0;
    SplitDateTime(value, days, ms);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

TDateTime Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_sec can be 60 during a leap second, and EncodeTime rejects 60, so it is held at 59. The
    // milliseconds come from the clock's count, beside the local fields.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms < 0 ? 0 : ms);
}

TDateTime UnixTimeToLocal(long long seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Returns 0 when the time cannot be converted or its year lies outside 1..9999.
    if (!localtime_r(&t, &local)) return 0;
    TDateTime date = 0;
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0;
    return date + EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0);
}

TDateTime Date() {
    using namespace std::chrono;
    std::time_t t = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    // The local date at midnight, with no time part.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

AnsiString FormatDateTime(const AnsiString& pattern, TDateTime value) {
    std::string out;
    // An empty pattern means "c": the short date, plus the long time when the time is not
    // midnight.
    AppendDateTime(out, pattern.empty() ? std::string("c") : pattern, value, 0);
    return out;
}

AnsiString DateToStr(TDateTime value) { return FormatDateTime(Settings().ShortDateFormat, value); }
AnsiString TimeToStr(TDateTime value) { return FormatDateTime(Settings().LongTimeFormat, value); }
AnsiString DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

bool TryStrToDateTime(const AnsiString& text, TDateTime& value) {
    Scanner sc{text};
    TDateTime date = 0, time = 0;
    if (ScanDate(sc, date)) {
        if (sc.AtEnd() || (ScanTime(sc, time) && sc.AtEnd())) {
            // Below serial 0 the time counts away from zero, as in SplitDateTime, so day -1 at
            // 06:00 is -1.25.
            value = date < 0 ? date - time : date + time;
            return true;
        }
    }
    // ScanDate may have succeeded before the time failed, leaving pos after the date, so the text
    // is read again from the start as a time alone.
    sc.pos = 0;
    if (ScanTime(sc, time) && sc.AtEnd()) {
        value = time;
        return true;
    }
    return false;
}

TDateTime StrToDateTime(const AnsiString& text) {
    TDateTime v = 0;
    if (!TryStrToDateTime(text, v)) ConvertError("is not a valid date and time", text);
    return v;
}

TDateTime StrToDate(const AnsiString& text) {
    Scanner sc{text};
    TDateTime v = 0;
    // Anything after the date other than blanks makes the text invalid.
    if (!ScanDate(sc, v) || !sc.AtEnd()) ConvertError("is not a valid date", text);
    return v;
}

TDateTime StrToTime(const AnsiString& text) {
    Scanner sc{text};
    TDateTime v = 0;
    // As with dates, the time must take up the whole text apart from blanks.
    if (!ScanTime(sc, v) || !sc.AtEnd()) ConvertError("is not a valid time", text);
    return v;
}

}  // namespace plat
