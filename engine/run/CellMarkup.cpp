// Cell mark-up: field values, totals, capital amounts, system items and number formats.
#include <algorithm>
#include <cmath>

#include "engine/run/Capital.h"
#include "engine/run/ReportRun.h"
#include "platform/ui/messages.h"
#include "engine/support/Utils.h"
#include "engine/expressions/vxExpressions.h"
#include "platform/base/numfmt.h"

// The 1-based position of each name is the number SystemItemText switches on, so the entries must
// not be reordered; entries 4 and 13 both give date and time.
const char* const SystemVariableNamesUtf8[13] = {"页码", "时间", "日期", "时间日期", "总页码", "凭证分号", "年",
                                                 "月",   "日",   "总页", "本页行数", "本页行号", "日期时间"};

const std::vector<AnsiString>& SystemVariableNames() {
    // Built once on first use by converting each name with G, and shared by every later call.
    static const std::vector<AnsiString> names = [] {
        std::vector<AnsiString> v;
        for (const char* n : SystemVariableNamesUtf8) v.push_back(G(n));
        return v;
    }();
    return names;
}

namespace {

// rfind starting at position 0 matches only at the start, so this tests a prefix without scanning
// the text.
bool StartsWith(const AnsiString& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsMarkupChar(char c) {
    switch (c) {
        case '!': case '#': case '*': case '@': case '\\': case '^': case '`': case '~': return true;
        default: return false;
    }
}

}  // namespace

// A markup character on its own is plain text; at least one more character is needed.
bool TReportRun::IsMarkup(const AnsiString& Text) { return Text.size() >= 2 && IsMarkupChar(Text[0]); }

AnsiString TReportRun::GetFieldName(const AnsiString& Text) {
    // Doubled "!!" and "**" mark totals in capitals and drop both characters. A bare "!!" gives an
    // empty name.
    if (StartsWith(Text, "!!") || StartsWith(Text, "**")) return Text.size() > 2 ? Text.substr(2) : AnsiString();
    // Box texts such as "\\!Amount3" drop the two-character prefix and the trailing position
    // digit, giving "Amount".
    if (Text.size() > 2 && Text[0] == '\\' && (Text[1] == '!' || Text[1] == '*' || Text[1] == '~'))
        return Text.substr(2, Text.size() - 3);
    // Every other marked text drops its lead character, so "#Qty" gives "Qty".
    return Text.size() > 1 ? Text.substr(1) : AnsiString();
}

// A null field gives empty text, so a missing field name prints blank.
AnsiString TReportRun::FieldText(TField* field) const {
    if (!field) return AnsiString();
    switch (field->DataType()) {
        case ftString: case ftFixedChar: case ftWideString:
            return field->DisplayText();
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftFloat:
        case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime: case ftBlob: case ftMemo:
        case ftFmtMemo:
            return field->AsString();
        case ftBoolean:
            // Booleans print as table entries 25 and 26. Types not listed give empty text.
            return field->AsBoolean() ? CapitalChars[25] : CapitalChars[26];
        default:
            return AnsiString();
    }
}

AnsiString TReportRun::FormatValue(const TReportCell& Cell, const AnsiString& Value) {
    // With no expression, no accounting style and NumberFormat -1 the value is returned exactly as
    // read.
    if (!Cell.AccountingStyle && Cell.CellExpression.empty() && Cell.NumberFormat == -1) return Value;
    // -4 writes the date-time in the long date format "dddddd". Text that IsDateTimeText rejects
    // is blanked, while text it accepts but TryStrToDateTime cannot parse is kept.
    if (Cell.NumberFormat == -4) {
        if (Value.empty() || !IsDateTimeText(Value)) return AnsiString();
        TDateTime when;
        if (!plat::TryStrToDateTime(Value, when)) return Value;
        return plat::FormatDateTime("dddddd", when);
    }
    if (!IsNumeric(Value)) return Value;
    double v;
    if (!Cell.CellExpression.empty()) {
        // The expression text is appended to the value and parsed as one. Value "12.5" with
        // CellExpression "*2" evaluates "12.5*2" to 25, plus 0.0000001; a failed parse counts as 0
        // plus that amount.
        TvxExpressionPtr tree = CreateExpression(Value + Cell.CellExpression);
        v = (tree ? tree->AsFloat() : 0.0) + 0.0000001;
    } else {
        v = ExtractLeadingFloat(Value);
    }
    // -3 and -2 choose Chinese numerals and capital money. With -1 only accounting style changes
    // the value.
    switch (Cell.NumberFormat) {
        case -3: return NumberToChinese(v);
        case -2: return MoneyToCapital(v);
        case -1: return Cell.AccountingStyle ? plat::FormatFloat("#,##0.00", v) : Value;
        default: break;
    }
    // Other negative formats give 0 decimals and positive ones are capped at 18. NumberFormat 2
    // with accounting style gives the pattern "#,##0.00".
    const int decimals = Cell.NumberFormat < 0 ? 0 : std::min(Cell.NumberFormat, 18);
    AnsiString pattern = Cell.AccountingStyle ? "#,##0" : "0";
    if (decimals > 0) pattern += "." + AnsiString(static_cast<size_t>(decimals), '0');
    return plat::FormatFloat(pattern, v);
}

AnsiString TReportRun::SystemItemText(const AnsiString& Text) {
    if (Text.empty() || Text[0] != '`') return AnsiString();
    // This changes the shared short date format for everything formatted after this call, not only
    // for this item.
    plat::Settings().ShortDateFormat = "yyyy-mm-dd";
    const AnsiString item = Text.substr(1);
    const auto& names = SystemVariableNames();
    int number = 0;
    // number stays 0 when no name matches, and the default branch turns that into empty text.
    for (size_t i = 0; i < names.size(); ++i)
        if (plat::SameTextAscii(names[i], item)) number = static_cast<int>(i) + 1;
    const TDateTime now = plat::Now();
    // Page numbers are offset by StartPage and widened to 64 bits before formatting: CurrentPage 2
    // with StartPage 10 prints 12.
    const int64_t page = int64_t{CurrentPage} + StartPage;
    const int64_t total = int64_t{TotalPages} + StartPage;
    auto dateText = [&] { return plat::FormatDateTime("yyyy-mm-dd", now); };
    auto timeText = [&] { return plat::FormatDateTime("hh:nn:ss", now); };
    switch (number) {
        case 1: return plat::Format(G("第%d页"), {page});
        case 2: return timeText();
        case 3: return dateText();
        case 4: case 13: return dateText() + " " + timeText();
        case 5: return plat::Format(G("第%d/%d页"), {page, total});
        case 6: {
            TField* field = MasterData->FindField(G("单据编号"));
            if (!field) return AnsiString();
            const AnsiString number = field->AsString();
            // Page and total are appended only when the document has two or more pages, e.g.
            // "A17-2/3"; otherwise only the number is shown.
            if (total >= 2) return plat::Format("%s-%d/%d", {number, page, total});
            return number;
        }
        case 7: return plat::FormatDateTime("yyyy", now);
        case 8: return plat::FormatDateTime("mm", now);
        case 9: return plat::FormatDateTime("dd", now);
        case 10: return plat::Format(G("共%d页"), {total});
        case 11:
            // When no page total has set the count on this page yet, DataLine is used instead.
            if (PrintedOfCurrntPage == 0) PrintedOfCurrntPage = DataLine;
            return plat::Format(G("本页共%d行"), {int64_t{PrintedOfCurrntPage}});
        // Each evaluation takes the next row number, so a cell evaluated twice uses up two
        // numbers.
        case 12: return std::to_string(RowCounter++);
        default: return AnsiString();
    }
}

// ---- Totals ----

const TReportRun::FieldSums& TReportRun::PrefixSums(const AnsiString& name) {
    // Sums are cached per upper-cased name in sums_, which BuildPages clears, so each field is
    // read once per build.
    const AnsiString key = plat::UpperAscii(name);
    auto found = sums_.find(key);
    if (found != sums_.end()) return found->second;
    FieldSums& sums = sums_[key];
    const int32_t n = DetailData->Active() ? DetailData->RecordCount() : 0;
    // prefix[r] holds the sum of rows 1..r and prefix[0] is 0, so any range sums with one
    // subtraction.
    sums.prefix.assign(static_cast<size_t>(n) + 1, 0.0);
    TField* field = DetailData->Active() ? DetailData->FindField(name) : nullptr;
    if (!field) return sums;  // a missing field sums as 0
    // Text and date types are summed by their leading number. Any other type is marked unsupported
    // and keeps all-zero sums.
    switch (field->DataType()) {
        case ftString: case ftFixedChar: case ftWideString: case ftDate: case ftTime: case ftDateTime:
        case ftMemo: case ftFmtMemo: case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
        case ftLargeint: case ftFloat: case ftCurrency: case ftBCD:
            break;
        default:
            sums.unsupported = true;
            return sums;
    }
    // The detail cursor is moved to the first row here, so its position is saved and put back
    // afterwards for the row being printed.
    const bool wasEof = DetailData->Eof();
    const TBookmark mark = DetailData->GetBookmark();
    DetailData->First();
    double running = 0;
    // Stops early if the data set ends before RecordCount rows; the prefix entries after that stay
    // 0.
    for (int32_t row = 1; row <= n && !DetailData->Eof(); ++row) {
        try {
            switch (field->DataType()) {
                case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
                    running += static_cast<double>(field->AsLargeInt());
                    break;
                case ftFloat: case ftCurrency: case ftBCD:
                    running += field->AsFloat();
                    break;
                default:
                    running += ExtractLeadingFloat(field->AsString());
                    break;
            }
        } catch (const std::exception& e) {
            // Counts as 0 here; a total over this row stops at it.
            sums.failRows.push_back(row);
            // failTexts[i] belongs to failRows[i]. Rows are added in ascending order, which the
            // lower_bound in SumRows needs.
            sums.failTexts.push_back(e.what());
        }
        // A failed row still records the running sum, unchanged from the row before.
        sums.prefix[static_cast<size_t>(row)] = running;
        DetailData->Next();
    }
    // Last then Next leaves the cursor past the end again. Otherwise the bookmark is restored only
    // if it is still valid.
    if (wasEof) {
        DetailData->Last();
        DetailData->Next();
    } else if (mark && DetailData->BookmarkValid(mark)) {
        DetailData->GotoBookmark(mark);
    }
    return sums;
}

double TReportRun::SumRows(const AnsiString& name, int32_t first, int32_t last, const AnsiString& label,
                           bool withErrorText, bool* failed) {
    const FieldSums& sums = PrefixSums(name);
    const std::vector<double>& prefix = sums.prefix;
    // n is the row count the prefix was built for. The range is clamped to 1..n, and an empty
    // range sums to 0 without any message.
    const int32_t n = static_cast<int32_t>(prefix.size()) - 1;
    first = std::max(first, 1);
    last = std::min(last, n);
    if (first > last) return 0;
    if (sums.unsupported) {
        // Told once for each field and run.
        if (reportedUnsupported_.insert(plat::UpperAscii(name)).second)
            ShowInfo(plat::Format(G("对于求总计值 [%s] 字段的值是不支持的数据类型。"), {name}));
        // An unsupported type marks the build failed on every call, but its message is shown once
        // per field.
        pagesFailed_ = true;
        return 0;
    }
    // The first row of this range that cannot be read ends the sum there.
    const auto bad = std::lower_bound(sums.failRows.begin(), sums.failRows.end(), first);
    // Example: rows 4 to 7 with row 6 unreadable give prefix[5] - prefix[3], rows 4 and 5 only,
    // and set *failed.
    if (bad != sums.failRows.end() && *bad <= last) {
        const size_t at = static_cast<size_t>(bad - sums.failRows.begin());
        ShowInfo(plat::Format(G("计算页面汇总数据时出错：%s"), {label}) + (withErrorText ? sums.failTexts[at] : AnsiString()));
        if (failed) *failed = true;
        pagesFailed_ = true;
        return prefix[static_cast<size_t>(*bad - 1)] - prefix[static_cast<size_t>(first - 1)];
    }
    return prefix[static_cast<size_t>(last)] - prefix[static_cast<size_t>(first - 1)];
}

namespace {
const char* ModeLabel(bool split, bool voucher, const char* splitLabel, const char* voucherLabel,
                      const char* normalLabel) {
    return split ? splitLabel : voucher ? voucherLabel : normalLabel;
}
}  // namespace

double TReportRun::PageTotal(const AnsiString& name) {
    const bool split = FenDan == 1;
    const AnsiString label =
        G(ModeLabel(split, VoucherMode, "分单打印-本页合计", "凭证打印-本页合计", "普通打印-本页合计"));
    // The page row count is rebuilt here from the block's ranges, and case 11 of SystemItemText
    // reads it.
    PrintedOfCurrntPage = 0;
    if (blockIndex_ >= plan_.Blocks.size()) return 0;
    double sum = 0;
    bool failed = false;
    // Once a range fails, later ranges add nothing, but their rows are still counted for the page.
    for (auto [first, last] : plan_.Blocks[blockIndex_].Ranges) {
        if (!failed) sum += SumRows(name, first, last, label, true, &failed);
        PrintedOfCurrntPage += last - first + 1;
    }
    return sum;
}

double TReportRun::RunningTotal(const AnsiString& name) {
    const bool split = FenDan == 1;
    const char* labelUtf8 = ModeLabel(split, VoucherMode, "分单打印-到当前页合计", "凭证打印-到当前页合计",
                                      "普通打印-到当前页合计");
    if (blockIndex_ >= plan_.Blocks.size()) return 0;
    const TPlanBlock& block = plan_.Blocks[blockIndex_];
    // The running total spans RunStart to the block's LastRow. The failing row's message text is
    // added only in split mode.
    const double sum = SumRows(name, block.RunStart, block.LastRow, G(labelUtf8), split);
    // Only split mode adds these rows to the page row count.
    if (split && block.LastRow >= block.RunStart) PrintedOfCurrntPage += block.LastRow - block.RunStart + 1;
    return sum;
}

double TReportRun::GrandTotal(const AnsiString& name) {
    // Voucher totals cover the current voucher's STARTREC to ENDREC, which EvaluateCellText reads
    // from the master record before each cell.
    if (VoucherMode && FenDan != 1)
        return SumRows(name, voucherStart_, voucherEnd_, G("凭证打印-凭证总计"), false);
    const int32_t n = DetailData->Active() ? DetailData->RecordCount() : 0;
    return SumRows(name, 1, n, G("普通打印-凭证总计"), false);
}

// Grand totals show on the last page, or on every page when EveryAllTotal is set; otherwise their
// cells are blank.
bool TReportRun::GrandTotalShown() const { return CurrentPage == TotalPages || EveryAllTotal; }

AnsiString TReportRun::FormattedTotal(const TReportCell& cell, double sum) {
    // The sum goes through FloatToStr so FormatValue gets the same kind of text a field value
    // would give.
    return FormatValue(cell, plat::FloatToStr(sum));
}

AnsiString TReportRun::EvaluateCellText(const TReportCell& Cell) {
    const AnsiString& text = Cell.CellText;
    const AnsiString name = GetFieldName(text);
    const char lead = text.empty() ? '\0' : text[0];
    if (VoucherMode) {
        // Read for every cell so that grand totals follow the master record now being printed.
        voucherStart_ = MasterData->FieldByName("STARTREC")->AsInteger();
        voucherEnd_ = MasterData->FieldByName("ENDREC")->AsInteger();
    }
    auto capitals = [&](const AnsiString& formatted) {
        return IsNumeric(formatted) ? MoneyToCapital(ExtractLeadingFloat(formatted)) : formatted;
    };
    switch (lead) {
        case '#':
        case '@': {
            const bool master = lead == '@';
            TvxClientDataSet& set = master ? *MasterData : *DetailData;
            // A detail field read past the last row prints blank.
            if (!master && set.Eof()) return AnsiString();
            if (name.find('+') == AnsiString::npos)
                return FormatValue(Cell, set.Active() ? FieldText(set.FindField(name)) : AnsiString());
            // A join: pieces led by "#" are detail fields, by "@" master fields; the first piece
            // and pieces without a marker name fields of the text's own kind.
            std::vector<AnsiString> pieces;
            // Example "#Qty+@Unit+Price": Qty and Price come from the detail set and Unit from the
            // master. With CellWrap the parts are joined by line breaks.
            SplitToList(name, pieces, '+');
            AnsiString joined;
            for (size_t i = 0; i < pieces.size(); ++i) {
                AnsiString piece = pieces[i];
                bool pieceMaster = master;
                if (!piece.empty() && (piece[0] == '#' || piece[0] == '@')) {
                    pieceMaster = piece[0] == '@';
                    piece.erase(0, 1);
                }
                TvxClientDataSet& source = pieceMaster ? *MasterData : *DetailData;
                AnsiString value;
                if (source.Active() && !(!pieceMaster && source.Eof())) value = FieldText(source.FindField(piece));
                if (i > 0 && Cell.CellWrap) joined += "\r\n";
                joined += value;
            }
            return FormatValue(Cell, joined);
        }
        case '!':
        case '*': {
            // A bare "!!" or "**" is kept as literal text.
            if (text.size() == 2) return text;
            // A doubled lead, as in "!!Amount", asks for the total in capitals; '!' is the page
            // total and '*' the running total.
            const bool capital = text[1] == lead;
            const double sum = lead == '!' ? PageTotal(name) : RunningTotal(name);
            const AnsiString formatted = FormattedTotal(Cell, sum);
            return capital ? capitals(formatted) : formatted;
        }
        case '^':
        case '~': {
            if (!GrandTotalShown()) return AnsiString();
            const AnsiString formatted = FormattedTotal(Cell, GrandTotal(name));
            // '~' gives the grand total in capitals and '^' gives it formatted.
            return lead == '~' ? capitals(formatted) : formatted;
        }
        case '\\': {
            if (text.size() == 2) return AnsiString();
            const char digit = text.back();
            // The last character is the box position, so "\\*Amount4" gives position 4 of the
            // running total. A text not ending in a digit is kept as written.
            if (digit < '0' || digit > '9') return text;
            double sum = 0;
            switch (text[1]) {
                case '!': sum = PageTotal(name); break;
                case '*': sum = RunningTotal(name); break;
                case '~':
                    if (!GrandTotalShown()) return AnsiString();
                    sum = GrandTotal(name);
                    break;
                // An unknown second character boxes a sum of 0.
                default: break;
            }
            AnsiString formatted = FormattedTotal(Cell, sum);
            // Boxes need a plain number; a format that writes something else (thousands
            // separators, capitals) gives its digits from the sum itself.
            if (!IsNumeric(formatted)) formatted = plat::FloatToStr(sum);
            return MoneyDigitAt(formatted, digit - '0');
        }
        case '`':
            // The group name item is checked before the system items because its name is not in
            // SystemVariableNames.
            if (text == G("`分单字段")) return CurrentGroup.Name;
            return SystemItemText(text);
        default:
            return text;
    }
}
