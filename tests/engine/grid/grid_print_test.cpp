// Direct print of the grid and its page setup, over the fake printer set.
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include "engine/dialogs/PrinterDialogs.h"
#include "grid_support.h"

using grid_test::GridTest;

namespace {

// Looks up a dialog child by object name and records a test failure when it is absent.
template <typename T>
T* Find(QDialog& d, const char* name) {
    T* w = d.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace

// The fake printer works at 96 dpi with no unprintable margins, so the printed image shares pixel
// coordinates with the cell rectangles. A left-border pixel is therefore black, and the hidden
// right border of (1,2) stays white. Printing again at 75 % must give the identical image without
// any message.
TEST_F(GridTest, PrintGridPrintsOnePageWhateverTheZoom) {
    grid->NewTable(3, 2);
    grid->SetZoom(100);
    At(0, 1)->SetCellText("Total");
    At(1, 2)->SetRightLine(false);
    grid->UpdateLines();
    grid->PrintGrid();
    ASSERT_EQ(backend.Finished().size(), 1u);
    EXPECT_EQ(backend.Finished()[0]->settings.title, G("KFL打印"));
    EXPECT_EQ(backend.jobs[0]->settings.media, "iso_a4_210x297mm");
    const QImage page = backend.Finished()[0]->image;
    const TReportCell* c = At(0, 0);
    EXPECT_EQ(page.pixel(c->CellRect.Left, c->CellRect.Top + 5) & 0xFFFFFF, 0u);
    const TReportCell* open = At(1, 2);
    EXPECT_EQ(page.pixel(open->CellRect.Right, open->CellRect.Top + 5) & 0xFFFFFF, 0xFFFFFFu);  // not drawn

    grid->SetZoom(75);
    grid->PrintGrid();
    ASSERT_EQ(backend.Finished().size(), 2u);
    EXPECT_TRUE(backend.Finished()[1]->image == backend.Finished()[0]->image);
    EXPECT_TRUE(presenter.messages.empty());
}

// Each case sets the paper name and a page size of 1234 by 2345 before printing. A paper the
// printer knows is sent by its media name and leaves the size unchanged. An unknown name falls
// back to A4 and takes its 2100 by 2970. With OnePage no media name is sent, the job width is
// 1234, and the paper name is replaced.
TEST_F(GridTest, PrintGridPaperByName) {
    grid->NewTable(2, 1);
    struct Case {
        const char* paper;
        bool onePage;
        std::string media;
        int32_t width, height;  // the grid's page size in millimetres afterwards
    } cases[] = {
        {"A5", false, "iso_a5_148x210mm", 1234, 2345},
        {"Unknown paper", false, "iso_a4_210x297mm", 2100, 2970},  // not at the printer: A4
        {"A5", true, "", 1234, 2345},  // one page: the custom size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        grid->PaperName = c.paper;
        grid->OnePage = c.onePage;
        grid->PageWidthMM = 1234;
        grid->PageHeightMM = 2345;
        grid->PrintGrid();
        EXPECT_EQ(backend.jobs.back()->settings.media, c.media);
        EXPECT_EQ(grid->PageWidthMM, c.width);
        EXPECT_EQ(grid->PageHeightMM, c.height);
        if (c.onePage) {
            EXPECT_EQ(grid->PaperName, G("自定义纸张"));
            EXPECT_EQ(backend.jobs.back()->settings.width, 1234);
        }
    }
    EXPECT_EQ(backend.Finished().size(), 3u);
}

TEST_F(GridTest, PrintGridOnAPrinterNotReady) {
    grid->NewTable(2, 1);
    backend.status["Fake"] = plat::PrinterStatus{plat::kPrinterStopped, true};
    grid->PrintGrid();
    EXPECT_TRUE(backend.jobs.empty());
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!");
}

// Each case raises one failure flag of the fake printers for one job. The job returns false and
// shows one stop-icon message that starts with the fixed prefix and contains the backend's reason.
// A failed start aborts nothing, the other two failures abort once, no job finishes, and the
// printer is left not printing.
TEST_F(GridTest, PrintGridReportsAFailingJobAndDropsIt) {
    grid->NewTable(2, 1);
    // Each way a job fails: not started, no canvas, not handed to the spooler.
    struct Case {
        // A pointer to the bool member lets the loop raise and lower each flag through the same
        // code.
        bool testing_support::FakePrinters::*failure;
        int aborts;
        const char* reason;
    };
    const Case cases[] = {
        {&testing_support::FakePrinters::failStart, 0, "no printer "},
        {&testing_support::FakePrinters::failCanvas, 1, "canvas lost"},
        {&testing_support::FakePrinters::failFinish, 1, "spooler failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        presenter.messages.clear();
        const int abortsBefore = backend.Aborts();
        backend.*c.failure = true;
        EXPECT_FALSE(grid->PrintGrid());
        // The flag is lowered at once, so the next case and the final job run on a working
        // printer.
        backend.*c.failure = false;
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_EQ(presenter.messages[0].text.rfind("打印失败：", 0), 0u) << presenter.messages[0].text;
        EXPECT_NE(presenter.messages[0].text.find(c.reason), std::string::npos) << presenter.messages[0].text;
        EXPECT_EQ(presenter.messages[0].style, plat::MB_ICONSTOP);
        EXPECT_EQ(backend.Aborts() - abortsBefore, c.aborts);
        EXPECT_TRUE(backend.Finished().empty());
        EXPECT_FALSE(Printer()->Printing());
    }
    // The printer takes the next job.
    EXPECT_TRUE(grid->PrintGrid());
    EXPECT_EQ(backend.Finished().size(), 1u);
}

// A rejected dialog returns false and leaves the paper and its size as they were. The accepting
// handler picks A5 and landscape by widget names and clicks OK. The grid then stores A5, 1480 by
// 2100 and orientation 1, but keeps its pixel page width and its cell widths.
TEST_F(GridTest, PageSetupDialog) {
    grid->NewTable(2, 1);
    grid->PaperName = "A4";
    presenter.dialogHandler = [](QDialog&, const std::string&) { return static_cast<int>(QDialog::Rejected); };
    EXPECT_FALSE(grid->PageSetupDialog());
    EXPECT_EQ(grid->PaperName, "A4");
    EXPECT_EQ(grid->PageWidthMM, 2100);

    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "Tfrm_prnSetDlg");
        auto* papers = Find<QComboBox>(d, "cbPaperTypes");
        papers->setCurrentIndex(papers->findText("A5"));
        Find<QRadioButton>(d, "rLandscape")->setChecked(true);
        Find<QPushButton>(d, "BtnOk")->click();
        return d.result();
    };
    const int32_t pageWidth = grid->PageWidth;
    const std::vector<int32_t> widths = Widths(0);
    EXPECT_TRUE(grid->PageSetupDialog());
    EXPECT_EQ(grid->PaperName, "A5");
    EXPECT_EQ(grid->PageWidthMM, 1480);
    EXPECT_EQ(grid->PageHeightMM, 2100);
    EXPECT_EQ(grid->Borientation, 1);
    EXPECT_EQ(grid->PageWidth, pageWidth);  // the layout is left to the caller
    EXPECT_EQ(Widths(0), widths);
}
