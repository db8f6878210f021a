// Editing operations: merging, splitting, dividing, averaging, inserting and deleting through
// merged blocks, heights, and the operations' silent preconditions.
#include <functional>
#include <map>
#include <sstream>

#include "grid_support.h"

using grid_test::GridTest;

namespace {

// Everything the operations may change, as text.
std::string Snapshot(const TReportControl& grid) {
    // Maps each cell pointer to its "line.cell" position so owner and owned links print as
    // positions; a pointer not found in any line is inserted by operator[] with an empty name.
    std::map<const TReportCell*, std::string> names;
    for (size_t l = 0; l < grid.Printlines.size(); ++l)
        for (size_t c = 0; c < grid.Printlines[l]->Cells.size(); ++c)
            names[grid.Printlines[l]->Cells[c]] = std::to_string(l) + "." + std::to_string(c);
    // Each line prints as [top+height dDragHeight], then left:width'text' for each cell with
    // "<owner" and ">slave" links, so any change to geometry, text, links or selection order
    // alters the string.
    std::ostringstream out;
    for (const TReportLine* line : grid.Printlines) {
        out << "[" << line->LineTop << "+" << line->GetLineHeight() << " d" << line->DragHeight << "]";
        for (const TReportCell* cell : line->Cells) {
            out << " " << cell->CellLeft << ":" << cell->CellWidth << "'" << cell->CellText << "'";
            if (cell->OwnerCell) out << "<" << names[cell->OwnerCell];
            for (const TReportCell* s : cell->OwnedCells) out << ">" << names[s];
        }
        out << "\n";
    }
    out << "sel";
    for (const TReportCell* cell : grid.SelectedCells) out << " " << names[cell];
    return out.str();
}

void Texts(TReportControl& grid) {
    for (size_t l = 0; l < grid.Printlines.size(); ++l)
        for (size_t c = 0; c < grid.Printlines[l]->Cells.size(); ++c)
            grid.Printlines[l]->Cells[c]->SetCellText(std::string(1, static_cast<char>('A' + l * 10 + c)));
    grid.UpdateLines();
}

}  // namespace

TEST_F(GridTest, MergeTwoByTwoBlock) {
    grid->NewTable(3, 3);
    Texts(*grid);  // line 0: A B C, line 1: K L M
    Select({{0, 0}, {0, 1}, {1, 0}, {1, 1}});
    grid->MergeCells();
    TReportCell* master = At(0, 0);
    TReportCell* slave = At(1, 0);
    EXPECT_EQ(master->CellWidth, 2 * 214);
    EXPECT_EQ(slave->CellWidth, 2 * 214);
    // Each line loses one cell: three columns become the block plus the untouched third cell.
    EXPECT_EQ(grid->Printlines[0]->CellCount(), 2);
    EXPECT_EQ(grid->Printlines[1]->CellCount(), 2);
    // The master's text joins the first selected cell of each line, A then K; B and L add nothing
    // and the slave's text is cleared.
    EXPECT_EQ(master->CellText, "AK");
    EXPECT_EQ(slave->CellText, "");
    EXPECT_EQ(slave->OwnerCell, master);
    ASSERT_EQ(master->OwnedCells, std::vector<TReportCell*>{slave});
    EXPECT_EQ(At(0, 1)->CellText, "C");
    EXPECT_EQ(master->CellRect.Bottom, grid->Printlines[1]->LineTop + grid->Printlines[1]->GetLineHeight());
    // The selection collapses to the master, which also becomes the focus cell.
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{master});
    EXPECT_EQ(grid->FocusCell, master);
}

TEST_F(GridTest, MergeRefusesWhatIsNotOneBlock) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cells;
    } cases[] = {
        {"unequal spans", {{0, 0}, {0, 1}, {1, 0}}},
        {"lines not next to each other", {{0, 1}, {2, 1}}},
        {"a gap inside the line", {{0, 0}, {0, 2}}},
        {"gaps in both lines", {{0, 0}, {0, 2}, {1, 0}, {1, 2}}},
        {"one cell", {{1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh grid so that an earlier case cannot leave a block or a
        // selection behind.
        grid = std::make_unique<TReportControl>();
        grid->NewTable(3, 3);
        Texts(*grid);
        grid->ClearSelection();
        for (auto [l, i] : c.cells) grid->AddSelectedCell(At(l, i));
        // The whole snapshot must match, so a refused merge may change no width, text or link, and
        // not even the selection.
        const std::string before = Snapshot(*grid);
        grid->MergeCells();
        EXPECT_EQ(Snapshot(*grid), before);
    }
}

TEST_F(GridTest, MergeWidensABlockAndSplitGivesItBack) {
    grid->NewTable(3, 2);
    Texts(*grid);
    Select({{0, 0}, {1, 0}});
    grid->MergeCells();
    TReportCell* master = At(0, 0);
    // The block with the cells to its right in both of its lines.
    Select({{0, 0}, {0, 1}, {1, 1}});
    // Only the master is listed with the two cells to its right, not its slave, yet the merge
    // treats it as one two-line block and widens it to 2 * 214.
    grid->MergeCells();
    ASSERT_EQ(At(0, 0), master);
    EXPECT_EQ(master->CellWidth, 428);
    EXPECT_EQ(At(1, 0)->CellWidth, 428);
    EXPECT_EQ(At(1, 0)->OwnerCell, master);
    EXPECT_EQ(master->OwnedCellCount(), 1);
    // The text from the first merge stays AK: the absorbed cells B and L add nothing.
    EXPECT_EQ(master->CellText, "AK");
    EXPECT_EQ(grid->Printlines[1]->CellCount(), 2);

    ASSERT_TRUE(grid->CanSplitCell());
    // Splitting frees the slave but keeps its 428 width and empty text; the master's rectangle
    // shrinks back to its own line.
    grid->SplitMergedCell();
    EXPECT_EQ(master->OwnedCellCount(), 0);
    EXPECT_EQ(At(1, 0)->OwnerCell, nullptr);
    EXPECT_EQ(At(1, 0)->CellWidth, 428);
    EXPECT_EQ(At(1, 0)->CellText, "");
    EXPECT_EQ(master->CellText, "AK");
    EXPECT_EQ(master->CellRect.Bottom, grid->Printlines[0]->LineTop + grid->Printlines[0]->GetLineHeight());
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{master});
    // With no block left under the selection, splitting is no longer offered.
    EXPECT_FALSE(grid->CanSplitCell());
}

TEST_F(GridTest, MergeTwoBlocksSideBySide) {
    grid->NewTable(2, 2);
    Select({{0, 1}, {1, 1}});
    grid->MergeCells();
    Select({{0, 0}, {1, 0}});
    grid->MergeCells();
    Select({{0, 0}, {0, 1}});
    grid->MergeCells();
    ASSERT_EQ(grid->Printlines[0]->CellCount(), 1);
    ASSERT_EQ(grid->Printlines[1]->CellCount(), 1);
    TReportCell* master = At(0, 0);
    EXPECT_EQ(master->CellWidth, 642);
    EXPECT_EQ(At(1, 0)->OwnerCell, master);
    EXPECT_EQ(master->OwnedCells, std::vector<TReportCell*>{At(1, 0)});
}

TEST_F(GridTest, DivideCells) {
    struct Case {
        int32_t width, count;
        std::vector<int32_t> parts;
    } cases[] = {
        {100, 3, {33, 34, 33}},
        {30, 10, {10, 10, 10}},   // 30 / 12 rounds to 3 parts
        {100, 1, {100}},
        {100, 0, {100}},          // no part count: the cell stays whole
        {100, -4, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " / " << c.count);
        grid = std::make_unique<TReportControl>();
        grid->NewTable(2, 1);
        SetWidths(0, {c.width, 200});
        At(0, 0)->SetCellText("T");
        Select({{0, 0}});
        // For 100 / 3 the spare unit goes to the middle part: 33 + 34 + 33 = 100.
        grid->DivideCells(c.count);
        std::vector<int32_t> expected = c.parts;
        expected.push_back(200);
        EXPECT_EQ(Widths(0), expected);
        EXPECT_EQ(At(0, 0)->CellText, "T");
        // Parts after the first must be empty; the loop stops before the last cell, which is the
        // 200-wide neighbour.
        for (size_t i = 1; i + 1 < grid->Printlines[0]->Cells.size(); ++i) EXPECT_EQ(At(0, i)->CellText, "");
    }
}

TEST_F(GridTest, DivideAMergedBlockGivesBlocksOfTheSameHeight) {
    grid->NewTable(1, 3);
    SetWidths(0, {100});
    SetWidths(1, {100});
    SetWidths(2, {100});
    Select({{0, 0}, {1, 0}});
    grid->MergeCells();
    grid->DivideCells(2);
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{50, 50}));
    EXPECT_EQ(Widths(1), (std::vector<int32_t>{50, 50}));
    EXPECT_EQ(Widths(2), (std::vector<int32_t>{100}));
    EXPECT_EQ(At(1, 0)->OwnerCell, At(0, 0));
    EXPECT_EQ(At(1, 1)->OwnerCell, At(0, 1));
    EXPECT_EQ(At(0, 1)->OwnedCells, std::vector<TReportCell*>{At(1, 1)});
    EXPECT_EQ(At(0, 1)->CellRect.Bottom, At(0, 0)->CellRect.Bottom);
}

TEST_F(GridTest, AverageCellWidthsKeepsTheLineWidth) {
    grid->NewTable(5, 2);
    SetWidths(0, {40, 50, 60, 71, 30});
    SetWidths(1, {40, 50, 60, 71, 30});
    Select({{0, 1}, {0, 2}, {0, 3}, {1, 4}});  // one cell alone in line 1: left as it is
    grid->AverageCellWidths();
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{40, 60, 60, 61, 30}));
    EXPECT_EQ(Widths(1), (std::vector<int32_t>{40, 50, 60, 71, 30}));
    // The fifth cell's left is still 76 + 40 + 181 = 297.
    EXPECT_EQ(Lefts(0)[4], 76 + 40 + 181);
    EXPECT_EQ(grid->SelectedCellCount(), 0);
}

TEST_F(GridTest, LineHeights) {
    grid->NewTable(2, 3);
    // The natural height stays below 20, so both heights set below raise their lines above it.
    const int32_t natural = grid->Printlines[0]->GetLineHeight();
    ASSERT_LT(natural, 20);

    Select({{0, 0}});
    grid->SetLinesHeight(20);
    Select({{1, 1}});
    grid->SetLinesHeight(31);
    EXPECT_EQ(grid->GetFocusLineHeight(), 31);
    Select({{0, 1}, {1, 0}, {1, 1}});
    grid->AverageLineHeights();
    EXPECT_EQ(grid->Printlines[0]->DragHeight, 25);
    EXPECT_EQ(grid->Printlines[1]->DragHeight, 25);
    EXPECT_EQ(grid->Printlines[2]->GetLineHeight(), natural);
    EXPECT_EQ(grid->Printlines[1]->LineTop, grid->Printlines[0]->LineTop + 25);

    // A line never gets lower than its cells need.
    Select({{2, 0}});
    grid->ChangeLinesHeight(-5);
    EXPECT_EQ(grid->Printlines[2]->GetLineHeight(), natural);
    Select({{0, 0}, {0, 1}});
    grid->ChangeLinesHeight(7);
    EXPECT_EQ(grid->Printlines[0]->GetLineHeight(), 32);  // each distinct line once

    grid->ClearSelection();
    // With no selection there is no focus line and the height reads 0.
    EXPECT_EQ(grid->GetFocusLineHeight(), 0);
}

TEST_F(GridTest, DeleteCellsOfAWholeLineMovesTheLinesBelowUp) {
    grid->NewTable(2, 3);
    TReportLine* last = grid->Printlines[2];
    const int32_t top1 = grid->Printlines[1]->LineTop;
    Select({{1, 0}, {1, 1}});
    grid->DeleteCells();
    ASSERT_EQ(grid->Printlines.size(), 2u);
    EXPECT_EQ(grid->Printlines[1], last);
    EXPECT_EQ(last->LineTop, top1);
    EXPECT_EQ(last->LineIndex, 1);
    EXPECT_EQ(grid->SelectedCellCount(), 0);
}

TEST_F(GridTest, DeleteCellsTakesAMergedBlockWhole) {
    grid->NewTable(3, 2);
    Select({{0, 1}, {1, 1}});
    grid->MergeCells();
    Select({{0, 1}});
    grid->DeleteCells();
    EXPECT_EQ(grid->Printlines[0]->CellCount(), 2);
    EXPECT_EQ(grid->Printlines[1]->CellCount(), 2);
    EXPECT_EQ(Lefts(1), (std::vector<int32_t>{76, 290}));  // the rest closes up, widths kept
    for (int l = 0; l < 2; ++l)
        for (TReportCell* c : grid->Printlines[l]->Cells) {
            EXPECT_EQ(c->OwnerCell, nullptr);
            EXPECT_TRUE(c->OwnedCells.empty());
        }
}

TEST_F(GridTest, DeleteLinesThroughMergedBlocks) {
    grid->NewTable(2, 3);
    Texts(*grid);
    Select({{0, 0}, {1, 0}, {2, 0}});
    grid->MergeCells();
    TReportCell* slave2 = At(2, 0);
    // Deleting the middle line shortens the block.
    Select({{1, 1}});
    grid->DeleteLines();
    ASSERT_EQ(grid->Printlines.size(), 2u);
    EXPECT_EQ(At(0, 0)->OwnedCells, std::vector<TReportCell*>{slave2});
    EXPECT_EQ(At(0, 0)->CellRect.Bottom, grid->Printlines[1]->LineTop + grid->Printlines[1]->GetLineHeight());
    // Deleting the master's line leaves its slaves as empty ordinary cells.
    Select({{0, 0}});
    // The master's own line goes; its remaining slave becomes a free cell with empty text, not the
    // master's, and moves up to the 76 top margin.
    grid->DeleteLines();
    ASSERT_EQ(grid->Printlines.size(), 1u);
    EXPECT_EQ(At(0, 0), slave2);
    EXPECT_EQ(slave2->OwnerCell, nullptr);
    EXPECT_EQ(slave2->CellText, "");
    EXPECT_EQ(grid->Printlines[0]->LineTop, 76);
}

TEST_F(GridTest, InsertAndAppendLinesLengthenCrossingBlocks) {
    grid->NewTable(2, 2);
    Select({{0, 0}, {1, 0}});
    grid->MergeCells();
    TReportCell* master = At(0, 0);
    Select({{1, 1}});
    grid->InsertLine();  // above line 1, inside the block
    ASSERT_EQ(grid->Printlines.size(), 3u);
    // The new line's cell in column 0 joins the block before the old slave, so owned cells stay in
    // line order.
    EXPECT_EQ(master->OwnedCells, (std::vector<TReportCell*>{At(1, 0), At(2, 0)}));
    EXPECT_EQ(master->CellRect.Bottom, grid->Printlines[2]->LineTop + grid->Printlines[2]->GetLineHeight());

    grid->ClearSelection();
    // With nothing selected the line is added after the last one.
    grid->AppendLine();  // the block reaches the last line: it grows again
    ASSERT_EQ(grid->Printlines.size(), 4u);
    EXPECT_EQ(master->OwnedCellCount(), 3);
    EXPECT_EQ(At(3, 0)->OwnerCell, master);
    EXPECT_EQ(master->CellRect.Bottom, grid->Printlines[3]->LineTop + grid->Printlines[3]->GetLineHeight());

    // Inserting above the master's own line copies it as an ordinary cell.
    Select({{0, 1}});
    grid->InsertLine();
    EXPECT_EQ(At(0, 0)->OwnerCell, nullptr);
    EXPECT_TRUE(At(0, 0)->OwnedCells.empty());
    EXPECT_EQ(At(1, 0), master);
}

TEST_F(GridTest, AppendCellAfterASlaveStaysFree) {
    grid->NewTable(2, 2);
    Select({{0, 1}, {1, 1}});
    grid->MergeCells();
    TReportCell* master = At(0, 1);
    const int32_t blockBottom = master->CellRect.Bottom;
    Select({{1, 0}});
    grid->AppendCell();
    ASSERT_EQ(grid->Printlines[1]->CellCount(), 3);
    TReportCell* made = At(1, 2);
    EXPECT_EQ(made->OwnerCell, nullptr);
    EXPECT_EQ(master->OwnedCellCount(), 1);
    EXPECT_EQ(master->CellRect.Bottom, blockBottom);
    EXPECT_EQ(made->CellLeft, At(1, 1)->CellRect.Right);
    // 321 is the width of every cell in this two-column grid, 642 / 2.
    EXPECT_EQ(made->CellWidth, 321);
}

TEST_F(GridTest, InsertCellMovesTheSelectedCellRight) {
    grid->NewTable(2, 1);
    SetWidths(0, {100, 200});
    At(0, 1)->SetCellText("x");
    Select({{0, 1}});
    // A new empty cell, 200 wide, takes index 1 and pushes the text x right to left 76 + 100 + 200
    // = 376.
    grid->InsertCell();
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{100, 200, 200}));
    EXPECT_EQ(At(0, 1)->CellText, "");
    EXPECT_EQ(At(0, 2)->CellText, "x");
    EXPECT_EQ(At(0, 2)->CellLeft, 376);
}

TEST_F(GridTest, UnmetPreconditionsChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> selection;
        std::function<void(TReportControl&)> op;
    } cases[] = {
        {"append line with two selected", {{0, 0}, {0, 1}}, [](TReportControl& g) { g.AppendLine(); }},
        {"insert line without selection", {}, [](TReportControl& g) { g.InsertLine(); }},
        {"delete lines without selection", {}, [](TReportControl& g) { g.DeleteLines(); }},
        {"append cell with two selected", {{0, 0}, {1, 0}}, [](TReportControl& g) { g.AppendCell(); }},
        {"insert cell without selection", {}, [](TReportControl& g) { g.InsertCell(); }},
        {"delete cells without selection", {}, [](TReportControl& g) { g.DeleteCells(); }},
        {"split an unmerged cell", {{0, 0}}, [](TReportControl& g) { g.SplitMergedCell(); }},
        {"divide without selection", {}, [](TReportControl& g) { g.DivideCells(3); }},
        {"average widths of one cell", {{0, 0}}, [](TReportControl& g) { g.AverageCellWidths(); }},
        {"average heights of one cell", {{0, 0}}, [](TReportControl& g) { g.AverageLineHeights(); }},
        {"change heights without selection", {}, [](TReportControl& g) { g.ChangeLinesHeight(9); }},
        {"text without selection", {}, [](TReportControl& g) { g.SetFocusCellText("zz"); }},
    };
    // Each case runs on a fresh two-column, three-line grid with texts, so that the snapshots
    // before and after can be compared whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid = std::make_unique<TReportControl>();
        grid->NewTable(3, 2);
        Texts(*grid);
        for (auto [l, i] : c.selection) grid->AddSelectedCell(At(l, i));
        const std::string before = Snapshot(*grid);
        c.op(*grid);
        EXPECT_EQ(Snapshot(*grid), before);
    }
    // None of the refusals shows a message.
    EXPECT_TRUE(presenter.messages.empty());

    // Appending a line to an empty grid has nothing to copy.
    grid = std::make_unique<TReportControl>();
    // Appending to a grid with no lines leaves it with none.
    grid->AppendLine();
    EXPECT_TRUE(grid->Printlines.empty());
}

TEST_F(GridTest, CellProperties) {
    grid->NewTable(2, 1);
    // The selection order puts (0, 1) first and (0, 0) second; the border settings go to both.
    Select({{0, 1}, {0, 0}});
    grid->SetCellsBorders(false, true, true, false, 1, 2, 3, 1, 0, 2, 0, 0);
    for (TReportCell* c : grid->Printlines[0]->Cells) {
        EXPECT_FALSE(c->LeftLine);
        EXPECT_EQ(c->TopLineWidth, 2);
        EXPECT_EQ(c->TopLineStyle, 2);
        EXPECT_EQ(c->RightLineWidth, 3);
        EXPECT_FALSE(c->BottomLine);
    }
    // The diagonal value reads back unchanged through the focus cell.
    grid->SetCellsDiagonal(0x101);
    EXPECT_EQ(grid->GetFocusCellDiagonal(), 0x101u);
    grid->SetFocusCellText("first");
    EXPECT_EQ(At(0, 1)->CellText, "first");  // the first selected cell, not the focus cell
    // The format goes only to the first selected cell; (0, 0) keeps -1.
    grid->SetFocusCellFormat(4, true);
    EXPECT_EQ(At(0, 1)->NumberFormat, 4);
    EXPECT_TRUE(At(0, 1)->AccountingStyle);
    EXPECT_EQ(At(0, 0)->NumberFormat, -1);
    // Pen styles and indexes map one to one for 0 to 4.
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(TReportControl::PenStyleToIndex(i), i);
        EXPECT_EQ(TReportControl::IndexToPenStyle(i), i);
    }
}
