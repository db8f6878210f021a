// The grid's model at 96 dpi: construction, new tables, margins, zoom, fitting to the paper,
// hit tests.
#include <QPlainTextEdit>

#include "grid_support.h"
#include "platform/base/text.h"

using grid_test::GridTest;

namespace {

// Checks that each line's index matches its position, that the first top is the top margin and
// each later top is the previous top plus its height, and that cells pack from the left margin
// with no gaps.
void ExpectLinesTouch(const TReportControl& grid) {
    for (size_t i = 0; i < grid.Printlines.size(); ++i) {
        const TReportLine* line = grid.Printlines[i];
        EXPECT_EQ(line->LineIndex, static_cast<int32_t>(i));
        const int32_t expectedTop =
            i == 0 ? grid.TopMarginPx : grid.Printlines[i - 1]->LineTop + grid.Printlines[i - 1]->GetLineHeight();
        EXPECT_EQ(line->LineTop, expectedTop) << "line " << i;
        int32_t left = grid.LeftMarginPx;
        for (const TReportCell* cell : line->Cells) {
            EXPECT_EQ(cell->CellLeft, left);
            left += cell->CellWidth;
        }
    }
}

}  // namespace

TEST_F(GridTest, ConstructionAt96Dpi) {
    // Margins of 76 px, and a 768 by 1058 page, are the values at 96 dpi.
    EXPECT_EQ(grid->LeftMarginPx, 76);
    EXPECT_EQ(grid->TopMarginPx, 76);
    EXPECT_EQ(grid->RightMarginPx, 76);
    EXPECT_EQ(grid->BottomMarginPx, 76);
    EXPECT_EQ(grid->PageWidth, 768);
    EXPECT_EQ(grid->Pageheight, 1058);
    EXPECT_EQ(grid->Zoom, 100);
    EXPECT_EQ(grid->PaperName, "A4");
    EXPECT_TRUE(grid->RepeatHead);
    EXPECT_EQ(grid->RowsPerPage, 30);
    EXPECT_EQ(grid->TablesPerPage, 1);
    ASSERT_NE(grid->MyMemo, nullptr);
    // The memo is created as a hidden child of the grid.
    EXPECT_FALSE(grid->MyMemo->isVisibleTo(grid.get()));
    EXPECT_EQ(grid->MyMemo->objectName(), "MyMemo");
}

TEST_F(GridTest, NewTableLaysOutRowsOfEqualCells) {
    struct Case {
        int cols, rows;
        int lines, cells, width;
    } cases[] = {
        {4, 3, 3, 4, 161},  // (768 - 76 - 76 + 26) / 4 = 160.5
        {3, 2, 2, 3, 214},  // 642 / 3
        {0, 0, 1, 1, 642},  // below 1: one line of one cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        grid = std::make_unique<TReportControl>();
        // The first argument is the number of cells per line, the second the number of lines.
        grid->NewTable(c.cols, c.rows);
        ASSERT_EQ(static_cast<int>(grid->Printlines.size()), c.lines);
        for (TReportLine* line : grid->Printlines) {
            ASSERT_EQ(line->CellCount(), c.cells);
            for (TReportCell* cell : line->Cells) EXPECT_EQ(cell->CellWidth, c.width);
            EXPECT_EQ(line->Cells.front()->CellLeft, 76);
            EXPECT_GT(line->GetLineHeight(), 0);
            EXPECT_EQ(line->OwnerGrid, grid.get());
        }
        ExpectLinesTouch(*grid);
    }
    EXPECT_TRUE(presenter.messages.empty());  // an empty grid is not asked about
}

TEST_F(GridTest, NewTableOnAGridWithLinesAsksFirst) {
    grid->NewTable(2, 2);
    TReportCell* old = At(0, 0);
    // Cancel keeps the old lines, down to the same cell object.
    presenter.boxAnswers = {plat::IDCANCEL};
    grid->NewTable(5, 5);
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "当前正在编辑状态是否需要关闭当前文件？");
    EXPECT_EQ(presenter.messages[0].style, 33u);
    ASSERT_EQ(grid->Printlines.size(), 2u);
    EXPECT_EQ(At(0, 0), old);

    grid->AddSelectedCell(At(1, 1));
    // OK replaces the table, clearing both the selection and the focus cell.
    presenter.boxAnswers = {plat::IDOK};
    grid->NewTable(5, 4);
    EXPECT_EQ(grid->Printlines.size(), 4u);
    EXPECT_EQ(grid->Printlines[0]->CellCount(), 5);
    EXPECT_EQ(grid->SelectedCellCount(), 0);
    EXPECT_EQ(grid->FocusCell, nullptr);  // the old cells are gone
}

TEST_F(GridTest, SetMarginsMovesTheLinesAndAlwaysAsksToFit) {
    NoPrinters();
    grid->NewTable(3, 2);
    grid->SetZoom(50);
    presenter.boxAnswers = {plat::IDCANCEL};
    grid->SetMargins(10, 15, 25, 30);
    // For 25 mm: 25 * 96 / 25.4 = 94.49, plus 0.5 gives 94.99, truncated to 94.
    EXPECT_EQ(grid->LeftMarginPx, 38);  // Trunc(mm * 96 / 25.4 + 0.5)
    EXPECT_EQ(grid->TopMarginPx, 57);
    EXPECT_EQ(grid->RightMarginPx, 94);
    EXPECT_EQ(grid->BottomMarginPx, 113);
    TRect mm;
    // GetMargins returns the millimetres as they were given.
    grid->GetMargins(mm);
    EXPECT_EQ(mm, (TRect{10, 15, 25, 30}));
    // The zoom set to 50 before is reset to 100.
    EXPECT_EQ(grid->Zoom, 100);
    ExpectLinesTouch(*grid);
    const std::string question = "你是否需要根据打印纸张大小对报表单元格大小进行自动调整？";
    EXPECT_EQ(Shown(question), 1);
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{214, 214, 214}));  // cancelled: widths kept

    // The same values again: no change, but the question and the zoom reset still come.
    grid->SetZoom(75);
    presenter.boxAnswers = {plat::IDOK};
    grid->SetMargins(10, 15, 25, 30);
    EXPECT_EQ(Shown(question), 2);
    EXPECT_EQ(grid->Zoom, 100);
    const auto lefts = Lefts(0);
    const auto widths = Widths(0);
    EXPECT_EQ(lefts.front(), 38);
    // The fitted line ends at 768 - 94 = 674.
    EXPECT_EQ(lefts.back() + widths.back(), 768 - 94);  // fitted to the printable width
}

TEST_F(GridTest, UpdateLineSizeSharesTheChangeByWidth) {
    NoPrinters();
    struct Case {
        std::vector<int32_t> widths;
        int32_t newWidth;
        std::vector<int32_t> expected;
    } cases[] = {
        {{100, 100, 100}, 360, {120, 120, 120}},
        {{50, 150}, 210, {52, 158}},  // 50 / 200 * -10 = -2.5 rounds to -2 (half to even)
        {{60, 100, 140}, 150, {30, 50, 70}},
    };
    for (const Case& c : cases) {
        grid = std::make_unique<TReportControl>();
        grid->NewTable(static_cast<int>(c.widths.size()), 2);
        for (int line = 0; line < 2; ++line) SetWidths(line, c.widths);
        // The right margin is set so that the printable width equals newWidth.
        grid->RightMarginPx = grid->PageWidth - grid->LeftMarginPx - c.newWidth;
        // Each cell changes by its share of the difference: for 60, 100, 140 going from 300 to
        // 150, the shares of -150 are -30, -50 and -70.
        grid->UpdateLineSize(false);
        for (int line = 0; line < 2; ++line) {
            EXPECT_EQ(Widths(line), c.expected);
            EXPECT_EQ(grid->Printlines[line]->LineRect.Right, grid->LeftMarginPx + c.newWidth);
        }
        ExpectLinesTouch(*grid);
    }
    // With false, UpdateLineSize never asks.
    EXPECT_EQ(Shown("你是否需要根据打印纸张大小对报表单元格大小进行自动调整？"), 0);
}

TEST_F(GridTest, UpdateLineSizeFitsThePageWhateverTheZoom) {
    NoPrinters();
    grid->NewTable(4, 1);
    grid->SetZoom(50);
    // At zoom 50 the fit still uses the full page: 4 * 161 = 644 shrinks to 616.
    grid->UpdateLineSize(false);
    const auto widths = Widths(0);
    EXPECT_EQ(Lefts(0).back() + widths.back(), 768 - 76);
    EXPECT_EQ(widths[0], 154);  // 161 - Round(161 / 644 * 28)
}

TEST_F(GridTest, UpdateLineSizeAskedAndCancelledChangesNothing) {
    NoPrinters();
    grid->NewTable(2, 1);
    presenter.boxAnswers = {plat::IDCANCEL};
    grid->UpdateLineSize(true);
    // Each cell keeps 642 / 2 = 321.
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{321, 321}));
}

TEST_F(GridTest, ZoomScalesTheControl) {
    NoPrinters();
    struct Case {
        int zoom, width, height;
    } cases[] = {{100, 768, 1058}, {50, 384, 529}, {75, 576, 794}, {150, 1152, 1587}};
    for (const Case& c : cases) {
        grid->SetZoom(c.zoom);
        EXPECT_EQ(grid->Zoom, c.zoom);
        EXPECT_EQ(grid->width(), c.width) << c.zoom;
        EXPECT_EQ(grid->height(), c.height) << c.zoom;
    }
}

TEST_F(GridTest, PageSizeComesFromThePrinter) {
    TPoint size;
    // The page size here comes from the installed printer, not from the fallback.
    Printer()->GetPageSizeInScreenPixels(size);
    grid->SetZoom(50);
    EXPECT_EQ(grid->PageWidth, size.X);
    EXPECT_EQ(grid->Pageheight, size.Y);
    EXPECT_GT(grid->PageWidth, 780);  // A4 at 96 dpi without margins, not the 768 fallback
    // At zoom 50 an odd size rounds up, hence the + 1.
    EXPECT_EQ(grid->width(), (size.X + 1) / 2);
    EXPECT_EQ(grid->height(), (size.Y + 1) / 2);
}

TEST_F(GridTest, CellAtPoint) {
    grid->NewTable(3, 3);
    Select({{0, 0}, {1, 0}});
    grid->MergeCells();
    TReportCell* master = At(0, 0);
    const TReportLine* line1 = grid->Printlines[1];
    const TReportLine* line2 = grid->Printlines[2];
    // x1 lies inside the second column.
    const int32_t x1 = At(0, 1)->CellLeft + 5;
    struct Case {
        TPoint p;
        TReportCell* expected;
    } cases[] = {
        {{x1, line1->LineTop}, At(1, 1)},           // on the boundary: the lower line
        {{x1, line1->LineTop - 1}, At(0, 1)},
        {{80, line1->LineTop + 3}, master},         // inside the slave: its master
        {{80, line2->LineTop + 3}, At(2, 0)},
        {{10, line1->LineTop + 3}, nullptr},        // in the margin
        {{x1, line2->LineTop + line2->GetLineHeight()}, nullptr},  // below the last line
        {{At(0, 2)->CellRect.Right, line1->LineTop + 3}, nullptr}, // right edge is outside
    };
    for (const Case& c : cases) EXPECT_EQ(grid->CellAtPoint(c.p), c.expected) << c.p.X << "," << c.p.Y;
}

TEST_F(GridTest, FieldListIsOnlyWrittenByTheGrid) {
    grid->FieldList = {"a", "b"};
    // SetFieldList leaves FieldList as it was.
    grid->SetFieldList({"x"});
    EXPECT_EQ(grid->GetFieldList(), (std::vector<AnsiString>{"a", "b"}));
    grid->NewTable(1, 1);
    grid->ReportFileName = "r.kfl";
    // ClearAll empties the field list, the report name and the lines.
    grid->ClearAll();
    EXPECT_TRUE(grid->GetFieldList().empty());
    EXPECT_TRUE(grid->ReportFileName.empty());
    EXPECT_TRUE(grid->Printlines.empty());
}
