// Printing and previewing the page files of a run.
#include "engine/printer/CPrinters.h"
#include "engine/preview/Preview.h"
#include "engine/dialogs/PrinterDialogs.h"
#include "engine/run/ReportRun.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"

void TReportRun::ClearTempFolder() { ClearFolderFiles(TempFolder()); }

bool TReportRun::PrinterAvailable() {
    if (Printer()->CheckPrinterInstalled()) return true;
    ClearTempFolder();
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
    if (!printer->CheckPrinterInstalled() || ErrorFlag) return false;
    if (!printer->IsPrinterReady()) {
        ShowMsg(G("当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!"), plat::MB_ICONSTOP);
        return false;
    }
    // A build without pages (no master record) prints nothing and says so by its result.
    if (pagesWritten_ == 0 && !plat::FileExists(plat::NativeName(PageFileName(1)))) return false;
    if (FendanAndOnePager || OnePage) PaperName = CustomPaperName();
    printer->SelectPaperByName(PaperName, PageWidthMM, PageHeightMM, static_cast<uint8_t>(Borientation));

    auto printPage = [&](int32_t page) {
        const AnsiString file = PageFileName(page);
        if (!plat::FileExists(plat::NativeName(file))) return false;
        LoadPageFile(file);
        // A page of another custom size changes the paper; the same size needs nothing (a job
        // in progress cannot change its paper).
        if (PaperName == CustomPaperName() &&
            !(printer->Printing() && printer->PaperWidth() == PageWidthMM && printer->PaperHeight() == PageHeightMM))
            printer->SetCustomPaperSize(PageWidthMM, PageHeightMM);
        RenderPage();
        return true;
    };

    struct EmptyTempFolderAtEnd {
        ~EmptyTempFolderAtEnd() { ClearTempFolder(); }
    } emptyAtEnd;

    if (FendanAndOnePager || OnePage) {
        // The one-page road: page 1 only, and it must exist.
        if (!plat::FileExists(plat::NativeName(PageFileName(1)))) return false;
        printer->Title = JobTitle();
        printer->BeginDoc();
        TPrintJobGuard guard(*printer);
        printPage(1);
        printer->EndDoc();
        return true;
    }
    int32_t from = 1, to = TotalPages;
    if (TotalPages > 1 && !QuickPrint) {
        TPageRange range{1, TotalPages};
        const int32_t copies = AskPageRange(range);
        if (copies == 0) return false;
        from = range.From;
        to = range.To;
        printer->SetNumCopies(copies);
    }
    printer->Title = JobTitle();
    printer->BeginDoc();
    TPrintJobGuard guard(*printer);
    for (int32_t page = from; page <= to; ++page)
        if (printPage(page) && page < to) printer->NewPage();
    printer->EndDoc();
    return true;
}

void TReportRun::PreviewPages(bool Flag) {
    EnableEdit = !Flag;
    if (!PrinterAvailable()) return;
    struct AfterPreview {
        TReportRun& run;
        ~AfterPreview() {
            ClearTempFolder();
            run.ResetRun();
            run.Groups.clear();
            if (run.MasterData->Active()) run.MasterData->First();
            if (run.DetailData->Active()) run.DetailData->First();
        }
    } after{*this};
    ShowPreview(TotalPages, Flag);
}
