// The grid and the printer: page size from the selected printer and paper, direct print.
#include "engine/printer/CPrinters.h"
#include "engine/dialogs/PrinterDialogs.h"
#include "engine/grid/ReportControl.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

bool TReportControl::PrinterPageSize(TSize& size) {
    TPrinter* printer = Printer();
    if (printer->GetPrinters().empty()) return false;
    TPoint page;
    printer->GetPageSizeInScreenPixels(page);
    size = TSize{page.X, page.Y};
    return true;
}

bool TReportControl::PrintGrid() {
    // A printer or job that fails is reported here and the caller's window goes on.
    try {
        TPrinter* printer = Printer();
        if (!printer->IsPrinterReady()) {
            ShowInfo(G("当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!"));
            return false;
        }
        if (FendanAndOnePager || OnePage) PaperName = G("自定义纸张");
        printer->SelectPaperByName(PaperName, PageWidthMM, PageHeightMM, static_cast<uint8_t>(Borientation));
        printer->Title = G("KFL打印");
        printer->BeginDoc();
        // A failure while the page is painted or finished drops the job before the error goes on.
        TPrintJobGuard guard(*printer);
        const bool pageFile = pageFileExtent_.cx > 0 && pageFileExtent_.cy > 0;
        PaintPage(printer->GetHandle(), Printlines, pageFile ? pageFileExtent_.cx : PageWidth,
                  pageFile ? pageFileExtent_.cy : Pageheight, printer->GetPageWidth(), printer->GetPageHeight());
        printer->EndDoc();
        return true;
    } catch (const std::exception& e) {
        ShowMsg(G("打印失败：") + e.what(), plat::MB_ICONSTOP);
        return false;
    }
}

bool TReportControl::PageSetupDialog() {
    TCPrinterInfo info;
    info.PaperName = PaperName;
    info.Width = PageWidthMM;
    info.Height = PageHeightMM;
    info.Orientation = static_cast<uint8_t>(Borientation);
    info.FromPage = 0;
    info.ToPage = 0;
    if (!ShowPrinterSetup(info)) return false;
    PaperName = info.PaperName;
    PageWidthMM = info.Width;
    PageHeightMM = info.Height;
    Borientation = info.Orientation;
    return true;
}
