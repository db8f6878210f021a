/*
 * Builds a sample sales bill: a report template, a master record, generated detail rows and a
 * configuration file. WriteBillTemplate lays out ten lines of cells on a 616-pixel table and
 * writes them as a template stream. MasterPacket and DetailPacket return datasets as raw packets.
 * WriteDataFolder takes those packets and a written template, saves the data as XML, stores the
 * template in the style database, and can set up PDF printing in the registry.
 */
#include "sample/SampleBill.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/model/ReportCell.h"
#include "engine/formats/TemplateFormat.h"
#include "engine/styles/StyleDatabase.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "platform/data/dataset.h"
#include "platform/data/sqlite.h"

namespace sample {

AnsiString ReportName() { return G("销售单"); }
// The style file name stored in the database; it is the report name with the .KFL extension.
AnsiString BasicStyleFile() { return ReportName() + ".KFL"; }

void WriteBillTemplate(TStream& stream) {
    TReportSettings settings;
    // 20 mm on every side, stored in both units (76 px is 20 mm at 96 dots per inch).
    settings.LeftMarginMM = settings.RightMarginMM = settings.TopMarginMM = settings.BottomMarginMM = 20;
    settings.LeftMarginPx = settings.RightMarginPx = settings.TopMarginPx = settings.BottomMarginPx = 76;
    settings.RowsPerPage = 20;
    constexpr int32_t kTableWidth = 616;
    const std::vector<std::vector<const char*>> texts = {
        {"@公司名称"},
        {"销售单", "`总页码"},
        {"单据编号", "@单据编号", "客户", "@客户", "日期", "@日期"},
        {"编码", "品名", "数量", "单价", "金额"},
        {"#code", "#品名", "#qty", "#price", "#amount"},
        {"", "", "", "", "#备注"},
        {"本页合计", "!amount", "累计", "*amount", "总计", "^amount"},
        {"", "", "仟", "佰", "拾", "元", "角", "分"},
        {"金额大写", "~amount", "\\~amount5", "\\~amount4", "\\~amount3", "\\~amount2", "\\~amount1", "\\~amount0"},
        {"`页码", "`总页", "`本页行数", "打印日期", "`日期"},
    };
    // Cell widths of the lines that do not share the table's width evenly; every line is exactly
    // as wide as the table (even shares are rounded per cell, which would let a line of six
    // cells stick out two pixels).
    const std::vector<int32_t> head = {70, 110, 50, 170, 50, 166};  // room for an 8-character customer
    const std::vector<int32_t> totals = {70, 135, 50, 135, 50, 176};
    const std::vector<int32_t> capitals = {80, 236, 50, 50, 50, 50, 50, 50};  // six boxes 仟 .. 分
    // owned keeps the lines alive until the template is written; lines is the plain view
    // TemplateView takes.
    std::vector<std::unique_ptr<TReportLine>> owned;
    std::vector<TReportLine*> lines;
    for (size_t i = 0; i < texts.size(); ++i) {
        auto line = std::make_unique<TReportLine>();
        line->LineIndex = static_cast<int32_t>(i);
        const auto count = static_cast<int32_t>(texts[i].size());
        line->CreateLine(76, count, kTableWidth);
        const std::vector<int32_t>* widths = i == 2 ? &head : i == 6 ? &totals : i == 7 || i == 8 ? &capitals : nullptr;
        int32_t used = 0;
        for (int32_t c = 0; c < count; ++c) {
            // The last cell takes what is left. With five cells the widths are 123, 123, 123, 123
            // and 124, so rounding never makes a line wider or narrower than the table.
            const int32_t even = c + 1 < count ? kTableWidth / count : kTableWidth - used;
            const int32_t w = widths ? (*widths)[static_cast<size_t>(c)] : even;
            line->Cells[static_cast<size_t>(c)]->SetCellWidth(w);
            used += w;
        }
        for (int32_t c = 0; c < count; ++c) line->Cells[static_cast<size_t>(c)]->CellText = G(texts[i][static_cast<size_t>(c)]);
        // Called after the texts are set, which the line's height may depend on.
        line->UpdateLineHeight();
        lines.push_back(line.get());
        owned.push_back(std::move(line));
    }
    // The company name centred in large bold type, the title centred.
    LOGFONT big = TReportCell::DefaultFont();
    // By the LOGFONT convention, a negative height is the character height and weight 700 is bold.
    big.lfHeight = -20;
    big.lfWeight = 700;
    lines[0]->Cells[0]->CellFont = big;
    lines[0]->Cells[0]->HorzAlign = 1;
    lines[1]->Cells[0]->HorzAlign = 1;
    // Cells 3 and 4 of the detail line are the price and amount columns.
    for (int c : {3, 4}) {
        lines[4]->Cells[static_cast<size_t>(c)]->NumberFormat = 2;
        lines[4]->Cells[static_cast<size_t>(c)]->HorzAlign = 2;
    }
    lines[4]->Cells[4]->AccountingStyle = true;
    // Totals line up with the amounts above them.
    for (int c : {1, 3, 5}) {
        lines[6]->Cells[static_cast<size_t>(c)]->NumberFormat = 2;
        lines[6]->Cells[static_cast<size_t>(c)]->HorzAlign = 2;
    }
    // The unit of each capital box stands over it.
    for (size_t c = 2; c < 8; ++c) lines[7]->Cells[c]->HorzAlign = lines[8]->Cells[c]->HorzAlign = 1;
    std::vector<TExpressInfo> none;
    WriteTemplateStream(stream, TemplateView{settings, lines, none});
}

std::vector<uint8_t> MasterPacket() {
    TClientDataSet set;
    set.FieldDefs().Add(G("样式编号"), ftInteger);
    set.FieldDefs().Add(G("样式名称"), ftString, 40);
    set.FieldDefs().Add(G("单据编号"), ftString, 20);
    set.FieldDefs().Add(G("公司名称"), ftString, 40);
    set.FieldDefs().Add(G("客户"), ftString, 40);
    set.FieldDefs().Add(G("日期"), ftString, 10);
    set.CreateDataSet();
    // One record, with values in the order of the six fields above.
    set.AppendRecord({int64_t{-1}, ReportName(), AnsiString("XS-2026-0001"), G("示例贸易有限公司"),
                      G("华东办公设备公司"), AnsiString("2026-12-14")});
    return set.Data();
}

void WriteConfigFile(const std::string& path) {
    // CRLF line breaks, with END as the last line; any existing file at path is replaced.
    const std::string text = "CANSAVETO1=YES\r\nEND\r\n";
    TMemoryStream file;
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    file.SaveToFile(path);
}

std::vector<uint8_t> DetailPacket(int rows) {
    TClientDataSet set;
    set.FieldDefs().Add("code", ftString, 12);
    set.FieldDefs().Add(G("品名"), ftString, 30);
    set.FieldDefs().Add("qty", ftInteger);
    set.FieldDefs().Add("price", ftFloat);
    set.FieldDefs().Add("amount", ftFloat);
    set.FieldDefs().Add(G("备注"), ftString, 20);
    set.CreateDataSet();
    static const char* const goods[] = {"复印纸A4", "签字笔", "订书机", "文件夹", "计算器", "便签纸", "打印墨盒"};
    for (int i = 1; i <= rows; ++i) {
        // Row 1 gives price 2.25, quantity 2 and amount 4.5. Row 17 gives price 1.25, quantity 9
        // and amount 11.25. Every fifth row carries the remark text. With rows of zero or less,
        // the set has its fields and no records.
        const double price = 1.25 + (i % 17);
        const int qty = 1 + i % 9;
        // Codes run C100001, C100002 and so on; goods cycle through the seven names, starting with
        // the second.
        set.AppendRecord({AnsiString("C") + std::to_string(100000 + i), G(goods[i % 7]), int64_t{qty}, price,
                          price * qty, i % 5 == 0 ? G("加急") : AnsiString()});
    }
    return set.Data();
}

void WriteDataFolder(const std::string& folder, const std::vector<uint8_t>& master,
                     const std::vector<uint8_t>& detail, const TMemoryStream& bill, bool pdfPrinter) {
    const std::string data = plat::JoinPath(folder, "data");
    // Nothing is written into a folder the style database cannot go into.
    plat::CheckSqlitePath(plat::JoinPath(data, "RPDB.mdb"));
    plat::CreateDir(folder);
    plat::CreateDir(data);
    TClientDataSet masterSet, detailSet;
    masterSet.SetData(master);
    detailSet.SetData(detail);
    // The master set goes to table_b.xml and the detail set to table_m.xml, both as XML.
    masterSet.SaveToFile(plat::ToGbk(plat::JoinPath(data, "table_b.xml")), dfXML);
    detailSet.SaveToFile(plat::ToGbk(plat::JoinPath(data, "table_m.xml")), dfXML);
    TStyleDatabase styles(plat::ToGbk(plat::JoinPath(data, "RPDB.mdb")));
    // The template is stored as style number 0, with an empty second text.
    if (!styles.WriteRPTMode(0, BasicStyleFile(), AnsiString(), bill))
        throw std::runtime_error("cannot store the template in " + plat::JoinPath(data, "RPDB.mdb"));
    // Only with pdfPrinter are the pdf folder made and the default printer and output folder
    // written to the registry.
    if (pdfPrinter) {
        const std::string pdf = plat::JoinPath(folder, "pdf");
        plat::CreateDir(pdf);
        plat::Registry::WriteString("Software\\Velora\\Printing", "DefaultPrinter", "Velora PDF");
        plat::Registry::WriteString("Software\\Velora\\Printing", "PdfOutputFolder", plat::ToGbk(pdf));
    }
}

}  // namespace sample
