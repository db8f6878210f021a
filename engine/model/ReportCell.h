// One cell of a report template or built page, and the line that holds cells.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/model/OwnedList.h"

#include "engine/model/ReportSettings.h"
#include "platform/gdi/gdi.h"
#include "platform/base/text.h"

class TReportLine;
class StrokeBatch;

// The grid that holds a line, as the line sees it: the grid's settings (a new cell starts at
// LeftMarginPx).
class TReportGridBase : public TReportSettings {
public:
    virtual ~TReportGridBase() = default;
};

// The template's Wrap setting, as a grid loaded or saved it last: a cell wraps its text only
// when this and its own CellWrap are set. One switch for the whole process, shared by every
// grid and every run: the grid's template readers and writers set it (SetWrapEnabled), every
// cell measurement and text drawing reads it; it lives as long as the process. User-interface
// thread only.
extern bool WrapEnabled;
void SetWrapEnabled(bool on);

// Sets WrapEnabled for as long as the object lives, then puts the previous value back.
class TScopedWrapEnabled {
public:
    explicit TScopedWrapEnabled(bool on);
    ~TScopedWrapEnabled();
    TScopedWrapEnabled(const TScopedWrapEnabled&) = delete;
    TScopedWrapEnabled& operator=(const TScopedWrapEnabled&) = delete;

private:
    bool previous_;
};

class TReportCell {
public:
    TReportCell();
    ~TReportCell();
    TReportCell(const TReportCell&) = delete;
    TReportCell& operator=(const TReportCell&) = delete;

    bool AccountingStyle = false;
    COLORREF BackColor = RGB(255, 255, 255);
    AnsiString PicturePath;
    bool BottomLine = true;
    int32_t BottomLineStyle = 0;
    int32_t BottomLineWidth = 1;
    int32_t CellIndex = -1;
    int32_t CellLeft = 0;
    TRect CellRect;
    // The slaves of a merged block (not owned: each belongs to its own line).
    std::vector<TReportCell*> OwnedCells;
    AnsiString CellText;
    int32_t CellWidth = 0;
    bool CellWrap = false;
    int32_t CharSpacing = 0;
    int32_t NumberFormat = -1;
    uint32_t Diagonals = 0;
    int32_t DragHeight = 0;
    int32_t HorzAlign = 0;
    LOGFONT CellFont;
    bool LeftLine = true;
    int32_t LeftLineStyle = 0;
    int32_t LeftLineWidth = 1;
    int32_t MergedHeight = 0;
    TReportCell* OwnerCell = nullptr;
    TReportLine* OwnerLine = nullptr;
    int32_t RequiredHeight = 0;
    bool RightLine = true;
    int32_t RightLineStyle = 0;
    int32_t RightLineWidth = 1;
    AnsiString SymbolPrefix;
    int32_t TextInset = 5;
    COLORREF TextColor = RGB(0, 0, 0);
    TRect TextRect;
    bool TopLine = true;
    int32_t TopLineStyle = 0;
    int32_t TopLineWidth = 1;
    int32_t VertAlign = 1;
    AnsiString CellExpression;

    void CalcCellRect();
    void CalcMinHeight();
    // Draws the cell; nothing for a slave. Printing leaves invisible borders undrawn.
    void PaintCell(plat::DeviceContext& dc, bool printing);
    // Draws the cell of a master or single cell with its strokes added to `strokes` (the page's
    // painting sends runs of strokes that share a pen in one call); leaves pen, font and
    // colours changed.
    void Paint(plat::DeviceContext& dc, bool printing, StrokeBatch& strokes);

    void AddOwnedCell(TReportCell* cell);
    void RemoveOwnedCell(TReportCell* cell);
    void RemoveAllOwnedCells();
    // Full copy; a copy of a slave joins the source's block unless joinSourceBlock is false
    // (the report run links page copies to their own masters).
    void AssignCell(const TReportCell* source, bool joinSourceBlock = true);
    void CopyCell(const TReportCell* source, bool insertNextToSource);

    int32_t GetCellHeight() const;
    int32_t GetCellTop() const;
    int32_t GetOwnLineHeight() const;
    int32_t OwnedCellCount() const { return static_cast<int32_t>(OwnedCells.size()); }

    void SetBackColor(COLORREF value);
    void SetTextColor(COLORREF value);
    void SetLeftLine(bool value);
    void SetLeftLineStyle(int32_t value);
    void SetLeftLineWidth(int32_t value);
    void SetTopLine(bool value);
    void SetTopLineStyle(int32_t value);
    void SetTopLineWidth(int32_t value);
    void SetRightLine(bool value);
    void SetRightLineStyle(int32_t value);
    void SetRightLineWidth(int32_t value);
    void SetBottomLine(bool value);
    void SetBottomLineStyle(int32_t value);
    void SetBottomLineWidth(int32_t value);
    void SetCellLeft(int32_t value);
    void SetCellWidth(int32_t value);
    void SetCellText(const AnsiString& value);
    void SetCellFont(const LOGFONT& value);
    void SetTextInset(int32_t value);
    void SetCellRect(const TRect& value) { CellRect = value; }
    void SetTextRect(const TRect& value) { TextRect = value; }
    void SetOwnerCell(TReportCell* value) { OwnerCell = value; }
    void SetOwnerLine(TReportLine* value);

    // The default cell font: 9-point 宋体 at the screen's resolution (-12 at 96 dpi).
    static LOGFONT DefaultFont();
    // True when PicturePath names a file inside the module folder (no absolute path, no "..").
    bool PictureInsideModule() const;

private:
    friend class StrokeBatch;  // draws the texts that wait for its strokes
    // Draws the cell's text into its text rectangle.
    void PaintText(plat::DeviceContext& dc) const;
    // What every copy takes: geometry, heights, border visibility and widths, colours,
    // alignment, font, diagonals, picture and number formatting.
    void CopyEditingProperties(const TReportCell& source);
    void Recalc();
    int32_t EmptyHeight() const { return Saturate32(int64_t{TopLineWidth} + 18 + BottomLineWidth); }
    // DrawText flags shared by measuring and painting.
    unsigned TextFlags() const;
};

class TReportLine {
public:
    TReportLine() = default;
    ~TReportLine() = default;
    TReportLine(const TReportLine&) = delete;
    TReportLine& operator=(const TReportLine&) = delete;

    TOwnedList<TReportCell> Cells;
    int32_t DragHeight = 0;
    int32_t LineIndex = 0;
    TRect LineRect;
    int32_t LineTop = 0;
    uint8_t LineKind = 1;
    int32_t LineHeight = 0;
    TReportGridBase* OwnerGrid = nullptr;

    int32_t CellCount() const { return static_cast<int32_t>(Cells.size()); }
    int32_t GetLineHeight() const { return LineHeight > DragHeight ? LineHeight : DragHeight; }
    void CreateLine(int32_t lineLeft, int32_t cellCount, int32_t totalWidth);
    void CopyLine(const TReportLine* source, bool insertNextToSource);
    void UpdateLineHeight();
    void UpdateLineRect(TRect& r);
    void SetDragHeight(int32_t height);
    void SetLineTop(int32_t top);
    void SetLineRect(const TRect& r) { LineRect = r; }
    void SetLineKind(uint8_t kind) { LineKind = kind; }
};

// Paints a page of lines as on paper: the logical page (width x height) scaled by one factor onto
// the device area deviceWidth x deviceHeight from its top-left corner; slaves are left to their
// masters.
void PaintPage(plat::DeviceContext& dc, const TOwnedList<TReportLine>& lines, int32_t width, int32_t height,
               int32_t deviceWidth, int32_t deviceHeight);

// A template cell and its copy, used to re-link merged cells when lines are copied.
struct TCellTable {
    TReportCell* PrevCell = nullptr;
    TReportCell* ThisCell = nullptr;
};
