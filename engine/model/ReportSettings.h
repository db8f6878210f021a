// The page and report settings of a template: one record that the grid, the run and the three
// stored forms share (engine/formats lists which fields each form stores, in order).
#pragma once
#include <cstdint>

#include "platform/base/text.h"

// Units of the sizes (ARCHITECTURE.md, "Units"): plain integers, the alias says what they count.
using Px96 = int32_t;     // pixels at 96 dots per inch
using Mm = int32_t;       // millimetres
using TenthMm = int32_t;  // tenths of a millimetre

struct TReportSettings {
    // ---- the page header ----
    Px96 PageWidth = 768;
    Px96 Pageheight = 1058;
    Px96 LeftMarginPx = 0, TopMarginPx = 0, RightMarginPx = 0, BottomMarginPx = 0;
    Mm LeftMarginMM = 0, TopMarginMM = 0, RightMarginMM = 0, BottomMarginMM = 0;
    bool RepeatHead = true;
    int32_t RowsPerPage = 30;  // data rows per page (the run's DataLine)
    int32_t TablesPerPage = 1;

    // ---- the report settings (the trailer) ----
    bool FixRow = false;
    int32_t StartPage = 0;
    bool QuickPrint = false;
    bool Wrap = false;
    int32_t FenDan = 0;  // split bills: mode, field and range
    AnsiString FenField;
    int32_t FenMode = 0, FenBegin = 0, FenEnd = 0;
    int32_t OneRow = 0;
    bool UsePos = false;
    bool OnePage = false;
    Px96 OnePageHeight = 0, OnePageWidth = 0;
    AnsiString PaperName = "A4";
    int32_t Borientation = 0;
    int32_t Scale = 100;
    bool EveryAllTotal = false;
    bool FendanAndOnePager = false;
    AnsiString PrinterName;
    bool CanSavePrinterName = false;
    TenthMm PageWidthMM = 2100, PageHeightMM = 2970;
};
