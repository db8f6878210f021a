// A realistic bill for benchmarks: a head with company and document fields, a two-line detail
// row, a tail with page total, running total, grand total, capital amount boxes and page
// numbers; detail data of any size.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/ReportRun.h"
#include "engine/Utils.h"
#include "platform/files.h"

namespace billbench {

inline void PrepareFolders() {
    char tmpl[] = "/tmp/velora-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir) setenv("VELORA_MODULE_DIR", dir, 1);
    plat::CreateDir(plat::NativeName(GetDataPath()));
}

// Peak resident memory since the last reset, in kB.
inline long PeakMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

inline void ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

inline std::vector<uint8_t> DetailPacket(int rows) {
    TClientDataSet set;
    set.FieldDefs().Add("code", ftString, 12);
    set.FieldDefs().Add(G("品名"), ftString, 30);
    set.FieldDefs().Add("qty", ftInteger);
    set.FieldDefs().Add("price", ftFloat);
    set.FieldDefs().Add("amount", ftFloat);
    set.CreateDataSet();
    for (int i = 1; i <= rows; ++i) {
        const double price = 1.25 + (i % 17);
        const int qty = 1 + i % 9;
        set.AppendRecord({AnsiString("C") + std::to_string(100000 + i), G("办公用品") + std::to_string(i % 50),
                          int64_t{qty}, price, price * qty});
    }
    return set.Data();
}

inline std::vector<uint8_t> MasterPacket() {
    TClientDataSet set;
    set.FieldDefs().Add(G("单据编号"), ftString, 20);
    set.FieldDefs().Add(G("公司名称"), ftString, 40);
    set.CreateDataSet();
    set.AppendRecord({AnsiString("XS-2026-0001"), G("示例贸易有限公司")});
    return set.Data();
}

inline void WriteBillTemplate(TStream& stream) {
    TPageHeader header;
    header.LeftMarginPx = header.RightMarginPx = header.TopMarginPx = header.BottomMarginPx = 76;
    header.RowsPerPage = 20;
    TReportSettings settings;
    const std::vector<std::vector<const char*>> texts = {
        {"@公司名称", "销售单", "`总页码"},
        {"单据编号", "@单据编号", "日期", "`日期"},
        {"编码", "品名", "数量", "单价", "金额"},
        {"#code", "#品名", "#qty", "#price", "#amount"},
        {"", "", "", "", "#amount"},
        {"本页合计", "!amount", "累计", "*amount", "^amount"},
        {"大写", "~amount", "\\~amount4", "\\~amount3", "\\~amount2", "\\~amount1", "\\~amount0"},
        {"`页码", "`总页", "`本页行数"},
    };
    std::vector<std::unique_ptr<TReportLine>> owned;
    std::vector<TReportLine*> lines;
    for (size_t i = 0; i < texts.size(); ++i) {
        auto line = std::make_unique<TReportLine>();
        line->LineIndex = static_cast<int32_t>(i);
        line->CreateLine(76, static_cast<int32_t>(texts[i].size()), 616);
        for (size_t c = 0; c < texts[i].size(); ++c) line->Cells[c]->CellText = G(texts[i][c]);
        lines.push_back(line.get());
        owned.push_back(std::move(line));
    }
    lines[3]->Cells[3]->NumberFormat = 2;
    lines[3]->Cells[4]->NumberFormat = 2;
    lines[3]->Cells[4]->AccountingStyle = true;
    lines[5]->Cells[1]->NumberFormat = 2;
    lines[5]->Cells[3]->NumberFormat = 2;
    lines[5]->Cells[4]->NumberFormat = 2;
    std::vector<TExpressInfo> none;
    WriteTemplateStream(stream, TemplateView{header, settings, lines, none});
}

// Current resident memory in kB.
inline long ResidentMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

// One run over `rows` detail rows: Prepare() loads the template and the data, Build() builds
// every page file anew.
class BillRun {
public:
    explicit BillRun(int rows) : master_(MasterPacket()), detail_(DetailPacket(rows)) { WriteBillTemplate(template_); }
    void Prepare() {
        run_ = std::make_unique<TReportRun>();
        run_->LoadReportStream(template_);
        run_->PrepareData(&master_, &detail_, nullptr);
    }
    int Build() { return run_->BuildPages(); }

private:
    std::vector<uint8_t> master_, detail_;
    TMemoryStream template_;
    std::unique_ptr<TReportRun> run_;
};

}  // namespace billbench
