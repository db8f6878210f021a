/*
 * Produces the yardstick sales bill as a template stream plus a master and a detail data packet.
 * WriteTemplate turns a table of row specs into report lines, placing each row's cells side by
 * side from the left margin, and writes them with the page settings. MasterPacket yields one
 * header record and DetailPacket yields generated item rows. The cell texts name the packets'
 * fields behind a leading sign, so a field renamed in one place must be renamed in the other.
 */
#include "bench/YardstickBill.h"

#include <memory>
#include <string>

#include "engine/formats/TemplateFormat.h"
#include "engine/model/ReportCell.h"
#include "platform/data/dataset.h"
#include "sample/SampleBill.h"

namespace yardstick {

namespace {

// Template pixels: the 768 x 1058 page is printed on A4 at 0.7751 pt a pixel, so 36 pt of
// left margin are 46 px, the columns of 40/163/70/70/80/100 pt are 52/210/90/90/103/129 px and a
// 26 pt row is 34 px.
constexpr int32_t kLeft = 46;
constexpr int32_t kColumns[6] = {52, 210, 90, 90, 103, 129};
// Must equal the sum of kColumns: 52+210+90+90+103+129 = 674.
constexpr int32_t kTableWidth = 674;

enum Align { kLeftAlign = 0, kCentre = 1, kRightAlign = 2 };

// One cell of a row spec, with its width in template pixels; plainMoney gives two decimals without
// the accounting style that money adds.
struct CellSpec {
    const char* text;
    int32_t width;
    int align = kLeftAlign;
    bool money = false;       // two decimals, thousands separators
    bool plainMoney = false;  // two decimals (capital amounts read a plain number)
    const char* prefix = "";
};

void NoBorders(TReportCell& cell) {
    cell.TopLine = cell.LeftLine = cell.RightLine = cell.BottomLine = false;
}

}  // namespace

void WriteTemplate(TStream& stream) {
    TReportSettings settings;
    settings.LeftMarginPx = kLeft;
    // The right margin takes what the left margin and the table leave; on the 768 px page that is
    // 768-46-674 = 48.
    settings.RightMarginPx = settings.PageWidth - kLeft - kTableWidth;
    settings.TopMarginPx = 40;
    settings.BottomMarginPx = 10;
    settings.RowsPerPage = 20;
    settings.FixRow = true;  // the last page is filled with empty rows

    // Six cells in kColumns widths; with numbersRight, columns 3 to 5 (quantity, price, amount)
    // align right and only price and amount get money formatting.
    auto columns = [](const char* const (&texts)[6], int align, bool numbersRight) {
        std::vector<CellSpec> cells;
        for (int c = 0; c < 6; ++c) {
            CellSpec cell{texts[c], kColumns[c], align};
            if (numbersRight && c >= 3) cell.align = kRightAlign;
            cell.money = numbersRight && c >= 4;
            cells.push_back(cell);
        }
        return cells;
    };
    static const char* const head[6] = {"序号", "品名", "规格", "数量", "单价", "金额"};
    static const char* const detail[6] = {"#序号", "#品名", "#规格", "#数量", "#单价", "#金额"};
    // 674-129 = 545: total labels span the first five columns, so each total sits under the amount
    // column.
    const int32_t labelWidth = kTableWidth - kColumns[5];
    struct LineSpec {
        std::vector<CellSpec> cells;
        int32_t height;
        bool bordered;
        int vertAlign;
    };
    const std::vector<LineSpec> rows = {
        {{{"销售单", kTableWidth, kCentre}}, 39, false, 1},
        {{{"@单据编号", 232, kLeftAlign, false, false, "单据编号: "},
          {"@客户", 250, kLeftAlign, false, false, "客户: "},
          {"@日期", kTableWidth - 482, kRightAlign, false, false, "日期: "}},
         50, false, 1},
        {columns(head, kCentre, false), 34, true, 1},
        {columns(detail, kLeftAlign, true), 34, true, 1},
        {{{"本页合计:", labelWidth}, {"!金额", kColumns[5], kRightAlign, true}}, 26, false, 1},
        {{{"累计:", labelWidth}, {"*金额", kColumns[5], kRightAlign, true}}, 26, false, 1},
        {{{"总计:", labelWidth}, {"^金额", kColumns[5], kRightAlign, true}}, 26, false, 1},
        {{{"大写:", 52}, {"~金额", kTableWidth - 52, kLeftAlign, false, true}}, 26, false, 1},
        {{{"`总页码", kTableWidth, kCentre}}, 100, false, 2},
    };

    LOGFONT font = TReportCell::DefaultFont();
    font.lfHeight = -13;  // 10 pt on paper
    SetFaceName(font, G("WenQuanYi Zen Hei"));
    LOGFONT title = font;
    title.lfHeight = -21;  // 16 pt
    title.lfWeight = 700;

    // Keeps the lines alive until WriteTemplateStream has read them through the raw pointers in
    // lines.
    std::vector<std::unique_ptr<TReportLine>> owned;
    std::vector<TReportLine*> lines;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto line = std::make_unique<TReportLine>();
        line->LineIndex = static_cast<int32_t>(i);
        line->CreateLine(kLeft, static_cast<int32_t>(rows[i].cells.size()), kTableWidth);
        int32_t left = kLeft;
        for (size_t c = 0; c < rows[i].cells.size(); ++c) {
            const CellSpec& s = rows[i].cells[c];
            TReportCell& cell = *line->Cells[c];
            // Cells are placed explicitly, each one's left edge being the running sum of the
            // widths before it, starting at kLeft.
            cell.SetCellLeft(left);
            cell.SetCellWidth(s.width);
            left += s.width;
            // Only row 0, the title, takes the bold 16 pt font.
            cell.CellFont = i == 0 ? title : font;
            cell.CellText = G(s.text);
            cell.SymbolPrefix = G(s.prefix);
            cell.HorzAlign = s.align;
            cell.VertAlign = rows[i].vertAlign;
            if (s.money || s.plainMoney) cell.NumberFormat = 2;
            cell.AccountingStyle = s.money;
            // Only the column-head and detail rows keep their borders.
            if (!rows[i].bordered) NoBorders(cell);
        }
        line->SetDragHeight(rows[i].height);
        line->UpdateLineHeight();
        lines.push_back(line.get());
        owned.push_back(std::move(line));
    }
    std::vector<TExpressInfo> none;
    WriteTemplateStream(stream, TemplateView{settings, lines, none});
}

std::vector<uint8_t> MasterPacket() {
    TClientDataSet set;
    set.FieldDefs().Add(G("样式编号"), ftInteger);
    set.FieldDefs().Add(G("样式名称"), ftString, 40);
    set.FieldDefs().Add(G("单据编号"), ftString, 20);
    set.FieldDefs().Add(G("客户"), ftString, 40);
    set.FieldDefs().Add(G("日期"), ftString, 10);
    set.CreateDataSet();
    // The date field is 10 wide, exactly the length of a YYYY-MM-DD text.
    set.AppendRecord({int64_t{-1}, sample::ReportName(), AnsiString("A0001"), G("上海示例贸易有限公司"),
                      AnsiString("2024-06-30")});
    return set.Data();
}

// A rows value of zero or less yields a packet with the fields and no records.
std::vector<uint8_t> DetailPacket(int rows) {
    TClientDataSet set;
    set.FieldDefs().Add(G("序号"), ftInteger);
    set.FieldDefs().Add(G("品名"), ftString, 30);
    set.FieldDefs().Add(G("规格"), ftString, 10);
    set.FieldDefs().Add(G("数量"), ftInteger);
    set.FieldDefs().Add(G("单价"), ftFloat);
    set.FieldDefs().Add(G("金额"), ftFloat);
    set.CreateDataSet();
    const AnsiString name = G("商品名称");
    for (int64_t i = 1; i <= rows; ++i) {
        // For i = 1: quantity 8, price 8019 cents (80.19), amount 8*8019/100 = 641.52; quantities
        // run 1 to 50.
        const int64_t qty = (i * 7) % 50 + 1;
        const int64_t cents = 100 + (i * 7919) % 99989;
        // The amount comes from integer cents, so it matches quantity times price to the cent
        // before conversion to a double.
        set.AppendRecord({i, name + std::to_string(i), AnsiString("500ml"), qty, cents / 100.0, qty * cents / 100.0});
    }
    return set.Data();
}

}  // namespace yardstick
