// The report run printing and previewing its page files, on a printer that records its jobs
// and writes them as PDFs.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fstream>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "engine/preview/Preview.h"
#include "engine/preview/PreviewForm.h"
#include "preview_support.h"
#include "common/file_size_limit.h"

using namespace preview_test;

namespace {

class PagePrinting : public ::testing::Test {
protected:
    void SetUp() override {
        runtest::EnsureDataFolder();
        run.Windows = &PreviewWindows();
        ASSERT_TRUE(out.isValid());
        UsePdfPrinter(backend, out.path().toStdString());
        FreePrinter();
    }
    void TearDown() override { FreePrinter(); }

    // Answers the page-range dialog with pages from..to (0: all) and copies.
    void AnswerRange(int from, int to, int copies) {
        answers.answers["TDlgPageRange"] = [=](QDialog& d) {
            if (from > 0) {
                d.findChild<QRadioButton*>("RbtRang")->setChecked(true);
                d.findChild<QSpinBox*>("Spd_from")->setValue(from);
                d.findChild<QSpinBox*>("spd_to")->setValue(to);
            }
            d.findChild<QSpinBox*>("Spd_Copys")->setValue(copies);
            return int(QDialog::Accepted);
        };
    }
    // The page marks found in a PDF, in order of the marks 1..pages.
    static std::vector<int> MarksIn(const std::string& file, int pages) {
        const std::string text = PdfText(file);
        std::vector<int> found;
        for (int p = 1; p <= pages; ++p)
            if (Has(text, PageMark(p, pages))) found.push_back(p);
        return found;
    }

    QTemporaryDir out;
    testing_support::FakePrinters backend;
    testing_support::RecordingPresenter presenter;
    DialogAnswers answers{presenter};
    TReportRun run;
};

constexpr double kPointsPerTenthMm = 72.0 / 254.0;

}  // namespace

TEST_F(PagePrinting, OnePageIsPrintedWithoutDialogAndThePagesAreDeleted) {
    ASSERT_EQ(BuildBill(run, 5), 1);
    run.ReportFile = G("C:\\报表\\销售单.kfl");
    EXPECT_TRUE(run.PrintPages());
    EXPECT_TRUE(presenter.dialogs.empty());
    ASSERT_EQ(backend.jobs.size(), 1u);
    const JobLog& job = *backend.jobs[0];
    EXPECT_TRUE(job.finished);
    EXPECT_EQ(job.settings.copies, 1);
    EXPECT_EQ(job.settings.title, G("Kfl打印销售单.kfl"));
    EXPECT_EQ(job.newPages, 0);
    EXPECT_EQ(ReadPdfInfo(job.file).pages, 1);
    EXPECT_EQ(MarksIn(job.file, 1), std::vector<int>{1});
    EXPECT_TRUE(Has(PdfText(job.file), "物品5"));
    EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
    EXPECT_TRUE(presenter.messages.empty());
}

// Page files that cannot be written (each larger than the files this process may write): the
// first failure stops the build with one message, and neither a print nor a preview follows.
TEST_F(PagePrinting, APageFileThatCannotBeWrittenStopsTheBuildAndNothingPrints) {
    {
        testing_support::ScopedFileSizeLimit limit(64);
        EXPECT_EQ(BuildBill(run, 45), 0);
    }
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "保存流文件失败!");
    EXPECT_TRUE(run.PagesFailed());
    EXPECT_FALSE(run.PrintPages());
    run.PreviewPages(true);
    EXPECT_TRUE(backend.jobs.empty());
    EXPECT_TRUE(presenter.dialogs.empty());
    EXPECT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
    // Once files can be written again the same run builds and prints whole.
    EXPECT_EQ(BuildBill(run, 5), 1);
    EXPECT_TRUE(run.PrintPages());
    ASSERT_EQ(backend.jobs.size(), 1u);
}

TEST_F(PagePrinting, QuickPrintPrintsEveryPageInOneJobWithoutDialog) {
    ASSERT_EQ(BuildBill(run, 25, [](runtest::TemplateLayout& s) { s.settings.QuickPrint = true; }), 3);
    ASSERT_TRUE(run.QuickPrint);
    EXPECT_TRUE(run.PrintPages());
    EXPECT_TRUE(presenter.dialogs.empty());
    ASSERT_EQ(backend.jobs.size(), 1u);
    EXPECT_EQ(backend.jobs[0]->newPages, 2);
    EXPECT_EQ(ReadPdfInfo(backend.jobs[0]->file).pages, 3);
    // Page by page in order.
    const std::string text = PdfText(backend.jobs[0]->file);
    const size_t p1 = text.find(PageMark(1, 3)), p2 = text.find(PageMark(2, 3)), p3 = text.find(PageMark(3, 3));
    ASSERT_NE(p3, std::string::npos) << text;
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
}

// One sheet per page printed: a range that reaches past the last page prints up to it and no
// sheet follows (each page's mark is on a sheet of its own, so no sheet is blank).
TEST_F(PagePrinting, PageRangeAndCopiesComeFromTheDialog) {
    struct Case {
        int pageCount;
        int from, to, copies;
        std::vector<int> pages;
    } cases[] = {
        {3, 2, 3, 2, {2, 3}},
        {3, 0, 0, 1, {1, 2, 3}},  // all pages
        {3, 3, 3, 4, {3}},
        {3, 2, 9, 1, {2, 3}},
        {3, 3, 4, 2, {3}},
        {2, 1, 5, 1, {1, 2}},
        {5, 4, 1000, 1, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " of " + std::to_string(c.pageCount));
        FreePrinter();
        backend.jobs.clear();
        presenter.dialogs.clear();
        ASSERT_EQ(BuildBill(run, c.pageCount * 10 - 5), c.pageCount);
        AnswerRange(c.from, c.to, c.copies);
        EXPECT_TRUE(run.PrintPages());
        EXPECT_EQ(presenter.dialogs, std::vector<std::string>{"TDlgPageRange"});
        ASSERT_EQ(backend.jobs.size(), 1u);
        const JobLog& job = *backend.jobs[0];
        EXPECT_TRUE(job.finished);
        EXPECT_EQ(job.settings.copies, c.copies);
        EXPECT_EQ(job.newPages, static_cast<int>(c.pages.size()) - 1);
        EXPECT_EQ(ReadPdfInfo(job.file).pages, static_cast<int>(c.pages.size()));
        EXPECT_EQ(MarksIn(job.file, c.pageCount), c.pages);
        EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
    }
    EXPECT_TRUE(presenter.messages.empty());
}

// A range that holds no page of the bill prints nothing, not an empty sheet, and says so.
TEST_F(PagePrinting, ARangeWithoutAPagePrintsNothingAndSaysSo) {
    for (const auto& [from, to] : {std::pair{3, 1}, std::pair{5, 7}}) {
        SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
        presenter.messages.clear();
        ASSERT_EQ(BuildBill(run, 25), 3);
        AnswerRange(from, to, 1);
        EXPECT_FALSE(run.PrintPages());
        EXPECT_TRUE(backend.jobs.empty());
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_EQ(presenter.messages[0].text, "从第" + std::to_string(from) + "页到第" + std::to_string(to) +
                                                  "页没有可以打印的页，没有打印任何内容！");
        EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
    }
}

// A page that the run wrote and that is gone when the bill prints (another program removed it)
// stops the job: no bill goes out without it, on the road of many pages and on the one-page road.
TEST_F(PagePrinting, AWrittenPageThatIsGoneStopsTheJob) {
    struct Case {
        const char* what;
        int rows;
        int gone;
        void (*setup)(runtest::TemplateLayout&);
    } cases[] = {
        {"the page in the middle", 45, 2, [](runtest::TemplateLayout& s) { s.settings.QuickPrint = true; }},
        {"the last page", 45, 3, [](runtest::TemplateLayout& s) { s.settings.QuickPrint = true; }},
        {"one page", 5, 1, [](runtest::TemplateLayout& s) { s.settings.OnePage = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreePrinter();
        backend.jobs.clear();
        ASSERT_GT(BuildBill(run, c.rows, c.setup), 0);
        ASSERT_TRUE(plat::DeleteFile(plat::NativeName(run.PageFiles().FileName(c.gone))));
        try {
            run.PrintPages();
            ADD_FAILURE() << "the print went on without page " << c.gone;
        } catch (const EFOpenError& e) {
            EXPECT_TRUE(Has(e.what(), plat::NativeName(run.PageFiles().FileName(c.gone)))) << e.what();
        }
        EXPECT_TRUE(backend.Finished().empty());
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty()) << "no PDF is published";
    }
}

// A page file that is there but is not the one the run wrote (another bill's page of the same
// size under its name, or a byte changed since) stops the job with a message that names it: no
// bill goes out with another's page in it.
TEST_F(PagePrinting, APageThatIsNotTheRunsOwnStopsTheJob) {
    struct Case {
        const char* what;
        bool anotherBill;  // else: the page's own file, changed
    } cases[] = {{"another bill's page", true}, {"the page changed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreePrinter();
        backend.jobs.clear();
        ASSERT_EQ(BuildBill(run, 45, [](runtest::TemplateLayout& s) { s.settings.QuickPrint = true; }), 5);
        const std::string page2 = plat::NativeName(run.PageFiles().FileName(2));
        if (c.anotherBill) {
            TReportRun other;
            runtest::Load(other, runtest::BillTemplate());
            // A bill number as long as this bill's: its page is as long too, and only its bytes
            // tell it apart.
            const TDataPacketBytes master = runtest::Master({"B002"}), detail = runtest::Detail(45);
            other.PrepareData(&master, &detail, nullptr);
            ASSERT_EQ(other.BuildPages(), 5);
            const QString page2Of = QString::fromStdString(plat::NativeName(other.PageFiles().FileName(2)));
            ASSERT_EQ(QFileInfo(page2Of).size(), QFileInfo(QString::fromStdString(page2)).size());
            ASSERT_TRUE(QFile::remove(QString::fromStdString(page2)));
            ASSERT_TRUE(QFile::copy(page2Of, QString::fromStdString(page2)));
        } else {
            // One byte changed in place: the size stays.
            std::fstream file(page2, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(-1, std::ios::end);
            const char last = static_cast<char>(file.get());
            file.seekp(-1, std::ios::end);
            file.put(static_cast<char>(last ^ 1));
        }
        try {
            run.PrintPages();
            ADD_FAILURE() << "the print went on with a page that is not its own";
        } catch (const EReadError& e) {
            EXPECT_TRUE(Has(e.what(), page2)) << e.what();
        }
        EXPECT_TRUE(backend.Finished().empty());
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty()) << "no PDF is published";
    }
}

// A run whose folder went (a sweep on another machine took it) never makes it again: the next
// page it writes fails with the message, and nothing is printed.
TEST_F(PagePrinting, ARunWhoseFolderWentNeverMakesItAgain) {
    ASSERT_EQ(BuildBill(run, 5), 1);
    const std::string folder = plat::NativeName(run.PageFiles().Folder());
    ASSERT_TRUE(plat::RemoveFolder(folder));
    presenter.messages.clear();
    EXPECT_EQ(BuildBill(run, 5), 0);
    EXPECT_FALSE(plat::DirectoryExists(folder));
    ASSERT_FALSE(presenter.messages.empty());
    EXPECT_EQ(presenter.messages[0].text, "保存流文件失败!");
    EXPECT_FALSE(run.PrintPages());
    EXPECT_TRUE(backend.jobs.empty());
}

TEST_F(PagePrinting, CancelledRangeDialogPrintsNothingAndEmptiesTheTempFolder) {
    ASSERT_EQ(BuildBill(run, 25), 3);
    EXPECT_FALSE(run.PrintPages());
    EXPECT_EQ(presenter.dialogs, std::vector<std::string>{"TDlgPageRange"});
    EXPECT_TRUE(backend.jobs.empty());
    EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
}

TEST_F(PagePrinting, StopsBeforeTheJobWithoutReadyPrinterOrAfterAnError) {
    struct Case {
        const char* what;
        bool installed, ready, error;
        const char* message;
    } cases[] = {
        {"not ready", true, false, false, "当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!"},
        {"no printer", false, true, false, "未安装打印机,请到控制面板下面添加打印机！"},
        {"error flag", true, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreePrinter();
        presenter.messages.clear();
        ASSERT_EQ(BuildBill(run, 25), 3);
        SetPdfPrinterState(backend, c.installed, c.ready);
        run.ErrorFlag = c.error;
        EXPECT_FALSE(run.PrintPages());
        EXPECT_TRUE(backend.jobs.empty());
        EXPECT_TRUE(presenter.dialogs.empty());
        EXPECT_EQ(runtest::PageFilesOnDisk(), 3);  // kept until the next run
        if (c.message) {
            ASSERT_FALSE(presenter.messages.empty());
            for (const auto& m : presenter.messages) EXPECT_EQ(m.text, c.message);
        } else {
            EXPECT_TRUE(presenter.messages.empty());
        }
        SetPdfPrinterState(backend, true, true);
        run.ErrorFlag = false;
    }
}

TEST_F(PagePrinting, PaperNotAtThePrinterPrintsOnA4) {
    DropB5Papers(backend);
    ASSERT_EQ(BuildBill(run, 5, [](runtest::TemplateLayout& s) {
                  s.settings.PaperName = "B5";
                  s.settings.PageWidthMM = 1820;
                  s.settings.PageHeightMM = 2570;
              }),
              1);
    EXPECT_TRUE(run.PrintPages());
    ASSERT_EQ(backend.jobs.size(), 1u);
    EXPECT_EQ(Printer()->PaperCode(), 9);
    EXPECT_EQ(backend.jobs[0]->settings.width, 2100);
    EXPECT_EQ(backend.jobs[0]->settings.height, 2970);
    const PdfInfo info = ReadPdfInfo(backend.jobs[0]->file);
    EXPECT_NEAR(info.width, 595.3, 1.0);
    EXPECT_NEAR(info.height, 841.9, 1.0);
}

TEST_F(PagePrinting, OnePagePrintsPageOneOnTheCustomSizeOfTheBuild) {
    ASSERT_EQ(BuildBill(run, 100, [](runtest::TemplateLayout& s) { s.settings.OnePage = true; }), 1);
    // A stale second page file must not be printed.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(plat::NativeName(run.PageFiles().FileName(1))),
                            QString::fromStdString(plat::NativeName(run.PageFiles().FileName(2)))));
    const int32_t width = run.PageWidthMM, height = run.PageHeightMM;
    ASSERT_GT(height, 2970);
    EXPECT_TRUE(run.PrintPages());
    EXPECT_TRUE(presenter.dialogs.empty());
    ASSERT_EQ(backend.jobs.size(), 1u);
    EXPECT_EQ(backend.jobs[0]->newPages, 0);
    const PdfInfo info = ReadPdfInfo(backend.jobs[0]->file);
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.width, width * kPointsPerTenthMm, 1.0);
    EXPECT_NEAR(info.height, height * kPointsPerTenthMm, 1.0);
    const std::string text = PdfText(backend.jobs[0]->file);
    EXPECT_TRUE(Has(text, "物品100")) << text;
    EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
}

TEST_F(PagePrinting, TheLogicalPageIsScaledByOneFactorToFitThePrintableArea) {
    PaintJobsIntoImages(backend, 100);
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        FreePrinter();
        backend.jobs.clear();
        // A table from the top-left corner of the logical page, most of the page high.
        ASSERT_EQ(BuildBill(run, 55,
                            [orientation](runtest::TemplateLayout& s) {
                                s.settings.LeftMarginPx = s.settings.TopMarginPx = 0;
                                s.settings.RowsPerPage = 60;
                                s.settings.Borientation = orientation;
                                s.lines = {{"", ""}, {"#name", "#qty"}};
                            }),
                  1);
        ASSERT_EQ(run.Fwidth, 768);
        ASSERT_EQ(run.Fheigth, 1058);
        runtest::Page page = runtest::ReadPage(1);
        TRect frame = page.doc->Lines.front()->Cells.front()->CellRect;
        for (const auto& line : page.doc->Lines)
            for (const TReportCell* c : line->Cells) {
                frame.Right = std::max(frame.Right, c->CellRect.Right);
                frame.Bottom = std::max(frame.Bottom, c->CellRect.Bottom);
            }
        EXPECT_TRUE(run.PrintPages());
        ASSERT_EQ(backend.jobs.size(), 1u);
        const QImage& image = backend.jobs[0]->image;
        ASSERT_FALSE(image.isNull());
        // The dark pixels' box.
        int right = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) right = std::max(right, x), bottom = std::max(bottom, y);
        ASSERT_GT(right, 0);
        const double scale = std::min(image.width() / 768.0, image.height() / 1058.0);
        EXPECT_NEAR(right, frame.Right * scale, 2.0);
        EXPECT_NEAR(bottom, frame.Bottom * scale, 2.0);
        ASSERT_GT(frame.Bottom, 700);
        // Not stretched by the other ratio in either direction.
        const double other = std::max(image.width() / 768.0, image.height() / 1058.0);
        EXPECT_GT(std::abs(right - frame.Right * other) + std::abs(bottom - frame.Bottom * other), 15.0);
    }
}

TEST_F(PagePrinting, PreviewShowsThePageCountThenEmptiesTheTempFolderAndResetsTheRun) {
    ASSERT_EQ(BuildBill(run, 45), 5);
    int shownCount = 0;
    std::string label;
    answers.answers["TPreviewForm"] = [&](QDialog& d) {
        auto& f = dynamic_cast<TPreviewForm&>(d);
        shownCount = f.PageCount();
        label = f.LbPageCount->text().toStdString();
        EXPECT_EQ(runtest::PageFilesOnDisk(), 5);
        return int(QDialog::Rejected);
    };
    run.RowCounter = 7;  // as a build leaves it
    run.CurrentPage = 5;
    run.PreviewPages(true);
    EXPECT_EQ(shownCount, 5);
    EXPECT_EQ(label, "5页中的第1页");
    EXPECT_FALSE(run.EnableEdit);
    EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
    EXPECT_EQ(run.RowCounter, 1);
    EXPECT_EQ(run.CurrentPage, 1);
    EXPECT_TRUE(run.Groups.empty());
    EXPECT_EQ(run.DetailData->RecNo(), 1);
    EXPECT_FALSE(PreviewOpen());
}

TEST_F(PagePrinting, PreviewWithoutPrinterShowsNoWindow) {
    ASSERT_EQ(BuildBill(run, 25), 3);
    SetPdfPrinterState(backend, false, true);
    run.PreviewPages(false);
    EXPECT_TRUE(run.EnableEdit);
    EXPECT_TRUE(presenter.dialogs.empty());
    // The printer unit's own message (a fresh printer object reports it while loading too).
    ASSERT_FALSE(presenter.messages.empty());
    for (const auto& m : presenter.messages) EXPECT_EQ(m.text, "未安装打印机,请到控制面板下面添加打印机！");
    EXPECT_EQ(runtest::PageFilesOnDisk(), 0);
}
