// Page building: the pages are planned first (PagePlan), then template lines are copied onto
// pages by the plan's steps, filled and written as page files. So the page count, the page
// numbers and every total agree with the pages that are written.
#include <cmath>

#include "engine/printer/CPrinters.h"
#include "engine/run/ReportRun.h"
#include "platform/ui/messages.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"

namespace {
// Rounds up, so 25 / 10 gives 3. A non-positive divisor returns a unchanged.
int32_t CeilDiv(int32_t a, int32_t b) { return b <= 0 ? a : (a + b - 1) / b; }
}  // namespace

void TReportRun::ClassifyLines() {
    // A line is a data line when any cell starts with '#'. Lines before the first data line are
    // head lines, and every other line, including one between data lines, counts as tail.
    HeadCount = DataCount = TailCount = 0;
    for (const TReportLine* line : TemplateLines) {
        bool data = false;
        for (const TReportCell* cell : line->Cells)
            if (!cell->CellText.empty() && cell->CellText[0] == '#') data = true;
        if (data) ++DataCount;
        else if (DataCount == 0) ++HeadCount;
    }
    // Head, data and tail lines are later taken as consecutive index ranges in that order.
    TailCount = static_cast<int32_t>(TemplateLines.size()) - HeadCount - DataCount;
}

TBuildMode TReportRun::DecideMode() const {
    // Split needs FenDan 1 and a field markup longer than one character, and gives way to OnePage.
    // OnePage wins over voucher mode.
    if (FenDan == 1 && FenField.size() > 1 && !OnePage) return TBuildMode::Split;
    if (OnePage) return TBuildMode::OnePage;
    if (VoucherMode) return TBuildMode::Voucher;
    return TBuildMode::Normal;
}

void TReportRun::BuildSplitGroups() {
    Groups.clear();
    try {
        if (!DetailData->Active()) DetailData->Open();
        DetailData->First();
        const AnsiString name = GetFieldName(FenField);
        TField* field = DetailData->FindField(name);
        auto value = [&] { return field ? field->AsString() : AnsiString(); };
        // An empty detail set still gets one unnamed group of 0 rows.
        if (DetailData->Eof()) {
            Groups.push_back({AnsiString(), 0});
            return;
        }
        TFenDanType group{value(), 0};
        // Groups are runs of equal consecutive values, not distinct values: A, A, B, A gives A 2,
        // B 1, A 1. A missing field makes every value empty, so all rows form one group.
        while (!DetailData->Eof()) {
            AnsiString v = value();
            if (v != group.Name) {
                Groups.push_back(group);
                group = {v, 0};
            }
            ++group.Count;
            DetailData->Next();
        }
        Groups.push_back(group);
    } catch (const std::exception& e) {
        // A read failure keeps the groups collected so far and marks the build failed.
        ShowInfo(G("获取分单数据列表信息时出错:") + e.what());
        pagesFailed_ = true;
    }
}

int32_t TReportRun::CountSplitPages() const {
    if (FendanAndOnePager) return 1;
    const int32_t perPage = DataLine <= 0 ? 1 : DataLine;
    int32_t pages = 0;
    // Each group takes at least one page: with DataLine 10, a group of 25 rows takes 3 pages and
    // an empty group takes 1.
    for (const TFenDanType& g : Groups) pages += g.Count > perPage ? CeilDiv(g.Count, perPage) : 1;
    return pages;
}

int32_t TReportRun::BuildVoucherList() {
    // With ErrorFlag set no list is built and 1 is returned.
    if (ErrorFlag) return 1;
    int32_t pages = 0;
    Groups.clear();
    voucherStarts_.clear();
    try {
        if (!MasterData->Active()) MasterData->Open();
        MasterData->First();
        const int32_t perPage = DataLine <= 0 ? 1 : DataLine;
        while (!MasterData->Eof()) {
            const int32_t start = MasterData->FieldByName("STARTREC")->AsInteger();
            const int32_t end = MasterData->FieldByName("ENDREC")->AsInteger();
            // An ENDREC below STARTREC counts as an empty voucher, which still takes one page.
            const int32_t count = std::max(0, end - start + 1);
            Groups.push_back({G("凭证打印"), count});
            // voucherStarts_ stays index-aligned with Groups; PlanSettings passes it on only in
            // voucher mode.
            voucherStarts_.push_back(start);
            pages += count <= perPage ? 1 : CeilDiv(count, perPage);
            MasterData->Next();
        }
    } catch (const std::exception& e) {
        ShowInfo(G("获取凭证打印数据列表信息时出错:") + e.what());
        pagesFailed_ = true;
    }
    return pages;
}

// Returns the counters to the first page, block and row, and drops any built lines.
void TReportRun::ResetRun() {
    BlockCounter = 1;
    CurrentPage = 1;
    RowCounter = 1;
    ClearPageLines();
}

TPlanSettings TReportRun::PlanSettings(TBuildMode mode) const {
    TPlanSettings s;
    s.Mode = mode;
    // Inactive data sets count as 0 rows. The plan is made from these values alone, so later
    // changes do not reach it.
    s.DetailRows = DetailData->Active() ? DetailData->RecordCount() : 0;
    s.MasterRecords = MasterData->Active() ? MasterData->RecordCount() : 0;
    for (const TFenDanType& group : Groups) s.GroupCounts.push_back(group.Count);
    if (mode == TBuildMode::Voucher) s.VoucherStarts = voucherStarts_;
    s.DataLine = DataLine;
    s.FixRow = FixRow;
    s.RepeatHead = RepeatHead;
    s.TablesPerPage = TablesPerPage;
    s.OneRow = OneRow;
    s.HeadCount = HeadCount;
    s.DataCount = DataCount;
    s.TailCount = TailCount;
    return s;
}

namespace {
// Raised when a page file cannot be written: the build stops there (the message is shown).
struct EPageFileFailed {};
}  // namespace

int32_t TReportRun::BuildPages() {
    pagesWritten_ = 0;
    pagesFailed_ = false;
    if (ErrorFlag) return 0;
    // Without the page folder nothing is built and the run is marked failed.
    if (!OwnPageFolder(true)) {
        pagesFailed_ = true;
        return 0;
    }
    // Pages of an earlier document must never print with this one.
    pageFiles_.Clear();
    const int32_t n = DetailData->Active() ? DetailData->RecordCount() : 0;
    // Unless FixRow is set, rows per page shrink to the row count: DataLine 20 with 7 rows becomes
    // 7, and 0 rows becomes 1 on the next line.
    if (!FixRow) DataLine = std::min(DataLine, n);
    if (DataLine <= 0) DataLine = 1;
    const TBuildMode mode = DecideMode();
    // Totals and the notes on unsupported types are cleared because the data may have changed
    // since the last build.
    sums_.clear();
    reportedUnsupported_.clear();
    if (mode == TBuildMode::Split) {
        if (DetailData->Active()) DetailData->First();
        BuildSplitGroups();
    } else if (mode == TBuildMode::Voucher) {
        BuildVoucherList();
    } else {
        Groups.clear();
    }
    ClassifyLines();
    plan_ = PlanPages(PlanSettings(mode));
    // TotalPages is set from the plan before any page is filled, so page-count items and the
    // last-page test for grand totals see the final count.
    TotalPages = plan_.Pages;
    if (mode == TBuildMode::Normal) RowCounter = 1;
    try {
        BuildPlannedPages();
    } catch (const EPageFileFailed&) {
        // A document with a page missing is never printed: none of it is kept.
        pagesFailed_ = true;
        // EPageFileFailed is not a std::exception, so it passes the catches in ClosePage and lands
        // here.
        pagesWritten_ = 0;
        ClearPageLines();
        pageFiles_.Clear();
    }
    return pagesWritten_;
}

void TReportRun::BuildPlannedPages() {
    ClearPageLines();
    firstDataLineOnPage_ = -1;
    const int32_t rows = DetailData->Active() ? DetailData->RecordCount() : 0;
    // Indexes outside Groups, including -1 for no group, give an unnamed group with
    // plan_.NoGroupCount rows.
    auto groupOf = [&](int32_t index) {
        return index >= 0 && static_cast<size_t>(index) < Groups.size() ? Groups[static_cast<size_t>(index)]
                                                                        : TFenDanType{AnsiString(), plan_.NoGroupCount};
    };
    CurrentGroup = groupOf(-1);
    int32_t group = -1;
    for (const TPlanStep& step : plan_.Steps) {
        // CurrentPage, BlockCounter and blockIndex_ are set before each step, so the totals and
        // page items a step fills use its page and block.
        CurrentPage = step.Page;
        BlockCounter = step.Table;
        blockIndex_ = static_cast<size_t>(step.Block);
        if (step.Group != group) {
            group = step.Group;
            CurrentGroup = groupOf(group);
        }
        switch (step.What) {
            case TPlanStep::MasterFirst:
                if (MasterData->Active()) MasterData->First();
                break;
            case TPlanStep::MasterNext: MasterData->Next(); break;
            case TPlanStep::DetailFirst:
                if (DetailData->Active()) DetailData->First();
                break;
            case TPlanStep::DetailNext:
                if (!DetailData->Eof()) DetailData->Next();
                break;
            case TPlanStep::DetailSeek:
                // A voucher's own rows: STARTREC to ENDREC.
                if (step.Value >= 1 && step.Value <= rows) DetailData->SetRecNo(step.Value);
                else if (DetailData->Active()) {
                    // A seek outside 1..rows leaves the cursor past the last row, so detail fields
                    // read blank.
                    DetailData->Last();
                    DetailData->Next();
                }
                break;
            case TPlanStep::SetDataLine: DataLine = step.Value; break;
            case TPlanStep::Head: AddHeadLines(); break;
            case TPlanStep::Row: PlaceRow(step.Check); break;
            case TPlanStep::Blank: AppendBlankLines(step.Value); break;
            case TPlanStep::Close: ClosePage(step.Value); break;
        }
    }
    // After the last step the plan's end page and table stay set, and the working lines are
    // dropped.
    CurrentPage = plan_.EndPage;
    BlockCounter = plan_.EndTable;
    ClearPageLines();
}

void TReportRun::PlaceRow(bool checkHeight) {
    // Remembers where this page's first data row starts; BuildOutputLine measures blank lines from
    // there.
    if (firstDataLineOnPage_ < 0) firstDataLineOnPage_ = static_cast<int32_t>(PageLines.size());
    for (int32_t i = HeadCount; i < HeadCount + DataCount; ++i) {
        BuildOutputLine(*TemplateLines[static_cast<size_t>(i)], true);
        // The message is shown for each data line that ends below the bottom margin, not once per
        // page.
        if (checkHeight && !PageLines.empty() && PageLines.back()->LineRect.Bottom > Fheigth - BottomMarginPx)
            ShowInfo(G("你设计时的数据行数在一页纸中无法完全显示!,请调整数据行数的设定。"));
    }
}

void TReportRun::AppendLines(int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; ++i) BuildOutputLine(*TemplateLines[static_cast<size_t>(i)], true);
}

bool TReportRun::AddHeadLines() {
    try {
        AppendLines(0, HeadCount);
        return true;
    } catch (const std::exception& e) {
        ShowMsg(G("添加报表头时产生错误!") + e.what(), plat::MB_ICONSTOP);
        pagesFailed_ = true;
        return false;
    }
}

void TReportRun::AppendBlankLines(int32_t count) {
    // Each blank line copies the layout of the last page line without text. Nothing is added to an
    // empty page.
    for (int32_t i = 0; i < count && !PageLines.empty(); ++i) BuildOutputLine(*PageLines.back(), false);
}

bool TReportRun::ClosePage(int32_t PageNo) {
    try {
        // Tail lines are added even when PageNo is 0, but only a positive PageNo writes a file and
        // counts a page.
        AppendLines(HeadCount + DataCount, TailCount);
        OnePageHeight = 0;
        OnePageWidth = 0;
        // In one-page mode the page is measured from its lines: the height is the sum of line
        // heights plus top and bottom margins, and the width is the rightmost line edge plus side
        // margins.
        if (OnePage) {
            int32_t height = 0, right = 0;
            for (const TReportLine* line : PageLines) {
                height += line->GetLineHeight();
                right = std::max(right, line->LineRect.Right);
            }
            OnePageHeight = height + BottomMarginPx + TopMarginPx;
            OnePageWidth = right + LeftMarginPx + RightMarginPx;
            PageWidth = Fwidth = OnePageWidth;
            Pageheight = Fheigth = OnePageHeight;
            TPoint paper;
            TPrinter::ScreenPixelsToPaper(TPoint{OnePageWidth, OnePageHeight}, paper);
            PageWidthMM = paper.X;
            PageHeightMM = paper.Y;
        }
        if (PageNo > 0) {
            ++pagesWritten_;
            // A save failure throws past the catch below and ends the whole build in BuildPages.
            if (!SavePageFile(PageNo)) throw EPageFileFailed{};
            firstDataLineOnPage_ = -1;
        }
        return true;
    } catch (const std::exception& e) {
        ShowMsg(G("添加报表尾部数据时产生错误:") + e.what(), plat::MB_ICONSTOP);
        pagesFailed_ = true;
        return false;
    }
}

// ---- Output lines ----

void TReportRun::FillCell(TReportCell& target, const TReportCell& source) {
    AnsiString text = IsMarkup(source.CellText) ? EvaluateCellText(source) : source.CellText;
    // SymbolPrefix is added even when the evaluated text is empty.
    if (!source.SymbolPrefix.empty()) text = source.SymbolPrefix + text;
    target.CellText = text;
}

void TReportRun::BuildOutputLine(const TReportLine& TemplateLine, bool Fill) {
    auto line = std::make_unique<TReportLine>();
    line->OwnerGrid = TemplateLine.OwnerGrid;
    line->LineHeight = TemplateLine.LineHeight;
    line->DragHeight = TemplateLine.DragHeight;
    int32_t blankHeight = 0;
    if (Fill) {
        // Kind 1 lines are filled from the template. Kind 2 lines are blank, and their height is
        // the sum of the DataCount lines from firstDataLineOnPage_, the height of one data row.
        line->LineKind = 1;
    } else {
        line->LineKind = 2;
        if (firstDataLineOnPage_ >= 0)
            for (int32_t i = 0; i < DataCount; ++i) {
                const size_t at = static_cast<size_t>(firstDataLineOnPage_ + i);
                if (at < PageLines.size()) blankHeight += PageLines[at]->GetLineHeight();
            }
    }
    TReportLine* target = line.get();
    PageLines.push_back(std::move(line));
    size_t relayoutFrom = PageLines.size() - 1;
    for (const TReportCell* source : TemplateLine.Cells) {
        auto cell = std::make_unique<TReportCell>();
        cell->SetOwnerLine(target);
        cell->AssignCell(source, false);
        TReportCell* copy = cell.get();
        target->Cells.push_back(std::move(cell));
        // Cells owned by a master are neither filled nor cleared. Other cells with text are
        // filled, or cleared on blank lines.
        if (!source->OwnerCell && !source->CellText.empty()) {
            if (Fill) FillCell(*copy, *source);
            else copy->CellText.clear();
        }
        if (source->OwnerCell) {
            // Attach to the latest copy of the master on this page.
            TReportCell* masterCopy = nullptr;
            // Searches CellMap from the newest entry, so a slave joins the latest copy of its
            // master on this page.
            for (auto it = CellMap.rbegin(); it != CellMap.rend(); ++it)
                if (it->PrevCell == source->OwnerCell) {
                    masterCopy = it->ThisCell;
                    break;
                }
            if (masterCopy) {
                masterCopy->AddOwnedCell(copy);
                if (masterCopy->OwnerLine) {
                    size_t masterLine = static_cast<size_t>(masterCopy->OwnerLine->LineIndex);
                    // Joining a master on an earlier line changes that block's heights, so layout
                    // restarts at the master's line.
                    relayoutFrom = std::min(relayoutFrom, masterLine);
                }
            } else {
                CellMap.push_back({source->OwnerCell, copy});
            }
        }
        // Only template cells that own other cells are recorded as masters.
        if (!source->OwnedCells.empty()) CellMap.push_back({const_cast<TReportCell*>(source), copy});
        copy->CalcMinHeight();
    }
    LayoutPageLinesFrom(relayoutFrom);
    if (!Fill) target->SetDragHeight(blankHeight);
}

void TReportRun::LayoutPageLinesFrom(size_t from) {
    // Lines before `from` are unchanged: only a new line, or the lines of a block that a new
    // slave joined, need their heights again; tops follow from the line before.
    for (size_t i = from; i < PageLines.size(); ++i)
        for (TReportCell* cell : PageLines[i]->Cells)
            if (!cell->OwnedCells.empty()) cell->CalcMinHeight();
    // Line heights are recomputed after the master cells' minimum heights, since a line's height
    // follows its cells.
    for (size_t i = from; i < PageLines.size(); ++i) PageLines[i]->UpdateLineHeight();
    int32_t top = TopMarginPx;
    // Tops continue from the unchanged line before from; from 0 starts at the top margin.
    if (from > 0 && from <= PageLines.size()) top = PageLines[from - 1]->LineTop + PageLines[from - 1]->GetLineHeight();
    for (size_t i = from; i < PageLines.size(); ++i) {
        TReportLine* line = PageLines[i];
        // LineIndex is renumbered here, and BuildOutputLine reads it to find a master's line.
        line->LineIndex = static_cast<int32_t>(i);
        line->SetLineTop(top);
        TRect r = line->LineRect;
        line->UpdateLineRect(r);
        top += line->GetLineHeight();
    }
}
