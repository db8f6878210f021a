// The grid's model: construction, layout passes, page and margins, hit tests and selection.
#include "engine/grid/ReportControl.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <cmath>

#include "platform/ui/handler.h"
#include "platform/ui/messages.h"

namespace {

int32_t MillimetresToPixels(int32_t mm, int dpi) {
    return static_cast<int32_t>(std::trunc(mm * static_cast<double>(dpi) / 25.4 + 0.5));
}

// Client coordinates are kept within what a widget can span (Qt's largest widget size), so
// that Qt's own rectangle arithmetic never overflows; nothing beyond it can be seen or painted.
constexpr double kClientLimit = 1 << 24;

// Clamping to ±2^24 before the cast keeps the value within int32_t, so the conversion never
// overflows.
int32_t ToClient(double v) { return static_cast<int32_t>(std::clamp(v, -kClientLimit, kClientLimit)); }

// The product is formed in double, so a large value times the zoom cannot overflow int; 1058 at 75
// % is 793.5, plus 0.5 = 794.
int32_t Scaled(int32_t value, int32_t zoom) { return ToClient(std::trunc(value * static_cast<double>(zoom) / 100.0 + 0.5)); }

}  // namespace

// Each margin starts at 20 mm and is converted once per axis at the screen's pixels per inch. The
// in-place editor is created hidden. Its events pass through this control's eventFilter, and its
// text changes reach EditorTextChanged.
TReportControl::TReportControl(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    LeftMarginMM = TopMarginMM = RightMarginMM = BottomMarginMM = 20;
    const int dpiX = plat::kScreenPixelsPerInch, dpiY = plat::kScreenPixelsPerInch;
    LeftMarginPx = MillimetresToPixels(LeftMarginMM, dpiX);
    RightMarginPx = MillimetresToPixels(RightMarginMM, dpiX);
    TopMarginPx = MillimetresToPixels(TopMarginMM, dpiY);
    BottomMarginPx = MillimetresToPixels(BottomMarginMM, dpiY);

    // The editor is a Qt child of this widget, so it is destroyed with it.
    MyMemo = new QPlainTextEdit(this);
    MyMemo->setObjectName(QStringLiteral("MyMemo"));
    MyMemo->setFrameShape(QFrame::NoFrame);
    MyMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MyMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MyMemo->document()->setDocumentMargin(0);
    MyMemo->hide();
    MyMemo->installEventFilter(this);
    connect(MyMemo, &QPlainTextEdit::textChanged, this, plat::Handler([this] { EditorTextChanged(); }));
}

TReportControl::~TReportControl() {
    // The mouse mode is cleared first, so ForgetAllCells does not ask for a repaint of the drag
    // guide while the control is being destroyed.
    mouseMode_ = MouseMode::None;
    // Cell references are dropped before the lines are freed, so no pointer is left to a freed
    // cell.
    ForgetAllCells();
    FreeAllLines();
    ExpressionList.clear();
}

void TReportControl::FreeAllLines() {
    Printlines.clear();
    // The page-file extent belongs to the lines and is emptied together with them.
    pageFileExtent_ = TSize{0, 0};
}

// ---- references to cells ----

void TReportControl::ForgetCell(TReportCell* cell) {
    if (!cell) return;
    if (FocusCell == cell) FocusCell = nullptr;
    if (HoverCell == cell) HoverCell = nullptr;
    if (PreviousHoverCell == cell) PreviousHoverCell = nullptr;
    if (trackStartCell_ == cell) trackStartCell_ = nullptr;
    if (EditingCell == cell) {
        EditingCell = nullptr;
        if (MyMemo->isVisible()) MyMemo->hide();
    }
    // AddSelectedCell refuses duplicates, so a cell is in the selection at most once and erasing
    // the first match is enough.
    auto it = std::find(SelectedCells.begin(), SelectedCells.end(), cell);
    if (it != SelectedCells.end()) SelectedCells.erase(it);
    // The edge-drag record is only consulted during a drag, so its pointers only matter in that
    // mode.
    if (mouseMode_ == MouseMode::DraggingEdge &&
        (edge_.cell == cell || std::find(edge_.chosen.begin(), edge_.chosen.end(), cell) != edge_.chosen.end())) {
        // The edge being dragged is gone: the drag ends without a change.
        mouseMode_ = MouseMode::None;
        update();
    }
}

void TReportControl::ForgetAllCells() {
    SelectedCells.clear();
    FocusCell = nullptr;
    HoverCell = nullptr;
    PreviousHoverCell = nullptr;
    trackStartCell_ = nullptr;
    if (EditingCell) {
        EditingCell = nullptr;
        if (MyMemo && MyMemo->isVisible()) MyMemo->hide();
    }
    // The repaint is needed only when a drag guide may be on screen.
    if (mouseMode_ == MouseMode::DraggingEdge) update();
    mouseMode_ = MouseMode::None;
    // Resetting the drag record empties its chosen list, so it holds no pointers to cells that are
    // about to be freed.
    edge_ = EdgeDrag{};
}

// ---- mapping between page and client pixels ----

QRect TReportControl::PageToClient(const TRect& r) const {
    // Corners rather than sizes: the span of two extreme coordinates does not fit in 32 bits.
    if (Zoom == 100)
        return QRect(QPoint(ToClient(r.Left), ToClient(r.Top)), QPoint(ToClient(r.Right - 1.0), ToClient(r.Bottom - 1.0)));
    // When zoomed, left and top are floored and right and bottom ceiled, so every pixel the scaled
    // rectangle touches is covered. At 150 %, Left 1 and Right 3 map to 1 and 5.
    const double s = Zoom / 100.0;
    return QRect(QPoint(ToClient(std::floor(r.Left * s)), ToClient(std::floor(r.Top * s))),
                 QPoint(ToClient(std::ceil(r.Right * s)), ToClient(std::ceil(r.Bottom * s))));
}

TPoint TReportControl::ClientToPage(TPoint p) const {
    // Zoom 100 needs no mapping. A zero or negative zoom is also passed through unchanged, which
    // avoids dividing by it.
    if (Zoom == 100 || Zoom <= 0) return p;
    // Rounds half up: at 150 %, client 300 gives 300*100/150 = 200, plus 0.5, so page 200.
    auto back = [&](int32_t c) { return Saturate32(static_cast<int64_t>(std::trunc(c * 100.0 / Zoom + 0.5))); };
    return TPoint{back(p.X), back(p.Y)};
}

void TReportControl::InvalidatePage(const TRect& r) {
    // Inverted rectangles are skipped; a zero-width or zero-height one still passes this test.
    if (r.Right < r.Left || r.Bottom < r.Top) return;
    update(PageToClient(r));
}

void TReportControl::InvalidateGrown(const TRect& r, int32_t right, int32_t bottom) {
    // The additions are done in 64 bits before narrowing, so growing a rectangle at the far edge
    // cannot wrap around.
    InvalidatePage(TRect{r.Left, r.Top, Saturate32(int64_t{r.Right} + right), Saturate32(int64_t{r.Bottom} + bottom)});
}

// ---- layout ----

void TReportControl::UpdateLines() {
    // Every cell of every line is indexed and gets its minimum height before any line height is
    // updated.
    for (TReportLine* line : Printlines) {
        for (size_t i = 0; i < line->Cells.size(); ++i) {
            line->Cells[i]->CellIndex = static_cast<int32_t>(i);
            line->Cells[i]->CalcMinHeight();
        }
    }
    for (TReportLine* line : Printlines) line->UpdateLineHeight();
    for (size_t i = 0; i < Printlines.size(); ++i) {
        TReportLine* line = Printlines[i];
        line->LineIndex = static_cast<int32_t>(i);
        // Lines are stacked from the top margin. With a top of 76 and line heights of 20 and 30,
        // the tops are 76, 96 and 126.
        if (i == 0) line->SetLineTop(TopMarginPx);
        else line->SetLineTop(Saturate32(int64_t{Printlines[i - 1]->LineTop} + Printlines[i - 1]->GetLineHeight()));
        const TRect old = line->LineRect;
        TRect r = old;
        line->UpdateLineRect(r);
        const bool moved = r.Left != old.Left || r.Top != old.Top || r.Right != old.Right;
        // A change of height alone counts only when the line starts within the control's height.
        const bool grown = r.Bottom != old.Bottom && line->LineTop <= height();
        if (!moved && !grown) continue;
        // The master of a merged cell may extend beyond this line, so its rectangle is repainted
        // as well.
        for (TReportCell* cell : line->Cells)
            if (cell->OwnerCell) InvalidatePage(cell->OwnerCell->CellRect);
        // Both the old and the new area are repainted, each one pixel wider and taller.
        InvalidateGrown(old, 1, 1);
        InvalidateGrown(r, 1, 1);
    }
}

void TReportControl::UpdatePageSize() {
    TSize size;
    if (PrinterPageSize(size)) {
        PageWidth = size.cx;
        Pageheight = size.cy;
    } else {
        // Without a printer page size, a fixed 768 by 1058 page is used.
        PageWidth = 768;
        Pageheight = 1058;
    }
    FitToPage();
}

void TReportControl::FitToPage() {
    if (Zoom == 100) resize(PageWidth, Pageheight);
    else resize(Scaled(PageWidth, Zoom), Scaled(Pageheight, Zoom));
}

void TReportControl::SetZoom(int32_t percent) {
    Zoom = percent;
    UpdatePageSize();
    // The zoom is not range-checked here; a zoom of 0 scales the control to zero size.
    repaint();
}

void TReportControl::GetMargins(TRect& r) const { r = TRect{LeftMarginMM, TopMarginMM, RightMarginMM, BottomMarginMM}; }

void TReportControl::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Lines are laid out again only when some margin actually changed.
    if (left != LeftMarginMM || top != TopMarginMM || right != RightMarginMM || bottom != BottomMarginMM) {
        LeftMarginMM = left;
        TopMarginMM = top;
        RightMarginMM = right;
        BottomMarginMM = bottom;
        const int dpi = plat::kScreenPixelsPerInch;
        LeftMarginPx = MillimetresToPixels(left, dpi);
        TopMarginPx = MillimetresToPixels(top, dpi);
        RightMarginPx = MillimetresToPixels(right, dpi);
        BottomMarginPx = MillimetresToPixels(bottom, dpi);
        UpdateLines();
        update();
    }
    // The steps below run even when the margins are unchanged: the page size is refreshed, the
    // line-resize question is asked and the zoom always returns to 100 %.
    UpdatePageSize();
    UpdateLineSize(true);
    SetZoom(100);
    repaint();
}

void TReportControl::UpdateLineSize(bool ask) {
    // When the user declines to fit the cells to the paper, the lines are left as they are.
    if (ask && !AskConfirm(G("你是否需要根据打印纸张大小对报表单元格大小进行自动调整？"))) return;
    // The page width at 100 %, whatever zoom is shown.
    const int32_t newRight = PageWidth - RightMarginPx;
    const int32_t newWidth = newRight - LeftMarginPx;
    for (TReportLine* line : Printlines) {
        const int32_t oldWidth = line->LineRect.Right - line->LineRect.Left;
        // Delta is positive when the line shrinks. Each cell gives up a share in proportion to its
        // width: with an old width of 600, a new width of 500 and a cell of 150, d is 25 and the
        // cell becomes 125.
        const int32_t delta = oldWidth - newWidth;
        line->LineRect.Right = newRight;
        const int32_t count = line->CellCount();
        for (int32_t i = 0; i < count; ++i) {
            TReportCell* cell = line->Cells[i];
            const int32_t w = cell->CellWidth;
            // A line never laid out has no width to share the change by.
            const int32_t d =
                oldWidth > 0 ? static_cast<int32_t>(std::nearbyint(static_cast<double>(w) / oldWidth * delta)) : 0;
            if (i == 0) {
                cell->CellWidth = w - d;
            } else {
                TReportCell* previous = line->Cells[i - 1];
                cell->CellLeft = previous->CellLeft + previous->CellWidth;
                // The last cell takes whatever is left up to newRight, so rounding the shares
                // never leaves a gap or an overlap at the right edge.
                cell->CellWidth = (i == count - 1) ? newRight - cell->CellLeft : w - d;
            }
            cell->CalcMinHeight();
            cell->CalcCellRect();
        }
        line->UpdateLineHeight();
    }
    UpdateLines();
    update();
}

void TReportControl::SetLockGrid(bool value) {
    LockGrid = value;
    // Locking the grid also clears the selection; unlocking only removes the hover frame.
    ClearHoverFrame();
    if (value) ClearSelection();
}

TReportCell* TReportControl::CellAtPoint(TPoint p) const {
    TReportCell* found = nullptr;
    for (TReportLine* line : Printlines) {
        // The bottom edge is inclusive, so a point on the border between two lines is tested on
        // both lines. The search does not stop after a match, so the lower line wins.
        if (p.Y < line->LineTop || p.Y > line->LineTop + line->GetLineHeight()) continue;
        for (TReportCell* cell : line->Cells) {
            if (cell->CellRect.Contains(p.X, p.Y)) {
                // A cell covered by a merge reports its master cell.
                found = cell->OwnerCell ? cell->OwnerCell : cell;
                break;
            }
        }
    }
    return found;
}

// ---- selection ----

bool TReportControl::AddSelectedCell(TReportCell* cell) {
    // Null and duplicates are refused; the added cell becomes the focus.
    if (!cell || IsCellSelected(cell)) return false;
    SelectedCells.push_back(cell);
    FocusCell = cell;
    InvalidatePage(cell->CellRect);
    return true;
}

bool TReportControl::RemoveSelectedCell(TReportCell* cell) {
    auto it = std::find(SelectedCells.begin(), SelectedCells.end(), cell);
    // Removing a cell leaves FocusCell unchanged.
    if (!cell || it == SelectedCells.end()) return false;
    InvalidatePage(cell->CellRect);
    SelectedCells.erase(it);
    return true;
}

void TReportControl::ClearSelection() {
    // Cells are removed one at a time and each one's area is repainted.
    while (!SelectedCells.empty()) {
        TReportCell* cell = SelectedCells.front();
        SelectedCells.erase(SelectedCells.begin());
        InvalidatePage(cell->CellRect);
    }
}

bool TReportControl::IsCellSelected(const TReportCell* cell) const {
    // Null is never reported as selected.
    return cell && std::find(SelectedCells.begin(), SelectedCells.end(), cell) != SelectedCells.end();
}
