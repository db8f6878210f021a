// Page building: template lines are copied onto pages, filled and written as page files.
// Every build runs its mode twice over the same control flow: a dry run that only places
// rows and counts blocks and pages, then the real run, whose totals and page numbers read
// the dry run's plan. So the page count, the page numbers and every total agree with the
// pages that are written.
#include <cmath>

#include "engine/printer/CPrinters.h"
#include "engine/run/ReportRun.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"

namespace {
int32_t CeilDiv(int32_t a, int32_t b) { return b <= 0 ? a : (a + b - 1) / b; }
}  // namespace

void TReportRun::ClassifyLines() {
    HeadCount = DataCount = TailCount = 0;
    for (const TReportLine* line : TemplateLines) {
        bool data = false;
        for (const TReportCell* cell : line->Cells)
            if (!cell->CellText.empty() && cell->CellText[0] == '#') data = true;
        if (data) ++DataCount;
        else if (DataCount == 0) ++HeadCount;
    }
    TailCount = static_cast<int32_t>(TemplateLines.size()) - HeadCount - DataCount;
}

TReportRun::Mode TReportRun::DecideMode() const {
    if (FenDan == 1 && FenField.size() > 1 && !OnePage) return Mode::Split;
    if (OnePage) return Mode::OnePage;
    if (VoucherMode) return Mode::Voucher;
    return Mode::Normal;
}

void TReportRun::BuildSplitGroups() {
    Groups.clear();
    try {
        if (!DetailData->Active()) DetailData->Open();
        DetailData->First();
        const AnsiString name = GetFieldName(FenField);
        TField* field = DetailData->FindField(name);
        auto value = [&] { return field ? field->AsString() : AnsiString(); };
        if (DetailData->Eof()) {
            Groups.push_back({AnsiString(), 0});
            return;
        }
        TFenDanType group{value(), 0};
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
        ShowInfo(G("获取分单数据列表信息时出错:") + e.what());
    }
}

int32_t TReportRun::CountSplitPages() const {
    if (FendanAndOnePager) return 1;
    const int32_t perPage = DataLine <= 0 ? 1 : DataLine;
    int32_t pages = 0;
    for (const TFenDanType& g : Groups) pages += g.Count > perPage ? CeilDiv(g.Count, perPage) : 1;
    return pages;
}

int32_t TReportRun::BuildVoucherList() {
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
            const int32_t count = std::max(0, end - start + 1);
            Groups.push_back({G("凭证打印"), count});
            voucherStarts_.push_back(start);
            pages += count <= perPage ? 1 : CeilDiv(count, perPage);
            MasterData->Next();
        }
    } catch (const std::exception& e) {
        ShowInfo(G("获取凭证打印数据列表信息时出错:") + e.what());
    }
    return pages;
}

void TReportRun::ResetRun() {
    BlockCounter = 1;
    CurrentPage = 1;
    RowCounter = 1;
    ClearPageLines();
}

int32_t TReportRun::BuildPages() {
    pagesWritten_ = 0;
    if (ErrorFlag) return 0;
    // Pages of an earlier document must never print with this one.
    pageFiles_.Clear();
    const int32_t n = DetailData->Active() ? DetailData->RecordCount() : 0;
    if (!FixRow) DataLine = std::min(DataLine, n);
    if (DataLine <= 0) DataLine = 1;
    const Mode mode = DecideMode();
    sums_.clear();
    reportedUnsupported_.clear();
    if (mode == Mode::Split) {
        if (DetailData->Active()) DetailData->First();
        BuildSplitGroups();
    } else if (mode == Mode::Voucher) {
        BuildVoucherList();
    } else {
        Groups.clear();
    }
    const int32_t savedRowCounter = RowCounter;
    const int32_t savedDataLine = DataLine;
    plan_.clear();
    RunMode(mode, true);
    TotalPages = pagesWritten_;
    RowCounter = savedRowCounter;
    DataLine = savedDataLine;
    pagesWritten_ = 0;
    RunMode(mode, false);
    return pagesWritten_;
}

void TReportRun::RunMode(Mode mode, bool Dry) {
    CurrentPage = 1;
    BlockCounter = 1;
    blockIndex_ = 0;
    building_ = Block{};
    rowsOnPage_ = 0;
    dryLines_ = 0;
    firstDataLineOnPage_ = -1;
    ClearPageLines();
    switch (mode) {
        case Mode::Normal: RunNormal(Dry); break;
        case Mode::Split: RunSplit(Dry); break;
        case Mode::Voucher: RunVoucher(Dry); break;
        case Mode::OnePage: RunOnePage(Dry); break;
    }
    ClearPageLines();
}

void TReportRun::AppendLines(int32_t first, int32_t count, bool Dry) {
    if (count <= 0) return;
    if (Dry) {
        dryLines_ += count;
        return;
    }
    for (int32_t i = first; i < first + count; ++i) BuildOutputLine(*TemplateLines[static_cast<size_t>(i)], true);
}

void TReportRun::PlaceRow(int32_t row, bool Dry, int32_t rowsPerPage) {
    if (Dry) {
        if (!building_.Ranges.empty() && building_.Ranges.back().second == row - 1) building_.Ranges.back().second = row;
        else building_.Ranges.push_back({row, row});
        building_.LastRow = row;
        building_.RunStart = runStart_;
        AppendLines(HeadCount, DataCount, true);
        return;
    }
    if (firstDataLineOnPage_ < 0) firstDataLineOnPage_ = static_cast<int32_t>(PageLines.size());
    for (int32_t i = HeadCount; i < HeadCount + DataCount; ++i) {
        BuildOutputLine(*TemplateLines[static_cast<size_t>(i)], true);
        if (rowsPerPage > 0 && rowsOnPage_ < rowsPerPage && !PageLines.empty() &&
            PageLines.back()->LineRect.Bottom > Fheigth - BottomMarginPx)
            ShowInfo(G("你设计时的数据行数在一页纸中无法完全显示!,请调整数据行数的设定。"));
    }
}

bool TReportRun::AddHeadLines(bool Dry) {
    try {
        AppendLines(0, HeadCount, Dry);
        return true;
    } catch (const std::exception& e) {
        ShowMsg(G("添加报表头时产生错误!") + e.what(), plat::MB_ICONSTOP);
        return false;
    }
}

void TReportRun::AppendBlankLines(int32_t count, bool Dry) {
    for (int32_t i = 0; i < count; ++i) {
        if (!PageOpen(Dry)) return;  // nothing to copy
        if (Dry) {
            ++dryLines_;
            continue;
        }
        BuildOutputLine(*PageLines.back(), false);
    }
}

void TReportRun::WritePage(int32_t PageNo, bool Dry) {
    ++pagesWritten_;
    if (Dry) {
        dryLines_ = 0;
        return;
    }
    SavePageFile(PageNo);
    firstDataLineOnPage_ = -1;
}

bool TReportRun::ClosePage(bool Continued, bool Dry) {
    try {
        AppendLines(HeadCount + DataCount, TailCount, Dry);
        // The block is closed: later evaluations belong to the next one.
        if (Dry) {
            building_.RunStart = runStart_;
            if (building_.Ranges.empty()) building_.LastRow = runStart_ - 1;
            plan_.push_back(building_);
            const int32_t last = building_.LastRow;
            building_ = Block{};
            building_.LastRow = last;
        } else {
            ++blockIndex_;
        }
        OnePageHeight = 0;
        OnePageWidth = 0;
        if (OnePage) {
            if (!Dry) {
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
            WritePage(1, Dry);
        } else if (BlockCounter >= TablesPerPage || !Continued) {
            WritePage(CurrentPage, Dry);
            ++CurrentPage;
            if (FenDan != 1 || FenField.size() <= 1) BlockCounter = 1;
            if (Continued && RepeatHead) AddHeadLines(Dry);
        } else if (OneRow == 1 && RepeatHead && CurrentPage < TotalPages) {
            AddHeadLines(Dry);
        }
        return true;
    } catch (const std::exception& e) {
        ShowMsg(G("添加报表尾部数据时产生错误:") + e.what(), plat::MB_ICONSTOP);
        return false;
    }
}

void TReportRun::RunNormal(bool Dry) {
    ResetRun();
    const int32_t n = DetailData->Active() ? DetailData->RecordCount() : 0;
    CurrentGroup = {AnsiString(), n};
    ClassifyLines();
    runStart_ = 1;
    const int32_t masters = MasterData->Active() ? MasterData->RecordCount() : 0;
    if (!Dry && MasterData->Active()) MasterData->First();
    for (int32_t m = 0; m < masters; ++m) {
        if (!Dry && DetailData->Active()) DetailData->First();
        rowsOnPage_ = 0;
        AddHeadLines(Dry);
        for (int32_t k = 1; k <= n; ++k) {
            ++rowsOnPage_;
            PlaceRow(k, Dry);
            if (rowsOnPage_ >= DataLine) {
                ++BlockCounter;
                rowsOnPage_ = 0;
                ClosePage(k != n, Dry);
            }
            if (!Dry) DetailData->Next();
        }
        if (!Dry) MasterData->Next();
    }
    if (PageOpen(Dry)) {
        if (FixRow) AppendBlankLines(DataLine - rowsOnPage_, Dry);
        ClosePage(false, Dry);
    }
    --CurrentPage;
    ClearPageLines();
}

void TReportRun::RunSplit(bool Dry) {
    rowsOnPage_ = 0;
    CurrentGroup = {AnsiString(), 0};
    ClassifyLines();
    const int32_t masters = MasterData->Active() ? MasterData->RecordCount() : 0;
    if (!Dry && MasterData->Active()) MasterData->First();
    for (int32_t m = 0; m < masters; ++m) {
        if (!Dry && DetailData->Active()) DetailData->First();
        int32_t offset = 0;
        for (const TFenDanType& group : Groups) {
            rowsOnPage_ = 0;
            BlockCounter = 1;
            CurrentGroup = group;
            runStart_ = offset + 1;
            AddHeadLines(Dry);
            const int32_t perPage = FixRow ? DataLine : std::min(DataLine, group.Count);
            for (int32_t k = 1; k <= group.Count; ++k) {
                ++rowsOnPage_;
                PlaceRow(offset + k, Dry, perPage);
                if (rowsOnPage_ >= perPage || k == group.Count) {
                    if (k == group.Count) {
                        if (FixRow) AppendBlankLines(perPage - rowsOnPage_, Dry);
                        rowsOnPage_ = 0;
                        ClosePage(false, Dry);
                    } else {
                        rowsOnPage_ = 0;
                        ClosePage(true, Dry);
                    }
                    ++BlockCounter;
                }
                if (!Dry) DetailData->Next();
            }
            if (group.Count == 0 && PageOpen(Dry)) {
                if (FixRow) AppendBlankLines(perPage - rowsOnPage_, Dry);
                ClosePage(false, Dry);
                ++BlockCounter;
            }
            offset += group.Count;
        }
        if (!Dry) MasterData->Next();
    }
    if (PageOpen(Dry)) {
        if (FixRow) AppendBlankLines(DataLine - rowsOnPage_, Dry);
        ClosePage(false, Dry);
    }
    --CurrentPage;
}

void TReportRun::RunVoucher(bool Dry) {
    CurrentGroup = {AnsiString(), 0};
    ClassifyLines();
    const int32_t n = DetailData->Active() ? DetailData->RecordCount() : 0;
    if (!Dry && MasterData->Active()) MasterData->First();
    for (size_t v = 0; v < Groups.size(); ++v) {
        const TFenDanType group = Groups[v];
        const int32_t start = v < voucherStarts_.size() ? voucherStarts_[v] : 1;
        rowsOnPage_ = 0;
        BlockCounter = 1;
        CurrentGroup = group;
        runStart_ = start;
        if (!Dry) {
            // The voucher's own rows: STARTREC to ENDREC.
            if (start >= 1 && start <= n) DetailData->SetRecNo(start);
            else if (DetailData->Active()) {
                DetailData->Last();
                DetailData->Next();
            }
        }
        AddHeadLines(Dry);
        const int32_t perPage = FixRow ? DataLine : std::min(DataLine, group.Count);
        for (int32_t k = 1; k <= group.Count; ++k) {
            ++rowsOnPage_;
            PlaceRow(start + k - 1, Dry, perPage);
            if (rowsOnPage_ >= perPage) {
                ++BlockCounter;
                rowsOnPage_ = 0;
                ClosePage(k != group.Count, Dry);
            }
            if (!Dry && !DetailData->Eof()) DetailData->Next();
        }
        if (PageOpen(Dry)) {
            if (FixRow) AppendBlankLines(perPage - rowsOnPage_, Dry);
            ++BlockCounter;
            ClosePage(false, Dry);
        }
        if (!Dry) MasterData->Next();
    }
    --CurrentPage;
}

void TReportRun::RunOnePage(bool Dry) {
    const int32_t n = DetailData->Active() ? DetailData->RecordCount() : 0;
    CurrentGroup = {AnsiString(), n};
    ClassifyLines();
    runStart_ = 1;
    const int32_t masters = MasterData->Active() ? MasterData->RecordCount() : 0;
    if (!Dry && MasterData->Active()) MasterData->First();
    for (int32_t m = 0; m < masters; ++m) {
        if (!Dry && DetailData->Active()) DetailData->First();
        rowsOnPage_ = 0;
        AddHeadLines(Dry);
        DataLine = std::max(n, 1);
        for (int32_t k = 1; k <= n; ++k) {
            ++rowsOnPage_;
            PlaceRow(k, Dry);
            if (!Dry) DetailData->Next();
        }
        if (!Dry) MasterData->Next();
    }
    if (PageOpen(Dry)) {
        if (FixRow) AppendBlankLines(DataLine - rowsOnPage_, Dry);
        ClosePage(false, Dry);
    }
    CurrentPage = 1;
    ClearPageLines();
}

// ---- Output lines ----

void TReportRun::FillCell(TReportCell& target, const TReportCell& source) {
    AnsiString text = IsMarkup(source.CellText) ? EvaluateCellText(source) : source.CellText;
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
    PageLines.push_back(line.release());
    size_t relayoutFrom = PageLines.size() - 1;
    for (const TReportCell* source : TemplateLine.Cells) {
        auto cell = std::make_unique<TReportCell>();
        cell->SetOwnerLine(target);
        cell->AssignCell(source, false);
        TReportCell* copy = cell.get();
        target->Cells.push_back(cell.release());
        if (!source->OwnerCell && !source->CellText.empty()) {
            if (Fill) FillCell(*copy, *source);
            else copy->CellText.clear();
        }
        if (source->OwnerCell) {
            // Attach to the latest copy of the master on this page.
            TReportCell* masterCopy = nullptr;
            for (auto it = CellMap.rbegin(); it != CellMap.rend(); ++it)
                if (it->PrevCell == source->OwnerCell) {
                    masterCopy = it->ThisCell;
                    break;
                }
            if (masterCopy) {
                masterCopy->AddOwnedCell(copy);
                if (masterCopy->OwnerLine) {
                    size_t masterLine = static_cast<size_t>(masterCopy->OwnerLine->LineIndex);
                    relayoutFrom = std::min(relayoutFrom, masterLine);
                }
            } else {
                CellMap.push_back({source->OwnerCell, copy});
            }
        }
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
    for (size_t i = from; i < PageLines.size(); ++i) PageLines[i]->UpdateLineHeight();
    int32_t top = TopMarginPx;
    if (from > 0 && from <= PageLines.size()) top = PageLines[from - 1]->LineTop + PageLines[from - 1]->GetLineHeight();
    for (size_t i = from; i < PageLines.size(); ++i) {
        TReportLine* line = PageLines[i];
        line->LineIndex = static_cast<int32_t>(i);
        line->SetLineTop(top);
        TRect r = line->LineRect;
        line->UpdateLineRect(r);
        top += line->GetLineHeight();
    }
}
