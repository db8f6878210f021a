// The printer setup dialog (printer, paper, orientation, thumbnail) and the page-range dialog.
// Both are made for one call, shown modally through the presenter and freed. Presenter names:
// "Tfrm_prnSetDlg" and "TDlgPageRange"; their controls carry the names used below as object names.
#pragma once
#include <cstdint>

#include "engine/printer/CPrinters.h"

// Shows the setup dialog with Info's paper and orientation. True on OK: Info holds the choice
// and the printer object has it applied. False on cancel or when the lists cannot be loaded.
bool ShowPrinterSetup(TCPrinterInfo& Info);

struct TPageRange {
    int32_t From = 1;
    int32_t To = 1;
};
// Asks pages and copies. On OK returns the copies, with Range the whole run when "全部打印" is
// chosen and the edits' pages when "指定范围" is; on cancel returns 0 and leaves Range alone.
int32_t AskPageRange(TPageRange& Range);

// Where the thumbnail draws a sheet of W x H (tenths of a millimetre) in a control of the given
// size: the sheet's box and its margin in pixels. Drawn is false when W or H is not positive.
struct TPageSheet {
    bool Drawn = false;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t MX = 0, MY = 0;
};
TPageSheet PageSheetLayout(int32_t W, int32_t H, int32_t controlWidth, int32_t controlHeight);

class Tfrm_prnSetDlg;
// The setup dialog of the running ShowPrinterSetup call, which owns it, sets this while the
// dialog is shown and clears it before returning; nullptr otherwise. The page thumbnail's
// drawing reads it. User-interface thread only.
extern Tfrm_prnSetDlg* frm_prnSetDlg;
