// The printer unit against a printer set without CUPS.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/printer/CPrinters.h"
#include "engine/printer/printer_fixture.h"

using namespace printer_test;

namespace {

std::string Msg(const std::exception& e) { return e.what(); }

TEST(PrinterUnitNoPrinter, EveryPathTellsThereIsNoPrinter) {
    FreePrinter();
    testing_support::RecordingPresenter presenter;
    FakePrinters backend;  // no printers, no default
    TPrinter* p = Printer();
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "未安装打印机,请到控制面板下面添加打印机！");
    EXPECT_EQ(presenter.messages[0].title, "Velora系统提示！");
    EXPECT_EQ(presenter.messages[0].style, plat::MB_ICONSTOP);
    EXPECT_FALSE(p->CheckPrinterInstalled());
    EXPECT_EQ(presenter.messages.size(), 2u);
    EXPECT_TRUE(p->GetPaperNames().empty());
    for (auto call : {+[](TPrinter* t) { t->IsPrinterReady(); }, +[](TPrinter* t) { t->GetPageWidth(); },
                      +[](TPrinter* t) { t->BeginDoc(); }}) {
        try {
            call(p);
            ADD_FAILURE() << "no error";
        } catch (const EPrinter& e) {
            EXPECT_EQ(Msg(e), "There is no default printer currently selected");
        }
    }
    FreePrinter();
}

TEST_F(PrinterFixture, ReadinessFollowsThePrinterState) {
    struct Case {
        std::optional<plat::PrinterStatus> status;
        bool ready;
    } cases[] = {
        {plat::PrinterStatus{plat::kPrinterIdle, true}, true},
        {plat::PrinterStatus{plat::kPrinterProcessing, true}, true},
        {plat::PrinterStatus{plat::kPrinterStopped, true}, false},
        {plat::PrinterStatus{plat::kPrinterIdle, false}, false},
        {plat::PrinterStatus{plat::kPrinterProcessing, false}, false},
        {std::nullopt, true},  // the server cannot be asked: a printer is installed
    };
    TPrinter* p = Printer();
    for (const Case& c : cases) {
        backend.status["Laser"] = c.status;
        EXPECT_EQ(p->IsPrinterReady(), c.ready) << (c.status ? c.status->state : -1);
    }
}

TEST_F(PrinterFixture, PaperListsEndWithTheCustomRow) {
    TPrinter* p = Printer();
    std::vector<AnsiString> names = {"Letter", "A4", "A5", "B5 (JIS)", G("自定义纸张")};
    EXPECT_EQ(p->GetPaperNames(), names);
    EXPECT_EQ(p->GetPaperWidths().back(), "2970");
    EXPECT_EQ(p->GetPaperHeights().back(), "2100");
    EXPECT_EQ(p->GetPaperWidths()[1], "2100");
    EXPECT_EQ(p->GetPaperHeights()[1], "2970");
    EXPECT_EQ(p->PaperCount(), 4);
    EXPECT_EQ(p->PaperCode(), 9);  // the printer's default paper
    EXPECT_EQ(p->PaperCodeAt(1), 9);
    EXPECT_EQ(p->PaperCodeAt(p->PaperCount()), 0);  // the custom row
    EXPECT_EQ(p->PaperCodeAt(-1), 0);
    EXPECT_EQ(p->IndexOfPaperCode(11), 2);
    EXPECT_EQ(p->IndexOfPaperCode(77), p->PaperCount() - 1);
    EXPECT_EQ(CustomPaperInfo().Code, 256);
}

TEST_F(PrinterFixture, CurrentPaperIndexIsAlwaysAPosition) {
    TPrinter* p = Printer();
    p->SetPaper(11, 1480, 2100, 0, 1, 100);
    EXPECT_EQ(p->CurrentPaperIndex(), 2);
    p->SetPaper(70, 1000, 1000, 0, 1, 100);  // not listed: A4's position, not the code 9
    EXPECT_EQ(p->CurrentPaperIndex(), 1);
    backend.papers["Laser"].papers.erase(backend.papers["Laser"].papers.begin() + 1);  // no A4 either
    p->ReloadPaperInfo();
    p->SetPaper(70, 1000, 1000, 0, 1, 100);
    EXPECT_EQ(p->CurrentPaperIndex(), 0);
    EXPECT_LT(p->CurrentPaperIndex(), p->PaperCount());
}

TEST_F(PrinterFixture, PaperLoadOfAnotherPrinterReturnsToTheDefault) {
    TPrinter* p = Printer();
    p->SetPrinterIndex(1);
    EXPECT_EQ(p->GetPrinter(), "Office");
    p->LoadPaperInfo();
    EXPECT_EQ(p->GetPaperNames()[2], "Roll 80");
    EXPECT_EQ(p->PaperCode(), 8);  // Office's default paper
    EXPECT_EQ(p->GetPrinterIndex(), 0);
    EXPECT_EQ(p->GetOrientation(), poPortrait);  // Laser's own default settings again
}

TEST_F(PrinterFixture, PaperByName) {
    TPrinter* p = Printer();
    struct Case {
        const char* name;
        int32_t code, width, height;
    } cases[] = {
        {"A4", 9, 1000, 2000},      // widths and heights of a listed paper are kept
        {"a5", 11, 1000, 2000},     // case ignored
        {"letter", 1, 1000, 2000},
        {"B5 (jis)", 13, 1000, 2000},
        {"Tabloid", 9, 2100, 2970},  // not on this printer: A4
        {"", 9, 2100, 2970},
    };
    for (const Case& c : cases) {
        int32_t w = 1000, h = 2000;
        EXPECT_EQ(p->SelectPaperByName(c.name, w, h, 0), c.code) << c.name;
        EXPECT_EQ(p->PaperCode(), c.code) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
    // A printer that names A4 otherwise is matched by size.
    p->SetPrinterIndex(1);
    p->LoadPaperInfo();
    EXPECT_EQ(p->IndexOfPaperName("A4"), 0);
    EXPECT_EQ(p->IndexOfPaperName("iso a4"), 0);
    EXPECT_EQ(p->IndexOfPaperName("B5"), -1);
}

TEST_F(PrinterFixture, PaperNamesAreLookedUpExactlyBeforeBySize) {
    // Two papers of letter size: the one that carries the name wins over the one listed first.
    backend.papers["Laser"].papers = {FakePaper(1, "Letter / ANSI A", 2159, 2794, "na_letter_8.5x11in"),
                                      FakePaper(257, "letter", 2159, 2794, "na_letter_8.5x11in_own"),
                                      FakePaper(9, "A4", 2100, 2970, "iso_a4_210x297mm")};
    TPrinter* p = Printer();
    EXPECT_EQ(p->IndexOfPaperName("Letter"), 1);
    EXPECT_EQ(p->IndexOfPaperName("LETTER / ansi a"), 0);
    // Without the exact name the size behind a common name is the fallback.
    backend.papers["Laser"].papers.erase(backend.papers["Laser"].papers.begin() + 1);
    p->ReloadPaperInfo();
    EXPECT_EQ(p->IndexOfPaperName("Letter"), 0);
    int32_t w = 1000, h = 2000;
    EXPECT_EQ(p->SelectPaperByName("Letter", w, h, 0), 1);
    EXPECT_EQ(w, 1000);  // found: the template's size stays
    // A name that is neither listed nor common: A4 and the grid's size becomes A4's.
    EXPECT_EQ(p->SelectPaperByName("Half sheet", w, h, 0), 9);
    EXPECT_EQ(w, 2100);
    EXPECT_EQ(h, 2970);
}

TEST_F(PrinterFixture, SetPaperAsksForTheManualFeedWhereThePrinterOffersIt) {
    struct Case {
        bool offered;
        bool setPaper;
        bool manual;
    } cases[] = {
        {true, true, true},
        {true, false, false},  // the driver's default settings: the printer's own source
        {false, true, false},  // nothing to ask of a printer without a manual feed
    };
    for (const Case& c : cases) {
        backend.papers["Laser"].manualFeed = c.offered;
        backend.jobs.clear();
        FreePrinter();
        TPrinter* p = Printer();
        if (c.setPaper) p->SetPaper(9, 2100, 2970, 0, 1, 100);
        p->BeginDoc();
        p->EndDoc();
        ASSERT_EQ(backend.jobs.size(), 1u);
        EXPECT_EQ(backend.jobs[0]->settings.manualFeed, c.manual) << c.offered << c.setPaper;
        // a custom size keeps the paper source of the settings in force
        p->SetCustomPaperSize(2410, 1400);
        p->BeginDoc();
        p->EndDoc();
        EXPECT_EQ(backend.jobs[1]->settings.manualFeed, c.manual) << c.offered << c.setPaper;
    }
}

TEST(CupsJobOptions, MediaSourceOnlyWhenTheManualFeedIsAsked) {
    plat::JobSettings s;
    s.media = "iso_a4_210x297mm";
    using Options = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(plat::CupsJobOptions(s),
              (Options{{"media", "iso_a4_210x297mm"}, {"orientation-requested", "3"}, {"copies", "1"}}));
    s.manualFeed = true;
    s.landscape = true;
    s.copies = 2;
    EXPECT_EQ(plat::CupsJobOptions(s), (Options{{"media", "iso_a4_210x297mm"},
                                                {"media-source", "manual"},
                                                {"orientation-requested", "4"},
                                                {"copies", "2"}}));
}

TEST_F(PrinterFixture, SetPaperAppliesPaperOrientationAndCopies) {
    TPrinter* p = Printer();
    p->SetPaper(-5, 0, 0, 1, 3, 100);
    EXPECT_EQ(p->PaperCode(), 9);
    EXPECT_EQ(p->GetOrientation(), poLandscape);
    p->Title = "Job";
    p->BeginDoc();
    p->EndDoc();
    ASSERT_EQ(backend.jobs.size(), 1u);
    const plat::JobSettings& s = backend.jobs[0]->settings;
    EXPECT_EQ(s.media, "iso_a4_210x297mm");
    EXPECT_TRUE(s.landscape);
    EXPECT_EQ(s.copies, 3);
    EXPECT_EQ(s.title, "Job");
    // Landscape A4 at 600 dpi: 297 mm across.
    p->BeginDoc();
    EXPECT_EQ(p->GetPageWidth(), 7016);
    EXPECT_EQ(p->GetPageHeight(), 4961);
    p->EndDoc();
    // A code of 256 or more is a user size of the given width and height.
    p->SetPaper(300, 1234, 2345, 0, 1, 100);
    p->BeginDoc();
    p->EndDoc();
    EXPECT_EQ(backend.jobs.back()->settings.media, "");
    EXPECT_EQ(backend.jobs.back()->settings.width, 1234);
    EXPECT_EQ(backend.jobs.back()->settings.height, 2345);
}

TEST_F(PrinterFixture, CustomPaperSizeIsCheckedAgainstThePrinter) {
    TPrinter* p = Printer();
    p->SetCustomPaperSize(2410, 1400);
    p->BeginDoc();
    p->EndDoc();
    EXPECT_EQ(backend.jobs.back()->settings.media, "");
    EXPECT_EQ(backend.jobs.back()->settings.width, 2410);
    EXPECT_EQ(backend.jobs.back()->settings.height, 1400);
    // A custom size equal to a listed paper prints on that paper.
    p->SetCustomPaperSize(1480, 2100);
    p->BeginDoc();
    p->EndDoc();
    EXPECT_EQ(backend.jobs.back()->settings.media, "iso_a5_148x210mm");
    // Beyond the printer's range: reported, and the paper in force stays.
    try {
        p->SetCustomPaperSize(4000, 1400);
        ADD_FAILURE() << "accepted";
    } catch (const EPrinter& e) {
        EXPECT_NE(plat::FromGbk(e.Message()).find("4000 x 1400"), std::string::npos) << plat::FromGbk(e.Message());
    }
    p->BeginDoc();
    p->EndDoc();
    EXPECT_EQ(backend.jobs.back()->settings.media, "iso_a5_148x210mm");
    // Office takes no custom sizes, but its own papers' sizes are fine.
    p->SetPrinterIndex(1);
    EXPECT_THROW(p->SetCustomPaperSize(2410, 1400), EPrinter);
    EXPECT_NO_THROW(p->SetCustomPaperSize(800, 2000));
}

TEST_F(PrinterFixture, JobPagesAndMisuse) {
    TPrinter* p = Printer();
    EXPECT_EQ(p->PageNumber(), 0);
    try {
        p->EndDoc();
        ADD_FAILURE();
    } catch (const EPrinter& e) {
        EXPECT_EQ(Msg(e), "Printer is not currently printing");
    }
    EXPECT_THROW(p->NewPage(), EPrinter);
    p->BeginDoc();
    EXPECT_TRUE(p->Printing());
    EXPECT_EQ(p->PageNumber(), 1);
    try {
        p->BeginDoc();
        ADD_FAILURE();
    } catch (const EPrinter& e) {
        EXPECT_EQ(Msg(e), "Printing in progress");
    }
    EXPECT_THROW(p->SetPrinterIndex(1), EPrinter);
    EXPECT_THROW(p->SetPaper(9, 2100, 2970, 0, 1, 100), EPrinter);
    plat::DeviceContext& dc = p->GetHandle();
    EXPECT_TRUE(dc.IsPrinter());
    EXPECT_EQ(dc.LogPixelsX(), 600);
    p->NewPage();
    p->NewPage();
    EXPECT_EQ(p->PageNumber(), 3);
    p->EndDoc();
    EXPECT_FALSE(p->Printing());
    EXPECT_EQ(p->PageNumber(), 0);
    EXPECT_EQ(backend.jobs.back()->newPages, 2);  // three pages
    EXPECT_TRUE(backend.jobs.back()->finished);
    EXPECT_THROW(p->SetPrinterIndex(5), EPrinter);
}

TEST_F(PrinterFixture, FailuresBetweenBeginAndEndLeaveNoJobOpen) {
    TPrinter* p = Printer();
    // An error of the caller while painting: the guard aborts the job.
    try {
        p->BeginDoc();
        TPrintJobGuard guard(*p);
        throw std::runtime_error("paint failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(p->Printing());
    EXPECT_TRUE(backend.jobs.back()->aborted);
    EXPECT_FALSE(backend.jobs.back()->finished);

    // A page that cannot be started, and a document that cannot be handed over.
    backend.failNewPage = true;
    p->BeginDoc();
    EXPECT_THROW(p->NewPage(), plat::EPrintFailure);
    EXPECT_FALSE(p->Printing());
    EXPECT_TRUE(backend.jobs.back()->aborted);
    backend.failNewPage = false;
    backend.failFinish = true;
    p->BeginDoc();
    EXPECT_THROW(p->EndDoc(), plat::EPrintFailure);
    EXPECT_FALSE(p->Printing());
    EXPECT_TRUE(backend.jobs.back()->aborted);
    backend.failFinish = false;

    // Abort by hand; a later job runs normally.
    p->BeginDoc();
    p->Abort();
    EXPECT_TRUE(p->Aborted());
    EXPECT_FALSE(p->Printing());
    EXPECT_TRUE(backend.jobs.back()->aborted);
    p->BeginDoc();
    {
        TPrintJobGuard guard(*p);
        p->EndDoc();
    }
    EXPECT_TRUE(backend.jobs.back()->finished);
    EXPECT_FALSE(backend.jobs.back()->aborted);
}

TEST_F(PrinterFixture, DefaultPrinterFollowsTheSelection) {
    TPrinter* p = Printer();
    p->SetPrinterIndex(1);
    SetAsDefaultPrinter();
    ASSERT_EQ(backend.defaultsSet.size(), 1u);
    EXPECT_EQ(backend.defaultsSet[0], "Office");
    p->SetPrinterIndex(-1);
    EXPECT_EQ(p->GetPrinterIndex(), 1);
    // A default the list does not hold.
    backend.defaultPrinter = "Gone";
    p->SetPrinterIndex(-1);
    EXPECT_THROW(p->GetPrinterIndex(), EPrinter);
}

TEST(PrinterConversions, ScreenPixelsToTenthsOfAMillimetre) {
    struct Case {
        TPoint pixels, paper;
    } cases[] = {{{96, 96}, {253, 254}}, {{768, 1058}, {2031, 2799}}, {{0, 0}, {-1, 0}}, {{794, 1123}, {2099, 2971}}};
    for (const Case& c : cases) {
        TPoint paper;
        TPrinter::ScreenPixelsToPaper(c.pixels, paper);
        EXPECT_EQ(paper, c.paper) << c.pixels.X << "x" << c.pixels.Y;
    }
}

TEST_F(PrinterFixture, PageSizeInScreenPixels) {
    // 8 x 11 inches without margins at 600 dpi: 4800 x 6600 device pixels.
    backend.papers["Laser"].papers.push_back(FakePaper(300, "8x11", 2032, 2794, "oe_8x11_8x11in"));
    TPrinter* p = Printer();
    p->SetPaper(300, 2032, 2794, 0, 1, 100);
    EXPECT_EQ(p->GetPageWidth(), 4800);
    EXPECT_EQ(p->GetPageHeight(), 6600);
    TPoint size;
    p->GetPageSizeInScreenPixels(size);
    EXPECT_EQ(size, (TPoint{768, 1056}));
    // Margins shrink the printable area.
    backend.papers["Laser"].papers[1].left = 50;
    backend.papers["Laser"].papers[1].right = 50;
    FreePrinter();
    p = Printer();
    p->SetPaper(9, 2100, 2970, 0, 1, 100);
    EXPECT_EQ(p->GetPageWidth(), 4724);  // 200 mm
    EXPECT_EQ(p->GetPageHeight(), 7016);
}

}  // namespace
