/*
 * Shared helpers for the module's folders, GBK byte-string tests, splitting, style file names and
 * file information. Loops over text step with plat::CharLenAt, so the trail byte of a double-byte
 * character is never taken for a separator, dot or delimiter. The number readers build on
 * IsNumeric and the platform conversions, and MakeStyleFileName combines LastSeparator, IsNumeric
 * and EndsOnCharBoundary.
 */
#include "engine/support/Utils.h"

#include <algorithm>

#include "platform/base/files.h"
#include "platform/base/numfmt.h"
#include "platform/base/version.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Byte offset of the last path separator ("/" or "\") on a character boundary, or npos.
size_t LastSeparator(const AnsiString& path) {
    // Each separator seen overwrites found, so the last one wins; stepping by character length
    // skips GBK trail bytes that equal '\'.
    size_t found = std::string::npos;
    for (size_t i = 0; i < path.size(); i += plat::CharLenAt(path, i))
        if (path[i] == '/' || path[i] == '\\') found = i;
    return found;
}

}  // namespace

AnsiString GetModulePath() { return plat::ToGbk(plat::ModuleFolder()); }

AnsiString GetDataPath() { return GetModulePath() + "/data"; }

AnsiString FindDataFile(const AnsiString& Folder, const AnsiString& Name) {
    return plat::ToGbk(plat::FindFileIgnoringCase(plat::NativeName(Folder), plat::NativeName(Name)));
}

int32_t MinInt(int32_t A, int32_t B) { return A < B ? A : B; }

bool IsNullText(const AnsiString& Text) {
    // std::all_of is true on an empty range, so "" counts as null text.
    return std::all_of(Text.begin(), Text.end(), [](char c) { return c == '\0'; });
}

int32_t ExtractLeadingInt(const AnsiString& Text) {
    if (IsNullText(Text)) return 0;
    size_t i = 0;
    while (i < Text.size() && Text[i] == ' ') ++i;
    size_t start = i;
    while (i < Text.size() && IsDigit(Text[i])) ++i;
    // A sign is not read: " -5" stops at '-' with no digits and gives 0, like "abc".
    if (i == start) return 0;
    return plat::StrToInt(Text.substr(start, i - start));
}

double ExtractLeadingFloat(const AnsiString& Text) {
    if (IsNullText(Text)) return 0;
    AnsiString withoutCommas;
    // Commas are dropped only from a text that is not already a plain number and is longer than
    // three bytes: "1,234.5" becomes "1234.5", while "1,2" keeps its comma and scans as "1".
    const bool dropCommas = !IsNumeric(Text) && Text.size() > 3;
    if (dropCommas) {
        withoutCommas = Text;
        withoutCommas.erase(std::remove(withoutCommas.begin(), withoutCommas.end(), ','), withoutCommas.end());
    }
    const AnsiString& text = dropCommas ? withoutCommas : Text;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // A text whose first non-blank is an exponent letter gives 0 instead of a conversion error.
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) return 0;
    // The number is the run of characters from here that reads as one.
    const size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    bool point = false;
    while (i < text.size()) {
        char c = text[i];
        if (IsDigit(c)) {
            ++i;
        } else if (c == '.' && !point) {
            point = true;
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < text.size() &&
                   (text[i + 1] == '+' || text[i + 1] == '-' || IsDigit(text[i + 1]))) {
            i += 2;
        } else {
            break;
        }
    }
    const AnsiString scanned = text.substr(start, i - start);
    double value = plat::StrToFloat(scanned);
    return plat::RoundToDecimals(value, 4);
}

void TrimTrailingSpaces(const AnsiString& Text, AnsiString& Result) {
    size_t end = Text.size();
    while (end > 0 && Text[end - 1] == ' ') --end;
    Result = Text.substr(0, end);
}

void TrimSpaces(AnsiString& Text) {
    size_t end = Text.size();
    while (end > 0 && Text[end - 1] == ' ') --end;
    size_t start = 0;
    while (start < end && Text[start] == ' ') ++start;
    Text = Text.substr(start, end - start);
}

bool IsNumeric(const AnsiString& Text) {
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n && Text[i] == ' ') ++i;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && IsDigit(Text[i])) ++i, ++digits;
    // At least one digit must come before any point: "1." passes, ".5" fails.
    if (digits == 0) return false;
    if (i < n && Text[i] == '.') {
        ++i;
        while (i < n && IsDigit(Text[i])) ++i;
    }
    if (i < n && (Text[i] == 'E' || Text[i] == 'e')) {
        ++i;
        if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < n && IsDigit(Text[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Anything left over, such as a trailing blank or comma, fails the whole text.
    return i == n;
}

bool IsDateTimeText(const AnsiString& Text) {
    TDateTime value = 0;
    return plat::TryStrToDateTime(Text, value);
}

int32_t IndexOfText(const AnsiString& Text, const std::vector<AnsiString>& Items, bool CaseSensitive) {
    for (size_t i = 0; i < Items.size(); ++i) {
        bool equal = CaseSensitive ? Items[i] == Text : plat::SameTextAscii(Items[i], Text);
        // Results are 1-based, so 0 can stand for absent.
        if (equal) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

bool EndsOnCharBoundary(const AnsiString& Text) {
    size_t run = 0;
    // Counts the bytes of 128 and above at the end: a whole double-byte character gives 2 (true),
    // a cut one gives 1 (false).
    for (size_t i = Text.size(); i > 0 && static_cast<unsigned char>(Text[i - 1]) >= 128; --i) ++run;
    return run % 2 == 0;
}

void ReverseString(const AnsiString& Text, AnsiString& Result) { Result.assign(Text.rbegin(), Text.rend()); }

int32_t CharPos(char Ch, const AnsiString& Text) {
    for (size_t i = 0; i < Text.size(); i += plat::CharLenAt(Text, i))
        if (Text[i] == Ch) return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t SplitToList(const AnsiString& Text, std::vector<AnsiString>& List, char Delimiter) {
    if (Text.empty()) return 0;
    // Everything from the first NUL on is ignored.
    const AnsiString text = Text.substr(0, Text.find('\0'));
    std::vector<AnsiString> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i += plat::CharLenAt(text, i)) {
        if (text[i] == Delimiter) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always added: "a,,b" gives "a", "", "b" and "a," gives "a", "".
    pieces.push_back(text.substr(start));
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (k < List.size()) List[k] = pieces[k];
        else List.push_back(pieces[k]);
    }
    // A list longer than the pieces keeps its size; its extra items are emptied.
    for (size_t k = pieces.size(); k < List.size(); ++k) List[k].clear();
    return static_cast<int32_t>(pieces.size());
}

void SplitNonEmpty(const AnsiString& Text, std::vector<AnsiString>& List, char Delimiter) {
    List.clear();
    AnsiString piece;
    for (size_t i = 0; i < Text.size();) {
        size_t len = plat::CharLenAt(Text, i);
        // Only single-byte characters are compared with Delimiter, and each whole character is
        // appended.
        if (len == 1 && Text[i] == Delimiter) {
            if (!piece.empty()) List.push_back(piece);
            piece.clear();
        } else {
            piece.append(Text, i, len);
        }
        i += len;
    }
    if (!piece.empty()) List.push_back(piece);
}

void ClearFolderFiles(const AnsiString& Folder) {
    if (Folder.empty()) return;
    plat::RemoveFolderFiles(plat::NativeName(Folder));
}

AnsiString MakeStyleFileName(const AnsiString& Name, const AnsiString& Ext, int32_t Index) {
    size_t sep = LastSeparator(Name);
    AnsiString base = sep == std::string::npos ? Name : Name.substr(sep + 1);
    size_t dot = std::string::npos;
    for (size_t i = 0; i < base.size(); i += plat::CharLenAt(base, i))
        if (base[i] == '.') dot = i;
    // Only the part after the last separator is used, cut at its last dot.
    if (dot != std::string::npos) base.resize(dot);

    // Two trailing characters that IsNumeric accepts are removed: "Sales03" becomes "Sales", so
    // index 0 gives "Sales.KFL" and index 2 gives "Sales03.KFL".
    if (base.size() >= 2 && IsNumeric(base.substr(base.size() - 2))) {
        if (base.size() > 64) {
            // A base over 64 bytes keeps its first 63 bytes and its last byte; when that splits a
            // double-byte character, the byte before the last is erased.
            base = base.substr(0, 63) + base.back();
            if (!EndsOnCharBoundary(base)) base.erase(base.size() - 2, 1);
        }
        base.resize(base.size() - 2);
    }
    if (Index == 0) return plat::Format("%s.%s", {base, Ext});
    // Index is widened before adding one, so the largest int32_t does not overflow.
    return plat::Format("%s%.2d.%s", {base, static_cast<int64_t>(Index) + 1, Ext});
}

AnsiString GetFileInfoText(const AnsiString& FileName) {
    const std::string native = plat::NativeName(FileName);
    AnsiString when;
    long long seconds = plat::FileModifiedTime(native);
    // A negative time leaves the creation-time line empty after its label.
    if (seconds >= 0) when = plat::FormatDateTime("ddddd tt", plat::UnixTimeToLocal(seconds));
    uint16_t v[4] = {0, 0, 0, 0};
    // A failed read zeroes all four numbers.
    if (!plat::ReadFileVersion(native, v)) std::fill(v, v + 4, 0);
    AnsiString text;
    text += G("文件创建时间:") + when + "\r\n";
    text += G("内部版本号:") + std::to_string(v[0]) + "." + std::to_string(v[1]) + "\r\n";
    text += G("建立次数:") + std::to_string(v[2]) + "\r\n";
    text += G("发行次数:") + std::to_string(v[3]) + "\r\n";
    return text;
}
