// Number and date text in the manner of the class library the system was written on:
// Format, 15-digit float text, FormatFloat patterns, conversions with their errors,
// short/long date formats (process-wide and changeable, as the report run relies on).
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/text.h"

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

namespace plat {

// One argument of Format: integers, floats, texts (GBK) and single characters.
using FormatArg = std::variant<int64_t, double, AnsiString>;

// Format(pattern, args): %d %u %x %X %s %f %e %g %n %m %% with index, width, precision
// and the "-" flag ("%.2d", "%5s", "%-8s", "%x"). A mismatch raises EConvertError
// ("Format '%s' invalid or incompatible with argument").
AnsiString Format(const AnsiString& pattern, const std::vector<FormatArg>& args);

AnsiString IntToStr(int64_t value);
// Shortest text with up to 15 significant digits (general format: "0.1", "1E15", "1E-5").
AnsiString FloatToStr(double value);
// Patterns of 0, #, ".", ",", E+/E-, literal text in quotes and ";"-sections; rounds half
// away from zero ("0.00" of 0.125 gives "0.13").
AnsiString FormatFloat(const AnsiString& pattern, double value);
// The value FormatFloat gives with `decimals` (0..18) places, "0.00..", read back by StrToFloat
// (and its error when that text is no number), without the text.
double RoundToDecimals(double value, int decimals);
// "'%s' is not a valid integer value" on failure; leading/trailing blanks allowed, "$" hex.
int32_t StrToInt(const AnsiString& text);
int64_t StrToInt64(const AnsiString& text);
// "'%s' is not a valid floating point value" on failure; "." decimal point, exponent allowed.
double StrToFloat(const AnsiString& text);
bool TryStrToFloat(const AnsiString& text, double& value);
bool TryStrToInt(const AnsiString& text, int32_t& value);
bool TryStrToInt64(const AnsiString& text, int64_t& value);

// Process-wide date and time settings (defaults "yyyy-mm-dd", "hh:nn:ss", '-', ':').
struct FormatSettings {
    AnsiString ShortDateFormat = "yyyy-mm-dd";
    AnsiString LongDateFormat = "yyyy-mm-dd";
    AnsiString ShortTimeFormat = "hh:nn";
    AnsiString LongTimeFormat = "hh:nn:ss";
    char DateSeparator = '-';
    char TimeSeparator = ':';
    AnsiString TimeAMString = "AM";
    AnsiString TimePMString = "PM";
    AnsiString CurrencyString = "\xA3\xA4";  // full-width yuan sign (GBK)
    int CurrencyDecimals = 2;
};
FormatSettings& Settings();

TDateTime Now();
// Seconds since the Unix epoch as a local date and time.
TDateTime UnixTimeToLocal(long long seconds);
TDateTime Date();
TDateTime EncodeDate(int year, int month, int day);    // EConvertError on an invalid date
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// FormatDateTime patterns: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz
// am/pm, c, ddddd, tt, t, "/" and ":" (the separators), quoted text.
AnsiString FormatDateTime(const AnsiString& pattern, TDateTime value);
AnsiString DateToStr(TDateTime value);       // ShortDateFormat
AnsiString TimeToStr(TDateTime value);       // LongTimeFormat
AnsiString DateTimeToStr(TDateTime value);   // date, and the time when it is not midnight
// Parses under ShortDateFormat's order of y/m/d and the separators; EConvertError
// ("'%s' is not a valid date and time", "... valid date", "... valid time") on failure.
// Two-digit years fall within 50 years of the current year.
TDateTime StrToDateTime(const AnsiString& text);
TDateTime StrToDate(const AnsiString& text);
TDateTime StrToTime(const AnsiString& text);
bool TryStrToDateTime(const AnsiString& text, TDateTime& value);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool IsLeapYear(int year);

}  // namespace plat
