// Printing and previewing the page files of a run.
#include <algorithm>

#include "engine/printer/CPrinters.h"
#include "engine/run/ReportRun.h"
#include "platform/ui/messages.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"

bool TReportRun::PrinterAvailable() {
    if (Printer()->CheckPrinterInstalled()) return true;
    pageFiles_.Clear();
    return false;
}

AnsiString TReportRun::JobTitle() const {
    const size_t cut = ReportFile.find_last_of("\\:/");
    return G("Kfl打印") + (cut == AnsiString::npos ? ReportFile : ReportFile.substr(cut + 1));
}

void TReportRun::RenderPage() {
    if (PageLines.empty()) return;
    TPrinter* printer = Printer();
    PaintPage(printer->GetHandle(), PageLines, Fwidth, Fheigth, printer->GetPageWidth(), printer->GetPageHeight());
    ClearPageLines();
}

bool TReportRun::PrintPages() {
    TPrinter* printer = Printer();
    if (pagesFailed_) {
        // The build said what failed: no page of it goes out.
        pageFiles_.Clear();
        return false;
    }
    if (!printer->CheckPrinterInstalled() || ErrorFlag) return false;
    if (!printer->IsPrinterReady()) {
        ShowMsg(G("当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!"), plat::MB_ICONSTOP);
        return false;
    }
    // A build without pages (no master record) prints nothing and says so by its result.
    if (pagesWritten_ == 0 && !pageFiles_.Exists(1)) return false;
    if (FendanAndOnePager || OnePage) PaperName = CustomPaperName();
    printer->SelectPaperByName(PaperName, PageWidthMM, PageHeightMM, static_cast<uint8_t>(Borientation));

    // A page that a plan counts but never fills is skipped; a page that was written and cannot
    // be found or read stops the job (the reader throws, or says why), which the guard then drops.
    enum class Page { Printed, Missing, Unreadable };
    auto printPage = [&](int32_t page) {
        if (!pageFiles_.HasPage(page)) return Page::Missing;
        if (!LoadPage(page)) return Page::Unreadable;
        // A page of another custom size changes the paper; the same size needs nothing (a job
        // in progress cannot change its paper).
        if (PaperName == CustomPaperName() &&
            !(printer->Printing() && printer->PaperWidth() == PageWidthMM && printer->PaperHeight() == PageHeightMM))
            printer->SetCustomPaperSize(PageWidthMM, PageHeightMM);
        RenderPage();
        return Page::Printed;
    };

    struct EmptyTempFolderAtEnd {
        TPageFiles& files;
        ~EmptyTempFolderAtEnd() { files.Clear(); }
    } emptyAtEnd{pageFiles_};

    if (FendanAndOnePager || OnePage) {
        // The one-page road: page 1 only, and it must be there.
        if (!pageFiles_.HasPage(1)) return false;
        printer->Title = JobTitle();
        printer->BeginDoc();
        TPrintJobGuard guard(*printer);
        if (printPage(1) != Page::Printed) return false;
        printer->EndDoc();
        return true;
    }
    int32_t from = 1, to = TotalPages;
    if (TotalPages > 1 && !QuickPrint && Windows) {
        const int32_t copies = Windows->AskPageRange(from, to);
        if (copies == 0) return false;
        printer->SetNumCopies(copies);
    }
    // A range that holds no page prints nothing (not an empty sheet), and says so.
    if (!pageFiles_.AnyPage(from, std::min(to, TotalPages))) {
        ShowInfo(NoPageInRangeText(from, to));
        return false;
    }
    printer->Title = JobTitle();
    printer->BeginDoc();
    TPrintJobGuard guard(*printer);
    // A range past the last page prints up to it. A new sheet is started only for a page that
    // follows a printed one, so that no sheet is left blank.
    bool sheetUsed = false;
    for (int32_t page = from, last = std::min(to, TotalPages); page <= last; ++page) {
        if (!pageFiles_.HasPage(page)) continue;
        if (sheetUsed) printer->NewPage();
        if (printPage(page) != Page::Printed) return false;
        sheetUsed = true;
    }
    printer->EndDoc();
    return true;
}

void TReportRun::PreviewPages(bool Flag) {
    EnableEdit = !Flag;
    // Data that could not be prepared, or a build that reported an error, shows no pages.
    if (ErrorFlag || pagesFailed_) {
        pageFiles_.Clear();
        return;
    }
    if (!PrinterAvailable()) return;
    struct AfterPreview {
        TReportRun& run;
        ~AfterPreview() {
            run.pageFiles_.Clear();
            run.ResetRun();
            run.Groups.clear();
            if (run.MasterData->Active()) run.MasterData->First();
            if (run.DetailData->Active()) run.DetailData->First();
        }
    } after{*this};
    if (Windows) Windows->ShowPreview(pageFiles_, TotalPages, Flag);
}
