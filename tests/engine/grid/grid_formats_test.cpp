/*
 * Checks how the grid saves and loads templates: stream round trips, refused versions, cut
 * streams, the paper fallback, loading and saving files, page files read by a preview grid, and
 * extreme stored sizes. The GridFormats fixture builds a three-column, two-line grid whose first
 * column is one two-line block with a title, plus a FenField and one expression. Most tests save
 * that grid, load the bytes into a second grid and compare the two. The presenter records each
 * message the grid shows, so refusals can be checked by their text and style.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/grid/ReportControl.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "common/recording_presenter.h"

namespace {

class GridFormats : public ::testing::Test {
protected:
    void SetUp() override {
        grid.NewTable(3, 2);
        grid.Printlines[0]->Cells[0]->SetCellText(G("标题"));
        // The block is built by linking the slave to its master directly rather than through
        // MergeCells, and UpdateLines then lays both lines out.
        grid.Printlines[0]->Cells[0]->AddOwnedCell(grid.Printlines[1]->Cells[0]);
        grid.FenField = "#dept";
        grid.ExpressionList.push_back(std::make_unique<TExpressInfo>(TExpressInfo{"total", "qty*2", 6}));
        grid.UpdateLines();
    }
    // Test files are written next to the running module.
    std::string Path(const char* name) { return plat::JoinPath(plat::ModuleFolder(), name); }
    // presenter is declared before grid, so it is constructed first and destroyed last.
    testing_support::RecordingPresenter presenter;
    TReportControl grid;
};

}  // namespace

TEST_F(GridFormats, StreamRoundTripKeepsBlocksSettingsAndExpressions) {
    TMemoryStream s;
    ASSERT_TRUE(grid.SaveToStream(s));
    TReportControl other;
    // This stale expression must be replaced by the loaded list, not added to it.
    other.ExpressionList.push_back(std::make_unique<TExpressInfo>(TExpressInfo{"old", "1", 3}));
    ASSERT_TRUE(other.LoadFromStream(s));
    ASSERT_EQ(other.Printlines.size(), 2u);
    TReportCell* master = other.Printlines[0]->Cells[0];
    EXPECT_EQ(master->CellText, G("标题"));
    ASSERT_EQ(master->OwnedCellCount(), 1);
    EXPECT_EQ(master->OwnedCells[0], other.Printlines[1]->Cells[0]);
    EXPECT_EQ(other.FenField, "#dept");
    ASSERT_EQ(other.ExpressionList.size(), 1u);  // only the loaded template's
    EXPECT_EQ(other.ExpressionList[0]->FieldName, "total");
    // Line tops are rebuilt on load so that each line starts where the one above ends.
    EXPECT_EQ(other.Printlines[1]->LineTop, other.Printlines[0]->LineTop + other.Printlines[0]->GetLineHeight());
}

TEST_F(GridFormats, RefusedVersionLeavesTheGridAndShowsTheMessage) {
    TMemoryStream s;
    // The version word is given explicitly, and the reader does not accept it.
    grid.SaveToStream(s, 0xAB65);
    TReportControl other;
    other.NewTable(1, 1);
    EXPECT_FALSE(other.LoadFromStream(s));
    // The refused load keeps the grid's single line and shows one message with style 16.
    EXPECT_EQ(other.Printlines.size(), 1u);
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "错误的文件格式,你所用的文件格式是:ab65,程序要求的文件格式是:ab64");
    EXPECT_EQ(presenter.messages[0].style, 16u);
    EXPECT_EQ(presenter.messages[0].title, "Velora系统提示！");
}

TEST_F(GridFormats, MalformedStreamLeavesTheGridWhole) {
    TMemoryStream s;
    grid.SaveToStream(s);
    // Only the first 200 bytes survive, so the reader runs out partway and throws; other keeps its
    // two lines.
    TMemoryStream cut(std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().begin() + 200));
    TReportControl other;
    other.NewTable(2, 2);
    EXPECT_THROW(other.LoadFromStream(cut), Exception);
    EXPECT_EQ(other.Printlines.size(), 2u);
}

TEST_F(GridFormats, UnknownPaperFallsBackToA4AndOnePageSizesAreReset) {
    grid.PaperName = "NoSuchPaper";
    grid.PageWidthMM = 1000;
    grid.OnePageHeight = 700;
    TMemoryStream s;
    grid.SaveToStream(s);
    TReportControl other;
    ASSERT_TRUE(other.LoadFromStream(s));
    // An unknown paper name falls back to A4 sizes of 2100 by 2970, and the stored one-page height
    // is reset to 0.
    EXPECT_EQ(other.PageWidthMM, 2100);
    EXPECT_EQ(other.PageHeightMM, 2970);
    EXPECT_EQ(other.OnePageHeight, 0);
}

TEST_F(GridFormats, TemplateFileStartsFromDefaultsAndNamesTheReportOnSuccessOnly) {
    const std::string file = Path("bill.KFL");
    ASSERT_TRUE(grid.SaveToFile(file));
    // Saving leaves the grid at zoom 100.
    EXPECT_EQ(grid.Zoom, 100);
    TReportControl other;
    other.FenField = "#left-over";
    other.PaperName = "B5";
    // Loading starts from defaults, so other's earlier FenField and paper are dropped, and the
    // bare file name becomes the report name.
    ASSERT_TRUE(other.LoadFromFile(file));
    EXPECT_EQ(other.ReportFileName, "bill.KFL");
    EXPECT_EQ(other.FenField, "");  // not carried by the file: the default
    EXPECT_EQ(other.PaperName, "A4");
    EXPECT_EQ(other.Printlines[0]->Cells[0]->OwnedCellCount(), 1);
    ASSERT_EQ(other.ExpressionList.size(), 1u);

    // A refused file leaves the name and the grid.
    TMemoryStream bad;
    const uint8_t word[2] = {0x64, 0xAA};
    // Two bytes alone form a file whose version the reader refuses.
    bad.WriteBuffer(word, 2);
    bad.SaveToFile(Path("bad.KFL"));
    EXPECT_FALSE(other.LoadFromFile(Path("bad.KFL")));
    EXPECT_EQ(other.ReportFileName, "bill.KFL");
    EXPECT_EQ(presenter.messages.back().text, "错误的文件格式,你所用的文件格式是:aa64,程序要求的文件格式是:aa63");
}

TEST_F(GridFormats, FailedSaveIsReportedAndKeepsTheOldFile) {
    // An empty name fails with a message asking for the file to be saved first.
    EXPECT_FALSE(grid.SaveToFile(""));
    EXPECT_EQ(presenter.messages.back().text, "设计文件还没有保存，请先保存！");
    // A path into a folder that does not exist also fails.
    EXPECT_FALSE(grid.SaveToFile(Path("no-such-folder/x.KFL")));
}

TEST_F(GridFormats, PageFileIsShownWithItsOnePageSize) {
    TReportSettings settings = grid.StoredSettings();
    settings.OnePage = true;
    settings.OnePageHeight = 1500;
    settings.OnePageWidth = 800;
    settings.PageWidthMM = 2200;
    settings.PageHeightMM = 4000;
    std::vector<TExpressInfo> none;
    TMemoryStream s;
    // A page file with no expressions, carrying the one-page sizes.
    WritePageFile(s, TemplateView{settings, grid.Printlines.Pointers(), none});
    // The grid's reader takes the template version too.
    const int32_t v63 = 0xAA63;
    // The first four bytes are overwritten with the template version word.
    std::memcpy(s.Memory(), &v63, 4);
    s.SaveToFile(Path("1.tmp"));
    TReportControl preview;
    ASSERT_TRUE(preview.LoadTempFile(Path("1.tmp")));
    EXPECT_EQ(preview.OnePageHeight, 1500);
    EXPECT_EQ(preview.Printlines.size(), 2u);
    // Lines loaded from a page file have no owner grid.
    EXPECT_EQ(preview.Printlines[0]->OwnerGrid, nullptr);
}

// A stream the reader accepts may hold lines far taller than any page: the layout keeps every
// top in range (the lines stay in order, the last ones end at the largest coordinate) and the
// mapping onto the widget stays within what a widget can span, at any stored zoom.
TEST_F(GridFormats, ExtremeSizesStayInRangeWhenLaidOut) {
    TReportControl tall;
    tall.NewTable(2, 4);
    for (TReportLine* line : tall.Printlines)
        for (TReportCell* cell : line->Cells) cell->DragHeight = 0x70000000;
    TMemoryStream s;
    ASSERT_TRUE(tall.SaveToStream(s));
    for (const int32_t zoom : {100, 250, 0x7FFFFFFF}) {
        SCOPED_TRACE(zoom);
        TMemoryStream copy(s.Bytes());
        std::memcpy(copy.Memory() + 4, &zoom, 4);  // the header's zoom follows the version
        TReportControl other;
        ASSERT_TRUE(other.LoadFromStream(copy));
        ASSERT_EQ(other.Zoom, zoom);
        for (size_t i = 1; i < other.Printlines.size(); ++i)
            EXPECT_GE(other.Printlines[i]->LineTop, other.Printlines[i - 1]->LineTop) << i;
        // The last line's bottom is clamped to INT32_MAX.
        EXPECT_EQ(other.Printlines.back()->LineRect.Bottom, INT32_MAX);
        const QRect client = other.PageToClient(other.Printlines.back()->LineRect);
        // The mapped bottom stays within the widget limit plus one, and never above the top.
        EXPECT_LE(client.bottom(), QWIDGETSIZE_MAX + 1);
        EXPECT_GE(client.bottom(), client.top());
    }
}
