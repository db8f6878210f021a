// The grid's editing operations: tables, lines and cells added and deleted, merging,
// splitting, dividing, widths, heights and cell properties. Each does nothing when its
// precondition is not met.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "engine/grid/ReportControl.h"
#include "platform/ui/messages.h"

namespace {

// The distinct lines of the cells, in the order they first occur.
std::vector<TReportLine*> LinesOf(const std::vector<TReportCell*>& cells) {
    // A cell with no owner line is skipped, and the linear search keeps each line once in
    // first-seen order: cells lying in lines A, B, A give [A, B].
    std::vector<TReportLine*> lines;
    for (TReportCell* cell : cells)
        if (cell->OwnerLine && std::find(lines.begin(), lines.end(), cell->OwnerLine) == lines.end())
            lines.push_back(cell->OwnerLine);
    return lines;
}

// Frees a cell: it leaves the line that owns it. Drop every reference to it first.
void FreeFromLine(TReportCell* cell) {
    // Only the first matching entry is erased. A cell without an owner line, or one missing from
    // its line's list, is left as it is.
    if (!cell->OwnerLine) return;
    auto& cells = cell->OwnerLine->Cells;
    auto it = std::find(cells.begin(), cells.end(), cell);
    if (it != cells.end()) cells.erase(it);
}

// The cell must have an owner line. If the cell is not in the list, std::find returns end and the
// result equals the line's cell count.
int32_t IndexInLine(const TReportCell* cell) {
    const auto& cells = cell->OwnerLine->Cells;
    return static_cast<int32_t>(std::find(cells.begin(), cells.end(), cell) - cells.begin());
}

}  // namespace

// ---- tables ----

bool TReportControl::NewTable(int32_t cols, int32_t rows) {
    // When lines already exist, the user must confirm first. Declining returns false and leaves
    // the grid untouched. Accepting drops every cell reference before the lines are freed, then
    // sets the zoom back to 100.
    if (!Printlines.empty()) {
        if (!AskConfirm(G("当前正在编辑状态是否需要关闭当前文件？"))) return false;
        ForgetAllCells();
        FreeAllLines();
        SetZoom(100);
        repaint();
    }
    // The lines are laid out for a 768-pixel page; the control keeps showing its own page at
    // the zoom in force, as painting maps the page onto the control.
    constexpr int32_t kNewTableWidth = 768;
    FitToPage();
    auto line = std::make_unique<TReportLine>();
    line->OwnerGrid = this;
    line->SetLineTop(TopMarginPx);
    // The first line's width is 768 minus both margins plus 26. For example, margins of 50 and 50
    // give a width of 694.
    line->CreateLine(LeftMarginPx, cols, kNewTableWidth - LeftMarginPx - RightMarginPx + 26);
    line->LineIndex = 0;
    Printlines.push_back(std::move(line));
    InvalidateGrown(Printlines.back()->LineRect, 1, 1);
    // Each further row copies whichever line is currently last, through AppendLineUnchecked. A
    // rows value of 1 or less leaves the single first line, and the closing UpdateLines covers
    // that case.
    for (int32_t i = 1; i < rows; ++i) {
        AppendLineUnchecked();
        InvalidateGrown(Printlines.back()->LineRect, 1, 1);
    }
    UpdateLines();
    return true;
}

void TReportControl::ResetTemplate() {
    // A temporary control is built only to supply default stored settings, and it is destroyed
    // when the block ends. Adopting the empty document with expressions then also empties
    // ExpressionList and drops every line.
    TemplateDocument empty;
    {
        TReportControl fresh;
        empty.Settings = fresh.StoredSettings();
    }
    AdoptDocument(empty, true);
    repaint();
}

void TReportControl::ClearAll() {
    // Cells are forgotten before the lines holding them are freed, the same order used elsewhere.
    // Settings and expressions are kept; only the lines, field list and file name go.
    ForgetAllCells();
    FreeAllLines();
    FieldList.clear();
    ReportFileName.clear();
    repaint();
}

// ---- lines ----

void TReportControl::AppendLineUnchecked() {
    // There must be a line to copy. The new line starts where the last one ends (its top plus its
    // height), and its index is the line count before the push.
    if (Printlines.empty()) return;
    TReportLine* last = Printlines.back();
    auto line = std::make_unique<TReportLine>();
    line->OwnerGrid = this;
    line->SetLineTop(last->LineTop + last->GetLineHeight());
    line->CopyLine(last, false);
    line->LineIndex = static_cast<int32_t>(Printlines.size());
    Printlines.push_back(std::move(line));
    UpdateLines();
}

void TReportControl::AppendLine() {
    if (!CanAppendLine()) return;
    AppendLineUnchecked();
}

void TReportControl::InsertLine() {
    if (!CanInsertLine()) return;
    // The new line takes the selected line's top and index and is inserted before it. It is copied
    // with the flag set to true, unlike the append, which passes false.
    TReportLine* at = SelectedCells.front()->OwnerLine;
    if (!at) return;
    auto pos = std::find(Printlines.begin(), Printlines.end(), at);
    if (pos == Printlines.end()) return;
    auto line = std::make_unique<TReportLine>();
    line->OwnerGrid = this;
    line->SetLineTop(at->LineTop);
    line->CopyLine(at, true);
    line->LineIndex = at->LineIndex;
    Printlines.insert(pos, std::move(line));
    UpdateLines();
}

void TReportControl::DeleteLines() {
    // Lines go into a set, so a line holding several selected cells is deleted only once. The
    // selection is cleared before anything is freed, so it never holds a pointer to a deleted
    // cell.
    if (SelectedCells.empty()) return;
    std::set<TReportLine*> marked;
    for (TReportCell* cell : SelectedCells)
        if (cell->OwnerLine) marked.insert(cell->OwnerLine);
    ClearSelection();
    // The walk runs backwards so that erasing index i does not shift the indices still to be
    // visited.
    for (size_t i = Printlines.size(); i-- > 0;) {
        TReportLine* line = Printlines[i];
        if (!marked.count(line)) continue;
        TRect r = line->LineRect;
        // The line rectangle is refreshed before invalidation, so the repainted area matches the
        // line's current extent.
        line->UpdateLineRect(r);
        InvalidateGrown(r, 1, 1);
        // Merge links are cut in both directions. A slave leaves its master, and a master releases
        // its slaves in other lines, which survive as free cells.
        for (TReportCell* cell : line->Cells) {
            if (cell->OwnerCell) cell->OwnerCell->RemoveOwnedCell(cell);
            if (!cell->OwnedCells.empty()) cell->RemoveAllOwnedCells();
            ForgetCell(cell);
        }
        Printlines.erase(Printlines.begin() + static_cast<std::ptrdiff_t>(i));
    }
    UpdateLines();
}

// ---- cells ----

void TReportControl::AppendCell() {
    // This needs exactly one selected cell in a line that has cells. The new cell copies the
    // line's last cell and starts at that cell's right edge.
    if (SelectedCells.size() != 1) return;
    TReportLine* line = SelectedCells.front()->OwnerLine;
    if (!line || line->Cells.empty()) return;
    TReportCell* last = line->Cells.back();
    auto cell = std::make_unique<TReportCell>();
    cell->SetOwnerLine(line);
    cell->CopyCell(last, false);
    // A copy of a slave would join its block a second time in the same line: it stays free.
    if (cell->OwnerCell) cell->OwnerCell->RemoveOwnedCell(cell.get());
    cell->SetCellLeft(last->CellRect.Right);
    line->Cells.push_back(std::move(cell));
    UpdateLines();
}

void TReportControl::InsertCell() {
    if (SelectedCells.size() != 1) return;
    TReportCell* selected = SelectedCells.front();
    TReportLine* line = selected->OwnerLine;
    if (!line) return;
    auto cell = std::make_unique<TReportCell>();
    cell->CopyCell(selected, false);
    cell->SetOwnerLine(line);
    // The copy goes in at the selected cell's index, so it lands just before the selected cell and
    // pushes it one place to the right.
    line->Cells.insert(line->Cells.begin() + IndexInLine(selected), std::move(cell));
    UpdateLines();
}

void TReportControl::DeleteCells() {
    if (SelectedCells.empty()) return;
    // The loop walks a snapshot, because RemoveSelectedCell changes SelectedCells while it runs.
    // Deleting a master also frees all of its slaves, even those in lines that had no selected
    // cell.
    const std::vector<TReportCell*> selected = SelectedCells;
    for (size_t i = selected.size(); i-- > 0;) {
        TReportCell* cell = selected[i];
        for (size_t k = cell->OwnedCells.size(); k-- > 0;) {
            TReportCell* slave = cell->OwnedCells[k];
            InvalidatePage(slave->CellRect);
            ForgetCell(slave);
            FreeFromLine(slave);
        }
        cell->OwnedCells.clear();
        if (cell->OwnerCell) cell->OwnerCell->RemoveOwnedCell(cell);
        RemoveSelectedCell(cell);
        ForgetCell(cell);
        FreeFromLine(cell);
    }
    SelectedCells.clear();
    // Any line left with no cells is removed. The walk goes backwards so that erasing does not
    // skip a line.
    for (size_t i = Printlines.size(); i-- > 0;) {
        if (!Printlines[i]->Cells.empty()) continue;
        InvalidateGrown(Printlines[i]->LineRect, 1, 1);
        Printlines.erase(Printlines.begin() + static_cast<std::ptrdiff_t>(i));
    }
    UpdateLines();
}

// ---- merging, splitting, dividing ----

void TReportControl::MergeCells() {
    if (SelectedCells.size() < 2) return;
    // Slaves of any selected master join the working set, so a block that is already merged is
    // merged as a whole.
    std::vector<TReportCell*> work = SelectedCells;
    for (TReportCell* cell : SelectedCells)
        for (TReportCell* slave : cell->OwnedCells)
            if (std::find(work.begin(), work.end(), slave) == work.end()) work.push_back(slave);
    const std::set<TReportCell*> inWork(work.begin(), work.end());

    // Every line with working cells must hold them side by side over one common span, and
    // those lines must follow one another.
    bool haveSpan = false;
    int32_t spanLeft = 0, spanRight = 0, previousIndex = -1;
    std::vector<TReportLine*> lines;
    for (size_t li = 0; li < Printlines.size(); ++li) {
        TReportLine* line = Printlines[li];
        int32_t first = -1, last = -1, left = 0, right = 0;
        for (int32_t i = 0; i < line->CellCount(); ++i) {
            TReportCell* cell = line->Cells[i];
            if (!inWork.count(cell)) continue;
            if (first < 0) {
                left = cell->CellLeft;
                right = cell->CellRect.Right;
            }
            left = std::min(left, cell->CellLeft);
            right = std::max(right, cell->CellRect.Right);
            if (first < 0) first = i;
            else if (i != last + 1) return;  // a gap inside the line
            last = i;
        }
        if (first < 0) continue;
        if (haveSpan && (left != spanLeft || right != spanRight)) return;
        // previousIndex holds the last line that had working cells. A line with none between two
        // that do breaks the chain.
        if (haveSpan && static_cast<int32_t>(li) != previousIndex + 1) return;
        haveSpan = true;
        spanLeft = left;
        spanRight = right;
        previousIndex = static_cast<int32_t>(li);
        lines.push_back(line);
    }
    // Working cells outside the grid's lines cannot be merged.
    size_t counted = 0;
    // Every working cell must sit in one of the collected lines. Otherwise the merge stops here,
    // still with nothing changed.
    for (TReportLine* line : lines)
        for (TReportCell* cell : line->Cells) counted += inWork.count(cell);
    if (counted != inWork.size()) return;

    std::vector<TReportCell*> survivors;
    for (TReportLine* line : lines) {
        TReportCell* survivor = nullptr;
        // The pointer list is copied, because FreeFromLine erases from line->Cells while this loop
        // runs.
        const std::vector<TReportCell*> cells = line->Cells.Pointers();
        for (TReportCell* cell : cells) {
            if (!inWork.count(cell)) continue;
            if (!survivor) {
                survivor = cell;
                continue;
            }
            // The leftmost working cell of each line absorbs the widths of the others. For
            // example, widths 60 and 40 become one cell of width 100.
            survivor->SetCellWidth(survivor->CellWidth + cell->CellWidth);
            // Drop the links of the absorbed cell before it goes.
            if (cell->OwnerCell) cell->OwnerCell->RemoveOwnedCell(cell);
            for (TReportCell* slave : cell->OwnedCells)
                if (slave->OwnerCell == cell) slave->OwnerCell = nullptr;
            cell->OwnedCells.clear();
            RemoveSelectedCell(cell);
            ForgetCell(cell);
            FreeFromLine(cell);
        }
        survivors.push_back(survivor);
    }
    // The survivor of the topmost line becomes the master of the survivors below it. It ends up as
    // the only selected cell.
    TReportCell* master = survivors.front();
    for (size_t i = 1; i < survivors.size(); ++i) master->AddOwnedCell(survivors[i]);
    ClearSelection();
    AddSelectedCell(master);
    UpdateLines();
}

bool TReportControl::CanSplitCell() const {
    // This is true only for exactly one selected cell that currently owns slaves.
    return SelectedCells.size() == 1 && !SelectedCells.front()->OwnedCells.empty();
}

void TReportControl::SplitMergedCell() {
    if (!CanSplitCell()) return;
    TReportCell* master = SelectedCells.front();
    ClearSelection();
    AddSelectedCell(master);
    // The rectangles are invalidated while the links still stand, before RemoveAllOwnedCells
    // breaks them.
    for (TReportCell* slave : master->OwnedCells) InvalidatePage(slave->CellRect);
    InvalidatePage(master->CellRect);
    master->RemoveAllOwnedCells();
    UpdateLines();
}

void TReportControl::DivideCells(int32_t count) {
    const std::vector<TReportCell*> selected = SelectedCells;
    for (TReportCell* c : selected) {
        if (!c->OwnerLine) continue;
        InvalidatePage(c->CellRect);
        const int32_t w = c->CellRect.Right - c->CellRect.Left;
        // The part count is the width divided by 12, rounded, then held between 1 and count. Width
        // 100 with count 4: 8.83 becomes 8, and the cap makes it 4 parts of 25. Width 50 with
        // count 5: 4 parts of 12, and the last new cell gets 14. Width 5: 0, raised to 1, so no
        // division happens.
        int32_t k = static_cast<int32_t>(std::trunc(w / 12.0 + 0.5));
        k = std::min(k, count);
        k = std::max(k, 1);  // always one part at least
        const int32_t rem = w % k;
        const int32_t part = w / k;
        c->SetCellWidth(part);
        // Every slave shrinks to the part width as well. For each new part, a copy owned by that
        // part goes right after the slave in the slave's line, so the new column stays merged
        // vertically.
        const std::vector<TReportCell*> slaves = c->OwnedCells;
        for (TReportCell* slave : slaves) slave->SetCellWidth(part);
        for (int32_t i = 1; i < k; ++i) {
            auto made = std::make_unique<TReportCell>();
            made->CopyCell(c, false);
            made->SetOwnerLine(c->OwnerLine);
            TReportCell* n = made.get();
            // Each new cell is inserted directly after c. Later parts therefore come first: with k
            // = 3 the order is c, n2, n1, so the part holding the remainder sits next to c.
            c->OwnerLine->Cells.insert(c->OwnerLine->Cells.begin() + IndexInLine(c) + 1, std::move(made));
            if (i == k - 1) n->SetCellWidth(part + rem);
            for (TReportCell* slave : slaves) {
                if (!slave->OwnerLine) continue;
                auto below = std::make_unique<TReportCell>();
                below->CopyCell(n, false);
                TReportCell* b = below.get();
                n->AddOwnedCell(b);
                b->SetOwnerLine(slave->OwnerLine);
                slave->OwnerLine->Cells.insert(slave->OwnerLine->Cells.begin() + IndexInLine(slave) + 1, std::move(below));
            }
        }
    }
    UpdateLines();
}

// ---- widths and heights ----

void TReportControl::AverageCellWidths() {
    if (SelectedCells.size() < 2) return;
    for (TReportLine* line : LinesOf(SelectedCells)) {
        std::vector<TReportCell*> chosen;
        int32_t total = 0;
        for (TReportCell* cell : line->Cells) {
            if (!IsCellSelected(cell)) continue;
            chosen.push_back(cell);
            total += cell->CellWidth;
        }
        const int32_t n = static_cast<int32_t>(chosen.size());
        // A line with only one selected cell is skipped. The last cell takes the remainder. Widths
        // totalling 200 over 3 cells give 66, 66 and 68. CellWidth is written directly, and layout
        // waits for the UpdateLines call at the end.
        if (n < 2) continue;
        const int32_t avg = total / n;
        for (int32_t i = 0; i < n; ++i) {
            InvalidatePage(chosen[i]->CellRect);
            chosen[i]->CellWidth = (i == n - 1) ? total - (n - 1) * avg : avg;
        }
    }
    ClearSelection();
    UpdateLines();
}

void TReportControl::AverageLineHeights() {
    if (SelectedCells.size() < 2) return;
    // The lines come from at least two selected cells, so the list is never empty. The average is
    // an integer: heights 20 and 25 give 22 each. If both cells share one line, that line simply
    // keeps roughly its own height.
    const std::vector<TReportLine*> lines = LinesOf(SelectedCells);
    int32_t total = 0;
    for (TReportLine* line : lines) total += line->GetLineHeight();
    ClearSelection();
    const int32_t height = total / static_cast<int32_t>(lines.size());
    for (TReportLine* line : lines) line->SetDragHeight(height);
    UpdateLines();
}

void TReportControl::ChangeLinesHeight(int32_t delta) {
    if (SelectedCells.empty()) return;
    // Each distinct line changes once, however many of its cells are selected. Delta may be
    // negative, and this method sets no lower bound.
    for (TReportLine* line : LinesOf(SelectedCells)) line->SetDragHeight(line->GetLineHeight() + delta);
    UpdateLines();
    update();
}

void TReportControl::SetLinesHeight(int32_t height) {
    // The loop walks a snapshot. A line with several selected cells is set several times to the
    // same height, with a layout pass after each.
    const std::vector<TReportCell*> selected = SelectedCells;
    for (TReportCell* cell : selected) {
        if (!cell->OwnerLine) continue;
        cell->OwnerLine->SetDragHeight(height);
        UpdateLines();
    }
}

int32_t TReportControl::GetFocusLineHeight() const {
    // Returns 0 when nothing is selected or the first selected cell has no line.
    if (SelectedCells.empty() || !SelectedCells.front()->OwnerLine) return 0;
    return SelectedCells.front()->OwnerLine->GetLineHeight();
}

// ---- cell properties ----

void TReportControl::SetCellsFont(const LOGFONT& font) {
    for (TReportCell* cell : SelectedCells) {
        cell->SetCellFont(font);
        const TRect& r = cell->CellRect;
        // The rectangle is grown by one pixel on each side, so border pixels on the cell edges are
        // repainted too.
        InvalidatePage(TRect{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1});
    }
    UpdateLines();
}

void TReportControl::SetCellsBorders(bool leftLine, bool topLine, bool rightLine, bool bottomLine, int32_t leftWidth,
                                     int32_t topWidth, int32_t rightWidth, int32_t bottomWidth, int32_t leftStyle,
                                     int32_t topStyle, int32_t rightStyle, int32_t bottomStyle) {
    for (TReportCell* cell : SelectedCells) {
        cell->SetLeftLine(leftLine);
        cell->SetLeftLineWidth(leftWidth);
        cell->SetLeftLineStyle(leftStyle);
        cell->SetTopLine(topLine);
        cell->SetTopLineWidth(topWidth);
        cell->SetTopLineStyle(topStyle);
        cell->SetRightLine(rightLine);
        cell->SetRightLineWidth(rightWidth);
        cell->SetRightLineStyle(rightStyle);
        cell->SetBottomLine(bottomLine);
        cell->SetBottomLineWidth(bottomWidth);
        cell->SetBottomLineStyle(bottomStyle);
        const TRect& r = cell->CellRect;
        InvalidatePage(TRect{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1});
    }
    UpdateLines();
}

void TReportControl::SetCellsAlign(int32_t horz, int32_t vert) {
    for (TReportCell* cell : SelectedCells) {
        cell->HorzAlign = horz;
        cell->VertAlign = vert;
        InvalidatePage(cell->CellRect);
    }
    UpdateLines();
}

// Colors and diagonals are only invalidated. Unlike font and border changes, no UpdateLines call
// follows.
void TReportControl::SetCellsColor(COLORREF textColor, COLORREF backColor) {
    for (TReportCell* cell : SelectedCells) {
        cell->SetTextColor(textColor);
        cell->SetBackColor(backColor);
        InvalidatePage(cell->CellRect);
    }
}

void TReportControl::SetCellsDiagonal(uint32_t bits) {
    for (TReportCell* cell : SelectedCells) {
        cell->Diagonals = bits;
        InvalidatePage(cell->CellRect);
    }
}

// This reads FocusCell, not the selection that SetCellsDiagonal writes to. It returns 0 when there
// is no focus cell.
uint32_t TReportControl::GetFocusCellDiagonal() const { return FocusCell ? FocusCell->Diagonals : 0; }

// Only the first selected cell is changed.
void TReportControl::SetFocusCellText(const AnsiString& text) {
    if (SelectedCells.empty()) return;
    SelectedCells.front()->SetCellText(text);
    InvalidatePage(SelectedCells.front()->CellRect);
}

// The format is stored without invalidating anything.
void TReportControl::SetFocusCellFormat(int32_t numberFormat, bool accounting) {
    if (SelectedCells.empty()) return;
    SelectedCells.front()->NumberFormat = numberFormat;
    SelectedCells.front()->AccountingStyle = accounting;
}

// Both directions pass 0 to 4 through unchanged and map anything else to 0. For example, 7 becomes
// 0.
int32_t TReportControl::PenStyleToIndex(int32_t style) { return style >= 0 && style <= 4 ? style : 0; }
int32_t TReportControl::IndexToPenStyle(int32_t index) { return index >= 0 && index <= 4 ? index : 0; }
