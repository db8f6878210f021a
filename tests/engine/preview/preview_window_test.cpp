// The preview window over real built pages, driven through its buttons, printing on the
// built-in PDF printer.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <fstream>

#include "engine/preview/Preview.h"
#include "engine/preview/PreviewForm.h"
#include "engine/grid/ReportControl.h"
#include "preview_support.h"

using namespace preview_test;

namespace {

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        runtest::EnsureDataFolder();
        run.Windows = &PreviewWindows();
    }

    // Builds a bill of `rows` rows and runs the preview over its pages; body drives the window.
    void Preview(int rows, const std::function<void(TPreviewForm&)>& body) {
        pages = BuildBill(run, rows);
        ASSERT_GT(pages, 0);
        bool ran = false;
        answers.answers["TPreviewForm"] = [&](QDialog& dialog) {
            auto* form = dynamic_cast<TPreviewForm*>(&dialog);
            EXPECT_NE(form, nullptr);
            EXPECT_EQ(form, PreviewForm);
            if (form) body(*form);
            ran = true;
            return int(QDialog::Rejected);
        };
        ShowPreview(run.PageFiles(), pages, true);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(PreviewOpen());
    }

    // The text of a cell of the page the grid holds (UTF-8).
    static std::string Cell(TPreviewForm& f, size_t line, size_t cell) {
        return plat::FromGbk(f.preview_rpt->Printlines.at(line)->Cells.at(cell)->CellText);
    }
    static std::string Label(TPreviewForm& f) { return f.LbPageCount->text().toStdString(); }
    // Enabled states of first, previous, next, last.
    static std::vector<bool> Paging(TPreviewForm& f) {
        return {f.Tbtn_first->isEnabled(), f.TBtn_prior->isEnabled(), f.TBtn_Next->isEnabled(), f.Tbtn_End->isEnabled()};
    }
    // Accepts the setup dialog with all pages chosen.
    void AnswerSetupWithAllPages() {
        answers.answers["Tfrm_prnSetDlg"] = [](QDialog& d) {
            if (auto* all = d.findChild<QRadioButton*>("rb_printAll")) all->setChecked(true);
            d.findChild<QPushButton*>("BtnOk")->click();
            return d.result();
        };
    }

    BuiltInPdfPrinter pdf;
    testing_support::RecordingPresenter presenter;
    DialogAnswers answers{presenter};
    TReportRun run;
    int pages = 0;
};

}  // namespace

TEST_F(PreviewWindow, OpensOnPageOneAsTheWindowTheControlLooksFor) {
    Preview(5, [](TPreviewForm& f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "打印预览");
        EXPECT_EQ(f.objectName(), "TPreviewForm");
        EXPECT_STREQ(f.metaObject()->className(), "TPreviewForm");
        EXPECT_EQ(f.PageCount(), 1);
        EXPECT_EQ(Label(f), "1页中的第1页");
        EXPECT_EQ(Paging(f), (std::vector<bool>{false, false, false, false}));
        EXPECT_EQ(Cell(f, 0, 2), PageMark(1, 1));
        EXPECT_EQ(f.ScaleComboBox->currentText().toStdString(), "100%");
        EXPECT_EQ(f.preview_rpt->Zoom, 100);
        EXPECT_TRUE(f.preview_rpt->PreviewMode);
        EXPECT_FALSE(f.preview_rpt->isEnabled());
        EXPECT_EQ(f.preview_rpt->parentWidget(), f.Scrbox->widget());
        EXPECT_EQ(f.Scrbox->palette().color(QPalette::Window), QColor(0, 128, 192));
        // Captions and hints of the tool bar.
        EXPECT_EQ(f.Tbtn_PrintAll->text().toStdString(), "打印全部内容");
        EXPECT_EQ(f.Tbtn_printCurrent->toolTip().toStdString(), "打印当前页");
        EXPECT_EQ(f.Tbtn_first->text().toStdString(), "第一次");
        EXPECT_EQ(f.Tbtn_End->text().toStdString(), "最后一页");
        EXPECT_EQ(f.Tbtn_CanEdit->toolTip().toStdString(), "允许调整当前预览表格内容");
        EXPECT_EQ(f.Tbtn_Excel->text().toStdString(), "退出");
        EXPECT_EQ(f.Act_Close->shortcut(), QKeySequence(Qt::Key_Escape));
    });
    EXPECT_EQ(presenter.dialogs, std::vector<std::string>{"TPreviewForm"});
}

TEST_F(PreviewWindow, EveryButtonIsReachableAtTheRestoredSize) {
    Preview(25, [](TPreviewForm& f) {
        f.setWindowState(Qt::WindowNoState);
        f.resize(666, 506);
        f.show();
        for (const char* label : {"3页中的第1页", "100页中的第100页", "1000页中的第1000页"}) {
            f.LbPageCount->setText(QString::fromUtf8(label));
            QApplication::processEvents();
            EXPECT_EQ(f.width(), 666);
            // nothing went into the tool bar's overflow menu
            auto* chevron = f.ToolBar1->findChild<QWidget*>("qt_toolbar_ext_button");
            EXPECT_TRUE(chevron == nullptr || !chevron->isVisible()) << label;
            for (QToolButton* b : {f.Tbtn_PrintAll, f.Tbtn_printCurrent, f.Tbtn_first, f.TBtn_prior, f.TBtn_Next,
                                   f.Tbtn_End, f.Tbtn_CanEdit, f.Tbtn_Excel}) {
                EXPECT_TRUE(b->isVisible()) << label << " " << b->objectName().toStdString();
                EXPECT_LE(b->mapTo(&f, QPoint(b->width(), 0)).x(), f.width()) << b->objectName().toStdString();
            }
        }
        f.hide();
    });
}

TEST_F(PreviewWindow, PagingButtonsMoveThroughThePagesAndFollowTheRules) {
    Preview(25, [](TPreviewForm& f) {
        ASSERT_EQ(f.PageCount(), 3);
        EXPECT_EQ(Paging(f), (std::vector<bool>{false, false, true, true}));
        // Previous on page 1 does nothing.
        f.act_prior->trigger();
        EXPECT_EQ(f.CurrentPage(), 1);
        EXPECT_EQ(Label(f), "3页中的第1页");

        struct Step {
            QToolButton* TPreviewForm::*button;
            int page;
            std::vector<bool> enabled;
        } steps[] = {
            {&TPreviewForm::TBtn_Next, 2, {true, true, true, true}},
            {&TPreviewForm::TBtn_Next, 3, {true, true, false, false}},
            {&TPreviewForm::TBtn_prior, 2, {true, true, true, true}},
            {&TPreviewForm::Tbtn_first, 1, {false, false, true, true}},
            {&TPreviewForm::Tbtn_End, 3, {true, true, false, false}},
            {&TPreviewForm::TBtn_Next, 3, {true, true, false, false}},  // disabled: stays
            {&TPreviewForm::TBtn_prior, 2, {true, true, true, true}},
            {&TPreviewForm::TBtn_prior, 1, {false, false, true, true}},
        };
        for (const Step& s : steps) {
            (f.*s.button)->click();
            SCOPED_TRACE(s.page);
            EXPECT_EQ(f.CurrentPage(), s.page);
            EXPECT_EQ(Label(f), "3页中的第" + std::to_string(s.page) + "页");
            EXPECT_EQ(Paging(f), s.enabled);
            EXPECT_EQ(Cell(f, 0, 2), PageMark(s.page, 3));
        }
        // The next action past the last page does nothing either.
        f.Tbtn_End->click();
        f.act_nextPage->trigger();
        EXPECT_EQ(f.CurrentPage(), 3);
    });
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(PreviewWindow, ZoomListSetsTheZoomOfItsTableAndPagingKeepsIt) {
    Preview(25, [](TPreviewForm& f) {
        const int width100 = f.preview_rpt->width();
        struct {
            int index;
            int zoom;
        } cases[] = {{2, 125}, {6, 20}, {0, 200}, {1, 150}, {4, 75}, {5, 50}, {3, 100}};
        for (auto c : cases) {
            f.ScaleComboBox->setCurrentIndex(c.index);
            EXPECT_EQ(f.preview_rpt->Zoom, c.zoom) << c.index;
            EXPECT_NEAR(f.preview_rpt->width(), width100 * c.zoom / 100, 2) << c.index;
        }
        f.ScaleComboBox->setCurrentIndex(2);
        f.TBtn_Next->click();
        EXPECT_EQ(f.preview_rpt->Zoom, 125);
        EXPECT_EQ(Cell(f, 0, 2), PageMark(2, 3));
        // Centred in the window's width.
        const int left = (f.width() - f.preview_rpt->width() - 20) / 2;
        if (f.width() > f.preview_rpt->width() + 10) EXPECT_EQ(f.preview_rpt->x(), left);
        else EXPECT_EQ(f.preview_rpt->x(), 10);
    });
}

TEST_F(PreviewWindow, PageOfTheSplitOnePageModeIgnoresTheZoomList) {
    // Page 2 carries the split one-page setting.
    pages = BuildBill(run, 25);
    run.LoadPageFile(run.PageFiles().FileName(2));
    run.FendanAndOnePager = true;
    ASSERT_TRUE(run.SavePageFile(2));
    answers.answers["TPreviewForm"] = [](QDialog& d) {
        auto& f = dynamic_cast<TPreviewForm&>(d);
        f.ScaleComboBox->setCurrentIndex(5);
        EXPECT_EQ(f.preview_rpt->Zoom, 50);
        f.TBtn_Next->click();
        EXPECT_TRUE(f.preview_rpt->FendanAndOnePager);
        f.ScaleComboBox->setCurrentIndex(0);
        EXPECT_EQ(f.preview_rpt->Zoom, 50);  // not zoomed
        f.TBtn_Next->click();
        EXPECT_FALSE(f.preview_rpt->FendanAndOnePager);
        EXPECT_EQ(f.preview_rpt->Zoom, 50);
        f.ScaleComboBox->setCurrentIndex(1);
        EXPECT_EQ(f.preview_rpt->Zoom, 150);
        return int(QDialog::Rejected);
    };
    ShowPreview(run.PageFiles(), pages, true);
}

TEST_F(PreviewWindow, PrintCurrentPrintsThePageShownAtOneHundredPerCent) {
    Preview(25, [this](TPreviewForm& f) {
        f.TBtn_Next->click();
        f.ScaleComboBox->setCurrentIndex(0);
        ASSERT_EQ(f.preview_rpt->Zoom, 200);
        f.Tbtn_printCurrent->click();
        EXPECT_EQ(f.preview_rpt->Zoom, 100);
        EXPECT_EQ(f.ScaleComboBox->currentText().toStdString(), "200%");  // the list keeps its item
        ASSERT_EQ(pdf.Files().size(), 1u);
        const std::string text = PdfText(plat::LastPdfOutputFile());
        EXPECT_TRUE(Has(text, PageMark(2, 3))) << text;
        EXPECT_TRUE(Has(text, "物品11")) << text;
        EXPECT_FALSE(Has(text, PageMark(1, 3))) << text;
        EXPECT_EQ(ReadPdfInfo(plat::LastPdfOutputFile()).pages, 1);
    });
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(PreviewWindow, PrintAllPrintsEachPageAsAJobAndPrintCurrentStillPrintsThePageShown) {
    AnswerSetupWithAllPages();
    Preview(25, [this](TPreviewForm& f) {
        f.TBtn_Next->click();
        f.Tbtn_PrintAll->click();
        std::vector<std::string> files = pdf.Files();
        ASSERT_EQ(files.size(), 3u);
        std::vector<int> printed;
        for (const std::string& file : files) {
            EXPECT_EQ(ReadPdfInfo(file).pages, 1);
            const std::string text = PdfText(file);
            for (int p = 1; p <= 3; ++p)
                if (Has(text, PageMark(p, 3))) printed.push_back(p);
        }
        std::sort(printed.begin(), printed.end());
        EXPECT_EQ(printed, (std::vector<int>{1, 2, 3}));
        // The window still shows page 2, and that is the page printed next.
        EXPECT_EQ(f.CurrentPage(), 2);
        EXPECT_EQ(Label(f), "3页中的第2页");
        EXPECT_EQ(Cell(f, 0, 2), PageMark(2, 3));
        f.Tbtn_printCurrent->click();
        ASSERT_EQ(pdf.Files().size(), 4u);
        const std::string text = PdfText(plat::LastPdfOutputFile());
        EXPECT_TRUE(Has(text, PageMark(2, 3))) << text;
        EXPECT_FALSE(Has(text, PageMark(3, 3))) << text;
    });
    EXPECT_EQ(presenter.dialogs, (std::vector<std::string>{"TPreviewForm", "Tfrm_prnSetDlg"}));
    EXPECT_TRUE(presenter.messages.empty());
}

namespace {

// Each word of a PDF with its box: "text@xMin,yMin,xMax,yMax" in half points.
std::vector<std::string> WordBoxes(const std::string& file) {
    const std::string xml = RunCommand("pdftotext -bbox '" + file + "' - 2>/dev/null");
    const std::regex word("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    std::vector<std::string> boxes;
    for (std::sregex_iterator it(xml.begin(), xml.end(), word), end; it != end; ++it) {
        std::string box = (*it)[5].str() + "@";
        for (int i = 1; i <= 4; ++i) box += std::to_string(std::lround(std::stod((*it)[i].str()) * 2)) + (i < 4 ? "," : "");
        boxes.push_back(box);
    }
    return boxes;
}

}  // namespace

TEST_F(PreviewWindow, PagesPrintFromThePreviewAtTheSizeAndPlaceOfTheRun) {
    AnswerSetupWithAllPages();
    Preview(5, [](TPreviewForm& f) {
        f.Tbtn_printCurrent->click();
        f.Tbtn_PrintAll->click();
    });
    ASSERT_EQ(BuildBill(run, 5), 1);
    ASSERT_TRUE(run.PrintPages());
    const std::vector<std::string> files = pdf.Files();
    ASSERT_EQ(files.size(), 3u);
    const std::vector<std::string> byRun = WordBoxes(files[2]);
    ASSERT_GT(byRun.size(), 10u);
    EXPECT_TRUE(Has(PdfText(files[2]), "物品5"));
    EXPECT_EQ(WordBoxes(files[0]), byRun) << "print the page shown";
    EXPECT_EQ(WordBoxes(files[1]), byRun) << "print all";
}

TEST_F(PreviewWindow, PrintAllWithARangeOrCancelled) {
    Preview(25, [this](TPreviewForm& f) {
        answers.answers["Tfrm_prnSetDlg"] = [](QDialog&) { return int(QDialog::Rejected); };
        f.Tbtn_PrintAll->click();
        EXPECT_TRUE(pdf.Files().empty());

        // Pages 2 to 9 of three: the pages that exist, each once, without messages.
        answers.answers["Tfrm_prnSetDlg"] = [](QDialog& d) {
            d.findChild<QRadioButton*>("RadioButton2")->setChecked(true);
            d.findChild<QSpinBox*>("Spd_from")->setValue(2);
            d.findChild<QSpinBox*>("spd_to")->setValue(9);
            d.findChild<QPushButton*>("BtnOk")->click();
            return d.result();
        };
        f.Tbtn_PrintAll->click();
        std::vector<std::string> files = pdf.Files();
        ASSERT_EQ(files.size(), 2u);
        std::string all = PdfText(files[0]) + PdfText(files[1]);
        EXPECT_TRUE(Has(all, PageMark(2, 3)));
        EXPECT_TRUE(Has(all, PageMark(3, 3)));
        EXPECT_FALSE(Has(all, PageMark(1, 3)));
        EXPECT_EQ(Cell(f, 0, 2), PageMark(1, 3));
    });
    EXPECT_TRUE(presenter.messages.empty());
}

// Print all over a range that holds no page prints nothing and says so; the window goes on.
TEST_F(PreviewWindow, PrintAllOfARangeWithoutAPagePrintsNothingAndSaysSo) {
    Preview(25, [this](TPreviewForm& f) {
        for (const auto& [from, to] : {std::pair{3, 1}, std::pair{5, 7}}) {
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            presenter.messages.clear();
            answers.answers["Tfrm_prnSetDlg"] = [from = from, to = to](QDialog& d) {
                d.findChild<QRadioButton*>("RadioButton2")->setChecked(true);
                d.findChild<QSpinBox*>("Spd_from")->setValue(from);
                d.findChild<QSpinBox*>("spd_to")->setValue(to);
                d.findChild<QPushButton*>("BtnOk")->click();
                return d.result();
            };
            f.Tbtn_PrintAll->click();
            EXPECT_TRUE(pdf.Files().empty());
            ASSERT_EQ(presenter.messages.size(), 1u);
            EXPECT_EQ(presenter.messages[0].text, "从第" + std::to_string(from) + "页到第" + std::to_string(to) +
                                                      "页没有可以打印的页，没有打印任何内容！");
        }
        EXPECT_EQ(Cell(f, 0, 2), PageMark(1, 3));
    });
}

TEST_F(PreviewWindow, AFailingPrintIsToldOnceAndTheWindowGoesOn) {
    AnswerSetupWithAllPages();
    Preview(25, [this](TPreviewForm& f) {
        // The PDF folder lies below a plain file: no job can start.
        const std::string blocker = pdf.out.path().toStdString() + "/blocker";
        std::ofstream(blocker) << "x";
        plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", blocker + "/pdf");
        f.Tbtn_PrintAll->click();
        f.Tbtn_printCurrent->click();
        ASSERT_EQ(presenter.messages.size(), 2u) << "print all stops at its first failed page";
        for (const auto& m : presenter.messages) {
            EXPECT_EQ(m.text.rfind("打印失败：无法建立PDF文件夹 " + blocker + "/pdf", 0), 0u) << m.text;
            EXPECT_EQ(m.style, plat::MB_ICONSTOP);
        }
        EXPECT_TRUE(pdf.Files().empty());
        // With the folder back the window prints again.
        plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", pdf.out.path().toStdString());
        f.Tbtn_printCurrent->click();
        EXPECT_EQ(pdf.Files().size(), 1u);
        EXPECT_EQ(presenter.messages.size(), 2u);
    });
}

namespace {

// The fake printer set as the only printer, writing each job as a PDF of its own; the page file
// `gone` is removed as job `loseAt` starts, while print all goes through the pages.
class LosingPrinters : public testing_support::FakePrinters {
public:
    LosingPrinters(const std::string& folder, std::string gone, size_t loseAt) : gone_(std::move(gone)), loseAt_(loseAt) {
        UsePdfPrinter(*this, folder);
        FreePrinter();
    }
    ~LosingPrinters() override { FreePrinter(); }
    std::unique_ptr<plat::PrintJob> StartJob(const AnsiString& printer, const plat::JobSettings& settings) override {
        if (jobs.size() + 1 == loseAt_) {
            EXPECT_TRUE(QFile::remove(QString::fromStdString(gone_)));
        }
        return FakePrinters::StartJob(printer, settings);
    }
    // The page marks of the finished jobs, in order.
    std::vector<int> PrintedPages(int pages) const {
        std::vector<int> printed;
        for (const auto& job : Finished()) {
            EXPECT_EQ(ReadPdfInfo(job->file).pages, 1);
            const std::string text = PdfText(job->file);
            for (int p = 1; p <= pages; ++p)
                if (Has(text, PageMark(p, pages))) printed.push_back(p);
        }
        return printed;
    }

private:
    std::string gone_;
    size_t loseAt_;
};

}  // namespace

// Every page print all will print is there before its first job: a page file that is gone
// prints nothing and says which page once, whichever page the window shows. The page shown
// stays, the label names it and print-current prints it. A range without the page prints; the
// window then shows its page again, or, when that page's file is the one gone, says so and
// keeps the last page printed, which the label names.
// A page that is there but not the run's own (another bill's page put under its name, or a file
// changed) stops print all before the first job, as a missing one does.
TEST_F(PreviewWindow, PrintAllWithAPageNotTheRunsOwnPrintsNothing) {
    AnswerSetupWithAllPages();
    presenter.messages.clear();
    Preview(295, [&](TPreviewForm& f) {
        ASSERT_EQ(f.PageCount(), 30);
        const std::string changed = plat::NativeName(run.PageFiles().FileName(15));
        std::ofstream(changed, std::ios::app) << "x";
        const size_t before = pdf.Files().size();
        f.Tbtn_PrintAll->click();
        EXPECT_EQ(pdf.Files().size(), before) << "nothing is published";
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_TRUE(Has(presenter.messages[0].text, changed)) << presenter.messages[0].text;
        EXPECT_TRUE(Has(presenter.messages[0].text, "已不是本次打印生成的页面")) << presenter.messages[0].text;
        EXPECT_EQ(Label(f), "30页中的第1页");
        EXPECT_EQ(Cell(f, 0, 2), PageMark(1, 30));
    });
}

TEST_F(PreviewWindow, PrintAllWithAMissingPagePrintsNothingAndSaysWhichPage) {
    AnswerSetupWithAllPages();
    struct Case {
        const char* what;
        int standOn;          // the page shown when page 15 goes
        int afterRange;       // the page shown after pages 16 to 18 were printed
        size_t rangeMessages;  // messages of that print
    } cases[] = {{"on page 1", 1, 1, 0}, {"on page 15", 15, 18, 1}, {"on page 30", 30, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.messages.clear();
        Preview(295, [&](TPreviewForm& f) {
            ASSERT_EQ(f.PageCount(), 30);
            for (int p = 1; p < c.standOn; ++p) f.TBtn_Next->click();
            const std::string gone = plat::NativeName(run.PageFiles().FileName(15));
            ASSERT_TRUE(QFile::remove(QString::fromStdString(gone)));
            const size_t before = pdf.Files().size();
            f.Tbtn_PrintAll->click();
            EXPECT_EQ(pdf.Files().size(), before) << "nothing is published";
            ASSERT_EQ(presenter.messages.size(), 1u);
            EXPECT_TRUE(Has(presenter.messages[0].text, "LoadTempFile")) << presenter.messages[0].text;
            EXPECT_TRUE(Has(presenter.messages[0].text, gone)) << presenter.messages[0].text;
            EXPECT_EQ(f.CurrentPage(), c.standOn);
            EXPECT_EQ(Label(f), "30页中的第" + std::to_string(c.standOn) + "页");
            EXPECT_EQ(Cell(f, 0, 2), PageMark(c.standOn, 30));
            f.Tbtn_printCurrent->click();
            ASSERT_EQ(pdf.Files().size(), before + 1);
            EXPECT_TRUE(Has(PdfText(plat::LastPdfOutputFile()), PageMark(c.standOn, 30)));
            // Pages 16 to 18 do not need page 15.
            answers.answers["Tfrm_prnSetDlg"] = [](QDialog& d) {
                d.findChild<QRadioButton*>("RadioButton2")->setChecked(true);
                d.findChild<QSpinBox*>("Spd_from")->setValue(16);
                d.findChild<QSpinBox*>("spd_to")->setValue(18);
                d.findChild<QPushButton*>("BtnOk")->click();
                return d.result();
            };
            presenter.messages.clear();
            f.Tbtn_PrintAll->click();
            EXPECT_EQ(pdf.Files().size(), before + 4);
            ASSERT_EQ(presenter.messages.size(), c.rangeMessages);
            if (c.rangeMessages) {
                EXPECT_TRUE(Has(presenter.messages[0].text, gone)) << presenter.messages[0].text;
            }
            EXPECT_EQ(f.CurrentPage(), c.afterRange);
            EXPECT_EQ(Label(f), "30页中的第" + std::to_string(c.afterRange) + "页");
            EXPECT_EQ(Cell(f, 0, 2), PageMark(c.afterRange, 30));
            AnswerSetupWithAllPages();
        });
    }
}

// A page that goes while print all prints still stops it at that page: the pages before it are
// out, the pages after it are not printed as though the bill had none missing. Afterwards the
// label names the page the window shows, and print-current prints that page.
TEST_F(PreviewWindow, PrintAllStopsAtAPageLostWhileItPrints) {
    AnswerSetupWithAllPages();
    struct Case {
        const char* what;
        int standOn;    // the page shown before print all
        int shownThen;  // the page shown after it stopped
    } cases[] = {
        {"another page shown", 1, 1},
        {"the lost page shown", 4, 3},  // it cannot be shown again: the last page printed is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.messages.clear();
        Preview(45, [&](TPreviewForm& f) {
            ASSERT_EQ(f.PageCount(), 5);
            for (int p = 1; p < c.standOn; ++p) f.TBtn_Next->click();
            const std::string gone = plat::NativeName(run.PageFiles().FileName(4));
            LosingPrinters printers(pdf.out.path().toStdString(), gone, 2);
            f.Tbtn_PrintAll->click();
            EXPECT_EQ(printers.PrintedPages(5), (std::vector<int>{1, 2, 3}));
            EXPECT_EQ(printers.Aborts(), 0);
            ASSERT_EQ(presenter.messages.size(), 1u);
            EXPECT_TRUE(Has(presenter.messages[0].text, "LoadTempFile")) << presenter.messages[0].text;
            EXPECT_TRUE(Has(presenter.messages[0].text, gone)) << presenter.messages[0].text;
            EXPECT_EQ(f.CurrentPage(), c.shownThen);
            EXPECT_EQ(Label(f), "5页中的第" + std::to_string(c.shownThen) + "页");
            EXPECT_EQ(Cell(f, 0, 2), PageMark(c.shownThen, 5));
            EXPECT_EQ(f.TBtn_Next->isEnabled(), true);
            EXPECT_EQ(f.TBtn_prior->isEnabled(), c.shownThen > 1);
            f.Tbtn_printCurrent->click();
            ASSERT_EQ(printers.Finished().size(), 4u);
            EXPECT_TRUE(Has(PdfText(printers.Finished().back()->file), PageMark(c.shownThen, 5)));
            EXPECT_EQ(presenter.messages.size(), 1u);
        });
    }
}

// The last page cannot be read, so the turn to it left the window on page 2: print all says so
// once, not again for the page shown, prints nothing, and the label still names page 2, which
// print-current prints.
TEST_F(PreviewWindow, PrintAllStoppedAtThePageShownSaysSoOnce) {
    AnswerSetupWithAllPages();
    Preview(25, [this](TPreviewForm& f) {
        f.TBtn_Next->click();
        QFile::remove(QString::fromStdString(plat::NativeName(run.PageFiles().FileName(3))));
        f.Tbtn_End->click();
        ASSERT_EQ(presenter.messages.size(), 1u) << "showing the page";
        EXPECT_EQ(Cell(f, 0, 2), PageMark(2, 3));
        presenter.messages.clear();
        f.Tbtn_PrintAll->click();
        EXPECT_TRUE(pdf.Files().empty());
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_TRUE(Has(presenter.messages[0].text, "LoadTempFile")) << presenter.messages[0].text;
        EXPECT_EQ(f.CurrentPage(), 2);
        EXPECT_EQ(Label(f), "3页中的第2页");
        EXPECT_EQ(Cell(f, 0, 2), PageMark(2, 3));
        EXPECT_EQ(Paging(f), (std::vector<bool>{true, true, true, true}));
        f.Tbtn_printCurrent->click();
        ASSERT_EQ(pdf.Files().size(), 1u);
        EXPECT_TRUE(Has(PdfText(plat::LastPdfOutputFile()), PageMark(2, 3)));
        EXPECT_EQ(presenter.messages.size(), 1u);
    });
}

// A turn to a page whose file cannot be read (gone, or no longer the file the run wrote) names
// the file once and goes nowhere: the grid keeps the page it showed, and the label, the paging
// buttons and print-current all name that page, never the page asked for, which is never
// printed in its place. Asking again says so again; the other pages still turn as before.
TEST_F(PreviewWindow, AFailedTurnLeavesLabelButtonsAndPrintCurrentOnThePageShown) {
    enum class Loss { Gone, Changed };
    struct Case {
        const char* what;
        int standOn;  // the page shown before the turn
        int lost;     // the page whose file cannot be read
        Loss loss;
        QToolButton* TPreviewForm::*button;
        QToolButton* TPreviewForm::*then;  // a turn after it, which starts from the page shown
        int thenShown;
    } cases[] = {
        {"next", 2, 3, Loss::Gone, &TPreviewForm::TBtn_Next, &TPreviewForm::TBtn_prior, 1},
        {"next from the first page", 1, 2, Loss::Gone, &TPreviewForm::TBtn_Next, &TPreviewForm::Tbtn_End, 5},
        {"next to the last page", 4, 5, Loss::Gone, &TPreviewForm::TBtn_Next, &TPreviewForm::TBtn_prior, 3},
        {"previous", 3, 2, Loss::Gone, &TPreviewForm::TBtn_prior, &TPreviewForm::TBtn_Next, 4},
        {"previous to the first page", 2, 1, Loss::Gone, &TPreviewForm::TBtn_prior, &TPreviewForm::TBtn_Next, 3},
        {"first", 3, 1, Loss::Gone, &TPreviewForm::Tbtn_first, &TPreviewForm::TBtn_Next, 4},
        {"last", 3, 5, Loss::Gone, &TPreviewForm::Tbtn_End, &TPreviewForm::TBtn_prior, 2},
        {"last from the first page", 1, 5, Loss::Gone, &TPreviewForm::Tbtn_End, &TPreviewForm::TBtn_Next, 2},
        {"next to a changed page", 2, 3, Loss::Changed, &TPreviewForm::TBtn_Next, &TPreviewForm::TBtn_prior, 1},
        {"first to a changed page", 4, 1, Loss::Changed, &TPreviewForm::Tbtn_first, &TPreviewForm::TBtn_Next, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.messages.clear();
        Preview(45, [&](TPreviewForm& f) {
            ASSERT_EQ(f.PageCount(), 5);
            for (int p = 1; p < c.standOn; ++p) f.TBtn_Next->click();
            ASSERT_EQ(Cell(f, 0, 2), PageMark(c.standOn, 5));
            const std::string lost = plat::NativeName(run.PageFiles().FileName(c.lost));
            if (c.loss == Loss::Gone) ASSERT_TRUE(QFile::remove(QString::fromStdString(lost)));
            else std::ofstream(lost, std::ios::app) << "x";
            const std::vector<bool> paging{c.standOn > 1, c.standOn > 1, c.standOn < 5, c.standOn < 5};
            const size_t printedBefore = pdf.Files().size();
            f.ScaleComboBox->setCurrentIndex(2);  // 125 per cent, kept by a turn that fails
            for (int attempt = 1; attempt <= 2; ++attempt) {
                SCOPED_TRACE(attempt);
                (f.*c.button)->click();
                ASSERT_EQ(presenter.messages.size(), size_t(attempt));
                EXPECT_TRUE(Has(presenter.messages.back().text, "LoadTempFile")) << presenter.messages.back().text;
                EXPECT_TRUE(Has(presenter.messages.back().text, lost)) << presenter.messages.back().text;
                EXPECT_EQ(Cell(f, 0, 2), PageMark(c.standOn, 5));
                EXPECT_EQ(f.CurrentPage(), c.standOn);
                EXPECT_EQ(Label(f), "5页中的第" + std::to_string(c.standOn) + "页");
                EXPECT_EQ(Paging(f), paging);
                EXPECT_EQ(f.preview_rpt->Zoom, 125);
            }
            f.Tbtn_printCurrent->click();
            EXPECT_EQ(presenter.messages.size(), 2u);
            ASSERT_EQ(pdf.Files().size(), printedBefore + 1);
            const std::string text = PdfText(plat::LastPdfOutputFile());
            EXPECT_TRUE(Has(text, PageMark(c.standOn, 5))) << text;
            EXPECT_FALSE(Has(text, PageMark(c.lost, 5))) << text;
            (f.*c.then)->click();
            EXPECT_EQ(f.CurrentPage(), c.thenShown);
            EXPECT_EQ(Label(f), "5页中的第" + std::to_string(c.thenShown) + "页");
            EXPECT_EQ(Cell(f, 0, 2), PageMark(c.thenShown, 5));
            EXPECT_EQ(presenter.messages.size(), 2u);
        });
    }
}

TEST_F(PreviewWindow, EditToggleEnablesTheGridForThePageShownOnly) {
    Preview(25, [](TPreviewForm& f) {
        f.TBtn_Next->click();
        f.Tbtn_CanEdit->click();
        EXPECT_TRUE(f.Tbtn_CanEdit->isChecked());
        EXPECT_TRUE(f.preview_rpt->isEnabled());
        // An edit of the page shown reaches its print.
        f.preview_rpt->Printlines.at(1)->Cells.at(0)->SetCellText(G("改过的行"));
        f.Tbtn_printCurrent->click();
        const std::string text = PdfText(plat::LastPdfOutputFile());
        EXPECT_TRUE(Has(text, "改过的行")) << text;
        EXPECT_FALSE(Has(text, "物品11")) << text;
        // Another page and back: the file's content again, not editable, the button still down.
        f.TBtn_Next->click();
        EXPECT_FALSE(f.preview_rpt->isEnabled());
        f.TBtn_prior->click();
        EXPECT_EQ(Cell(f, 1, 0), "物品11");
        EXPECT_FALSE(f.preview_rpt->isEnabled());
        EXPECT_TRUE(f.Tbtn_CanEdit->isChecked());
        f.Tbtn_CanEdit->click();
        EXPECT_FALSE(f.preview_rpt->isEnabled());
    });
}

TEST_F(PreviewWindow, EscapeAndTheExitButtonEndTheModalWindow) {
    for (int key : {0, 1}) {
        SCOPED_TRACE(key);
        pages = BuildBill(run, 15);
        int result = -1;
        answers.answers["TPreviewForm"] = [&](QDialog& d) {
            auto& f = dynamic_cast<TPreviewForm&>(d);
            QTimer::singleShot(0, &f, [&f, key] {
                if (key == 0) QTest::keyClick(&f, Qt::Key_Escape);
                else f.Tbtn_Excel->click();
            });
            result = d.exec();
            return result;
        };
        ShowPreview(run.PageFiles(), pages, true);
        EXPECT_EQ(result, int(QDialog::Rejected));
        EXPECT_FALSE(PreviewOpen());
    }
}

TEST_F(PreviewWindow, ClosedFromOutsideAndByTheRunsDestructor) {
    pages = BuildBill(run, 15);
    for (bool byRun : {false, true}) {
        SCOPED_TRACE(byRun);
        bool open = false;
        answers.answers["TPreviewForm"] = [&](QDialog& d) {
            open = PreviewOpen();
            QTimer::singleShot(0, &d, [byRun] {
                if (byRun) {
                    TReportRun other;  // its destructor closes the window
                    other.Windows = &PreviewWindows();
                } else {
                    ClosePreview();
                }
            });
            return d.exec();
        };
        ShowPreview(run.PageFiles(), pages, true);
        EXPECT_TRUE(open);
        EXPECT_FALSE(PreviewOpen());
        EXPECT_EQ(PreviewForm, nullptr);
    }
    ClosePreview();  // nothing open: nothing happens
}
