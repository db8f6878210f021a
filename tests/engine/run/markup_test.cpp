/*
 * Tests how report cells written in markup evaluate: field references into the master and detail
 * data, value formats, totals shown as capitals and box digits, and system items such as page
 * numbers and dates. The fixture loads one master row and fifteen detail rows into a TReportRun
 * and moves the detail data to its first row. Eval builds a cell from text, format, accounting
 * flag and expression, and passes it to EvaluateCellText only when IsMarkup accepts the text, so
 * plain text returns unchanged. Utf8 converts results for comparison.
 */
#include <gtest/gtest.h>

#include "engine/run/run_fixture.h"

using namespace runtest;

namespace {

class Markup : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureDataFolder();
        // One master row; its bill number A001 is what `凭证分号 shows later.
        TDataPacketBytes master = Packet({{"单据编号", ftString, 20}, {"公司", ftString, 20}}, {{AnsiString("A001"), G("公司甲")}});
        std::vector<std::vector<plat::FieldValue>> rows;
        for (int i = 1; i <= 15; ++i) {
            std::vector<plat::FieldValue> row;
            row.emplace_back(G("物品") + std::to_string(i));
            // Row 1 holds 12.5, so a two-decimal format shows 12.50. The ok field is true on even
            // rows.
            row.emplace_back(i == 1 ? 12.5 : i * 1.0);
            row.emplace_back(i % 2 == 0);
            row.emplace_back(AnsiString("x"));
            rows.push_back(std::move(row));
        }
        TDataPacketBytes detail =
            Packet({{"name", ftString, 20}, {"price", ftFloat}, {"ok", ftBoolean}, {"code", ftString, 5}}, rows);
        run.PrepareData(&master, &detail, nullptr);
        run.DetailData->First();
        // DataLine 10 is the line count `本页行数 reports below.
        run.DataLine = 10;
    }
    AnsiString Eval(const char* text, int format = -1, bool accounting = false, const char* expression = "") {
        TReportCell cell;
        cell.CellText = G(text);
        cell.NumberFormat = format;
        cell.AccountingStyle = accounting;
        cell.CellExpression = expression;
        return TReportRun::IsMarkup(cell.CellText) ? run.EvaluateCellText(cell) : cell.CellText;
    }
    std::string Utf8(const AnsiString& s) { return plat::FromGbk(s); }
    testing_support::RecordingPresenter presenter;
    TReportRun run;
};

}  // namespace

TEST_F(Markup, FieldNames) {
    struct {
        const char* text;
        const char* name;
    } cases[] = {{"#qty", "qty"}, {"!!amt", "amt"}, {"**amt", "amt"}, {"\\!amt2", "amt"},
                 {"\\~amt", "am"}, {"@x", "x"},    {"^a", "a"},      {"!", ""}};
    // GetFieldName drops the leading marks, or a backslash and one mark. With \! a trailing digit
    // goes too, so amt2 gives amt; \~amt gives am, and a bare ! gives an empty name.
    for (auto& c : cases) EXPECT_EQ(TReportRun::GetFieldName(c.text), c.name) << c.text;
}

TEST_F(Markup, FieldValuesAndFormats) {
    EXPECT_EQ(Eval("#price", 2), "12.50");
    EXPECT_EQ(Eval("#price"), "12.5");
    // A boolean shows - when false and √ when true, as on the second row.
    EXPECT_EQ(Utf8(Eval("#ok")), "-");
    EXPECT_EQ(Utf8(Eval("@公司")), "公司甲");
    // An unknown master field evaluates to empty text.
    EXPECT_EQ(Eval("@nothing"), "");
    // Fields joined with + are concatenated.
    EXPECT_EQ(Utf8(Eval("#name+#code")), "物品1x");
    run.DetailData->Next();
    EXPECT_EQ(Utf8(Eval("#ok")), "√");

    TReportCell cell;
    struct {
        const char* value;
        int format;
        bool accounting;
        const char* expression;
        const char* result;
    } formats[] = {
        {"1234.5", -1, true, "", "1,234.50"}, {"1234.5", 2, true, "", "1,234.50"}, {"1234.5", -1, false, "", "1234.5"},
        {"5", 0, false, "*2", "10"},          {"abc", 0, false, "*2", "abc"},      {"1234.56", -2, false, "", "壹仟贰佰叁拾肆圆伍角陆分"},
        {"3.14", -3, false, "", "叁点壹肆"},  {"", -4, false, "", ""},             {"not a date", -4, false, "", ""},
        {"2.345", 2, false, "", "2.35"},
    };
    // Accounting style adds thousands separators and two decimals, and format 0 with *2 applies
    // the expression only to numbers. Format -2 gives capital money, -3 capital numerals, and -4 a
    // date that is empty for empty or unreadable text.
    for (auto& f : formats) {
        cell.NumberFormat = f.format;
        cell.AccountingStyle = f.accounting;
        cell.CellExpression = f.expression;
        EXPECT_EQ(Utf8(run.FormatValue(cell, G(f.value))), f.result) << f.value << " " << f.format;
    }
}

TEST_F(Markup, TotalsCapitalsAndBoxesOnEveryPage) {
    TemplateLayout layout = BillTemplate();
    // Tail: page total in capitals, running total, grand total in capitals, and the 元 and 拾
    // boxes of the page total.
    layout.lines[3] = {"!!amount", "*amount", "~amount", "\\!amount2", "\\!amount3"};
    Load(run, layout);
    TDataPacketBytes master = Master({"A001"}), detail = Detail(15);
    run.PrepareData(&master, &detail, nullptr);
    // Fifteen detail rows come out as two pages, rows 1 to 10 on the first.
    ASSERT_EQ(run.BuildPages(), 2);
    const auto tail1 = ReadPage(1).lines.back();
    const auto tail2 = ReadPage(2).lines.back();
    EXPECT_EQ(tail1[0], "捌拾贰圆伍角");  // rows 1-10: 82.5
    EXPECT_EQ(tail1[1], "82.5");
    EXPECT_EQ(tail1[2], "");             // grand total only on the last page
    // For 82.5, the 元 box is 2 and the 拾 box is 8.
    EXPECT_EQ(tail1[3], "贰");
    EXPECT_EQ(tail1[4], "捌");
    EXPECT_EQ(tail2[0], "玖拾柒圆伍角");  // rows 11-15: 97.5
    // The running total reaches 82.5 + 97.5 = 180 on page two, the only page that shows the grand
    // total.
    EXPECT_EQ(tail2[1], "180");
    EXPECT_EQ(tail2[2], "壹佰捌拾圆整");
    // For 97.5, the 元 box is 7.
    EXPECT_EQ(tail2[3], "柒");
}

TEST_F(Markup, SystemItems) {
    // Shown page numbers add StartPage: CurrentPage 1 plus 2 gives 第3页, and TotalPages 2 plus 2
    // gives 4.
    run.StartPage = 2;
    run.CurrentPage = 1;
    run.TotalPages = 2;
    EXPECT_EQ(Utf8(Eval("`页码")), "第3页");
    EXPECT_EQ(Utf8(Eval("`总页码")), "第3/4页");
    EXPECT_EQ(Utf8(Eval("`总页")), "共4页");
    EXPECT_EQ(Utf8(Eval("`凭证分号")), "A001-3/4");
    run.StartPage = 0;
    run.TotalPages = 1;
    // With no offset and one page, 凭证分号 shows only the bill number.
    EXPECT_EQ(Utf8(Eval("`凭证分号")), "A001");
    EXPECT_EQ(Eval("`unknown"), "");
    // An unknown item gives empty text, while a lone backquote is left as written.
    EXPECT_EQ(Eval("`"), "`");
    // Only lengths are checked for time-dependent items: a 4-digit year, 8 characters of time, and
    // 19 for date and time.
    EXPECT_EQ(Eval("`年").size(), 4u);
    EXPECT_EQ(Eval("`时间").size(), 8u);
    EXPECT_EQ(Eval("`日期时间").size(), 19u);
    run.RowCounter = 1;
    // Each evaluation of 本页行号 returns RowCounter and then advances it.
    EXPECT_EQ(Eval("`本页行号"), "1");
    EXPECT_EQ(Eval("`本页行号"), "2");
    run.PrintedOfCurrntPage = 0;
    EXPECT_EQ(Utf8(Eval("`本页行数")), "本页共10行");
    EXPECT_EQ(plat::Settings().ShortDateFormat, "yyyy-mm-dd");
}

TEST_F(Markup, ShortTextsAndBoxForms) {
    // Texts too short to hold a field name come back as written, and \!price has no box digit
    // after its name, so it stays as it is. A bare \! evaluates to empty.
    EXPECT_EQ(Eval("!a"), "!a");
    EXPECT_EQ(Eval("!!"), "!!");
    EXPECT_EQ(Eval("\\!"), "");
    EXPECT_EQ(Eval("\\!price"), "\\!price");  // no box digit
    EXPECT_EQ(Eval("plain"), "plain");
}
