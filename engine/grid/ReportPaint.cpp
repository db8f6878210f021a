// The grid's painting and mouse handling: page, margin marks, cells, selection, hover frame,
// rubber band, edge drag, in-place editor and context menu.
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/grid/ReportControl.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/base/qtext.h"
#include "platform/ui/handler.h"

namespace {

// The Windows key flags of a mouse message.
enum : unsigned { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };

unsigned KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Left button plus Shift gives 0x5. Alt has no flag here, unlike in ShiftOf.
    unsigned k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) k |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

TPoint PointOf(const QPoint& p) { return TPoint{p.x(), p.y()}; }

bool Overlaps(const TRect& a, const TRect& b) {
    // Requires an intersection with positive area. Rectangles that only share an edge, such as
    // {0,0,10,10} and {10,0,20,10}, do not overlap.
    TRect r;
    return IntersectRect(r, a, b) && r.Width() > 0 && r.Height() > 0;
}

TReportCell* RightNeighbour(const TReportCell* cell) {
    // Returns null when the cell has no line, is missing from the line, or is last in it.
    if (!cell->OwnerLine) return nullptr;
    const auto& cells = cell->OwnerLine->Cells;
    auto it = std::find(cells.begin(), cells.end(), cell);
    if (it == cells.end() || it + 1 == cells.end()) return nullptr;
    return *(it + 1);
}

// Cell text (GBK, CR LF line ends) and editor text (UTF-16, LF line ends).
QString EditorTextOf(const AnsiString& cellText) {
    // Round trip: "a\r\nb" becomes "a\nb" for the editor, and WithCrLf turns it back into
    // "a\r\nb".
    QString text = plat::ToQ(cellText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString WithCrLf(const QString& editorText) {
    QString text = editorText;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// kEdgeCatch is the pixel distance from a right or bottom edge that starts an edge drag and
// changes the cursor. kEditorLimit caps the editor text, measured in its CR LF form.
constexpr int kEdgeCatch = 3;
constexpr int kEditorLimit = 3000;

}  // namespace

// ---- painting ----

void TReportControl::paintEvent(QPaintEvent* event) {
    plat::RunHandler([&] {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::white);
        auto dc = plat::CreatePainterDC(painter, plat::kScreenPixelsPerInch, false);
        // The page is mapped isotropically onto the whole widget. Page drawing below goes through
        // dc, while the selection inversion uses the raw painter.
        dc->SetIsotropicMapping(PageWidth, Pageheight, 0, 0, width(), height());

        // The update rectangle in page pixels, one pixel wider on each side for the rounding.
        const QRect er = event->rect();
        TRect u{er.left(), er.top(), er.right() + 1, er.bottom() + 1};
        // The update rectangle is converted back to page pixels. At zoom 200, x = 100 becomes 50.
        // A zoom of 100, 0 or below skips the conversion.
        if (Zoom != 100 && Zoom > 0) {
            auto back = [&](int32_t c) { return static_cast<int32_t>(std::trunc(c * 100.0 / Zoom + 0.5)); };
            u = TRect{back(u.Left), back(u.Top), back(u.Right), back(u.Bottom)};
        }
        u = TRect{u.Left - 1, u.Top - 1, u.Right + 1, u.Bottom + 1};

        dc->SelectPen(plat::PS_SOLID, 0, RGB(0, 0, 0));
        dc->FillRect(TRect{0, 0, PageWidth, Pageheight}, RGB(255, 255, 255));
        dc->FrameRect(TRect{0, 0, PageWidth - 1, Pageheight - 1});

        dc->SelectPen(plat::PS_SOLID, 0, RGB(128, 128, 128));
        const int32_t l = LeftMarginPx, t = TopMarginPx;
        const int32_t r = PageWidth - RightMarginPx, b = Pageheight - BottomMarginPx;
        // Draws an L-shaped mark at each margin corner, with arms 25 pixels long pointing outward.
        auto mark = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
            dc->MoveTo(x, y);
            dc->LineTo(x + dx, y);
            dc->MoveTo(x, y);
            dc->LineTo(x, y + dy);
        };
        mark(l, t, -25, -25);
        mark(r, t, 25, -25);
        mark(l, b, -25, 25);
        mark(r, b, 25, 25);

        for (TReportLine* line : Printlines) {
            for (TReportCell* cell : line->Cells) {
                const TRect& cr = cell->CellRect;
                // Hitting a cell that starts right of or below the update area ends that line's
                // loop, skipping the rest of its cells.
                if (cr.Left > u.Right || cr.Top > u.Bottom) break;
                if (cr.Right < u.Left || cr.Bottom < u.Top) continue;
                // Slaves are never painted directly; only cells without a master draw themselves.
                if (!cell->OwnerCell) cell->PaintCell(*dc, PreviewMode);
            }
        }

        if (!PreviewMode) {
            painter.save();
            // XOR-filling with white inverts the selected area, so drawing it twice restores the
            // original pixels.
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            for (TReportCell* cell : SelectedCells) {
                TRect ir;
                if (!IntersectRect(ir, cell->CellRect, u)) continue;
                painter.fillRect(QRect(ir.Left, ir.Top, ir.Width(), ir.Height()), Qt::white);
            }
            painter.restore();
        }

        // The hover frame is drawn only in lock-grid mode at zoom 100.
        if (LockGrid && Zoom == 100 && HoverCell) {
            dc->SelectPen(plat::PS_DOT, 0, RGB(0, 0, 255));
            dc->FrameRect(HoverCell->CellRect);
        }
        // The guide runs across the whole widget: horizontal for a bottom-edge drag, vertical for
        // a right-edge drag.
        if (mouseMode_ == MouseMode::DraggingEdge) {
            dc->SelectPen(plat::PS_DOT, 0, RGB(0, 0, 0));
            if (edge_.bottom) {
                dc->MoveTo(0, edge_.pos);
                dc->LineTo(width(), edge_.pos);
            } else {
                dc->MoveTo(edge_.pos, 0);
                dc->LineTo(edge_.pos, height());
            }
        }
    });
}

// ---- hover frame (lock-grid mode) ----

void TReportControl::DrawHoverFrames() {
    // This only invalidates the old and new hover cells, grown by one pixel. paintEvent draws the
    // frame.
    if (Zoom != 100) return;
    if (PreviousHoverCell) InvalidateGrown(PreviousHoverCell->CellRect, 1, 1);
    if (HoverCell) InvalidateGrown(HoverCell->CellRect, 1, 1);
}

void TReportControl::ClearHoverFrame() {
    HoverCell = nullptr;
    PreviousHoverCell = nullptr;
    repaint();
}

// ---- mouse ----

void TReportControl::mousePressEvent(QMouseEvent* event) {
    plat::RunHandler([&] {
        const TPoint p = PointOf(event->position().toPoint());
        // A right press only reports to OnMouseDown, and does nothing at all when read-only.
        if (event->button() == Qt::RightButton) {
            if (ReadOnly) return;
            if (OnMouseDown) OnMouseDown(this, mbRight, ShiftOf(event->buttons(), event->modifiers()), p.X, p.Y);
            return;
        }
        if (event->button() != Qt::LeftButton) return;
        // A left press is ignored while a track or drag is already running.
        if (ReadOnly || mouseMode_ != MouseMode::None) return;
        // At any zoom other than 100, the click only returns to 100% and does nothing else.
        if (Zoom != 100) {
            ClearHoverFrame();
            Zoom = 100;
            UpdatePageSize();
            update();
            return;
        }
        // Shift+click is ignored unless LockGrid is set.
        if (!LockGrid && (event->modifiers() & Qt::ShiftModifier)) return;
        TReportCell* c = CellAtPoint(p);
        // Any open editor commits its text before the click acts.
        if (MyMemo->isVisible()) CommitEditor();
        pressPos_ = p;
        const unsigned keys = KeyFlags(event->buttons(), event->modifiers());
        if (!c) TrackSelection(p, keys);
        else if (std::abs(c->CellRect.Bottom - p.Y) <= kEdgeCatch || std::abs(c->CellRect.Right - p.X) <= kEdgeCatch)
            DragCellEdge(p);
        else TrackSelection(p, keys);
    });
}

void TReportControl::mouseMoveEvent(QMouseEvent* event) {
    plat::RunHandler([&] {
        const TPoint q = PointOf(event->position().toPoint());
        if (mouseMode_ == MouseMode::Tracking) {
            // The start cell is added again before each band update.
            if (trackStartCell_) AddSelectedCell(trackStartCell_);
            UpdateRubberBand(q, KeyFlags(event->buttons(), event->modifiers()));
            return;
        }
        if (mouseMode_ == MouseMode::DraggingEdge) {
            MoveEdgeGuide(q);
            return;
        }
        if (ReadOnly) {
            setCursor(Qt::SizeAllCursor);
            return;
        }
        if (LockGrid) {
            setCursor(Qt::ArrowCursor);
            PreviousHoverCell = HoverCell;
            HoverCell = CellAtPoint(q);
            DrawHoverFrames();
            return;
        }
        TReportCell* c = CellAtPoint(q);
        if (!c) setCursor(Qt::ArrowCursor);
        else if (std::abs(c->CellRect.Right - q.X) <= kEdgeCatch) setCursor(Qt::SizeHorCursor);
        else if (std::abs(c->CellRect.Bottom - q.Y) <= kEdgeCatch) setCursor(Qt::SizeVerCursor);
        else setCursor(Qt::IBeamCursor);
        if (OnMouseMove) OnMouseMove(this, ShiftOf(event->buttons(), event->modifiers()), q.X, q.Y);
    });
}

void TReportControl::mouseReleaseEvent(QMouseEvent* event) {
    plat::RunHandler([&] {
        // Ending a track or an edge drag reports OnMouseDown with the press position and the left
        // button, and sends no OnMouseUp.
        if (event->button() == Qt::LeftButton && mouseMode_ != MouseMode::None) {
            if (mouseMode_ == MouseMode::DraggingEdge) FinishEdgeDrag();
            mouseMode_ = MouseMode::None;
            trackStartCell_ = nullptr;
            if (OnMouseDown) OnMouseDown(this, mbLeft, ssLeft, pressPos_.X, pressPos_.Y);
            return;
        }
        const TPoint p = PointOf(event->position().toPoint());
        if (OnMouseUp) {
            const TMouseButton button = event->button() == Qt::RightButton    ? mbRight
                                        : event->button() == Qt::MiddleButton ? mbMiddle
                                                                              : mbLeft;
            OnMouseUp(this, button, ShiftOf(event->buttons(), event->modifiers()), p.X, p.Y);
        }
    });
}

void TReportControl::TrackSelection(TPoint p, unsigned keys) {
    // Only the exact combination of left button plus Shift keeps the current selection; any other
    // combination clears it first.
    if (keys != (MK_LBUTTON | MK_SHIFT)) ClearSelection();
    trackStartCell_ = CellAtPoint(p);
    AddSelectedCell(trackStartCell_);
    DragAnchor = p;
    mouseMode_ = MouseMode::Tracking;
}

void TReportControl::UpdateRubberBand(TPoint q, unsigned keys) {
    TRect band{std::min(DragAnchor.X, q.X), std::min(DragAnchor.Y, q.Y), std::max(DragAnchor.X, q.X),
               std::max(DragAnchor.Y, q.Y)};
    // The band is at least one pixel each way, so a click without movement still overlaps the cell
    // under it.
    if (band.Right == band.Left) band.Right = band.Left + 1;
    if (band.Bottom == band.Top) band.Bottom = band.Top + 1;
    // Without Shift, selected cells that have left the band are deselected. Only the low byte of
    // keys is compared.
    if ((keys & 0xFF) != (MK_LBUTTON | MK_SHIFT)) {
        for (size_t i = SelectedCells.size(); i-- > 0;) {
            TReportCell* cell = SelectedCells[i];
            if (!Overlaps(cell->CellRect, band)) RemoveSelectedCell(cell);
        }
    }
    for (TReportLine* line : Printlines) {
        TRect r = line->LineRect;
        line->UpdateLineRect(r);
        if (!Overlaps(r, band)) continue;
        for (TReportCell* cell : line->Cells) {
            if (!Overlaps(cell->CellRect, band)) continue;
            // A slave selects its master instead, so a merged block is always selected as one.
            AddSelectedCell(cell->OwnerCell ? cell->OwnerCell : cell);
        }
    }
}

// ---- edge drag ----

int32_t TReportControl::ClampToDrag(int32_t v) const {
    // The high bound is applied last, so it wins when low exceeds high. With low 50, high 40 and v
    // 45, the result is 50, then 40.
    if (v < edge_.low) v = edge_.low;
    if (v > edge_.high) v = edge_.high;
    return v;
}

QRect TReportControl::GuideRect() const {
    // A three-pixel strip around pos. Invalidating it before and after a move erases the old guide
    // and draws the new one.
    if (edge_.bottom) return QRect(0, edge_.pos - 1, width(), 3);
    return QRect(edge_.pos - 1, 0, 3, height());
}

void TReportControl::DragCellEdge(TPoint p) {
    TReportCell* c = CellAtPoint(p);
    if (!c || !c->OwnerLine) return;
    DragAnchor = p;
    edge_ = EdgeDrag{};
    edge_.cell = c;
    edge_.bottom = std::abs(c->CellRect.Bottom - p.Y) <= kEdgeCatch;
    if (edge_.bottom) {
        // A bottom-edge drag may run from 5 pixels below the line top down to 10 pixels above the
        // widget's bottom.
        edge_.low = c->OwnerLine->LineTop + 5;
        edge_.high = height() - 10;
    } else {
        TReportCell* n = RightNeighbour(c);
        // The cell and its right neighbour each keep at least 10 pixels. A cell with its left at
        // 100 and a neighbour ending at 300 gives the range 110 to 290.
        edge_.low = c->CellLeft + 10;
        edge_.high = n ? n->CellRect.Right - 10 : width() - 10;
        const int32_t right = c->CellRect.Right;
        const bool involved = IsCellSelected(c) ||
                              (n && (IsCellSelected(n) || (n->OwnerCell && IsCellSelected(n->OwnerCell))));
        // When the selection does not touch this edge, every cell in the grid ending at the same x
        // moves with it, i.e. the whole column boundary.
        if (SelectedCells.empty() || !involved) {
            for (TReportLine* line : Printlines)
                for (TReportCell* cell : line->Cells)
                    if (cell->CellRect.Right == right) edge_.chosen.push_back(cell);
        } else {
            // Otherwise each line contributes only its first cell ending at that x, and only if
            // that cell or its right neighbour is selected.
            for (TReportLine* line : Printlines) {
                for (TReportCell* cell : line->Cells) {
                    if (cell->CellRect.Right != right) continue;
                    TReportCell* next = RightNeighbour(cell);
                    if (IsCellSelected(cell) || (next && IsCellSelected(next))) edge_.chosen.push_back(cell);
                    break;
                }
            }
        }
        // The range is narrowed so that every chosen cell and each neighbour keeps its 10-pixel
        // minimum.
        for (TReportCell* cell : edge_.chosen) {
            edge_.low = std::max(edge_.low, cell->CellLeft + 10);
            if (TReportCell* next = RightNeighbour(cell)) edge_.high = std::min(edge_.high, next->CellRect.Right - 10);
        }
    }
    edge_.pos = ClampToDrag(edge_.bottom ? p.Y : p.X);
    setCursor(edge_.bottom ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    mouseMode_ = MouseMode::DraggingEdge;
    update(GuideRect());
}

void TReportControl::MoveEdgeGuide(TPoint q) {
    update(GuideRect());
    edge_.pos = ClampToDrag(edge_.bottom ? q.Y : q.X);
    update(GuideRect());
}

void TReportControl::FinishEdgeDrag() {
    update(GuideRect());
    TReportCell* c = edge_.cell;
    const int32_t pos = edge_.pos;
    const bool bottom = edge_.bottom;
    // The drag state is copied and reset before any early return, so the mouse mode always ends as
    // None.
    std::vector<TReportCell*> set = edge_.chosen;
    mouseMode_ = MouseMode::None;
    edge_ = EdgeDrag{};
    if (!c) return;
    if (bottom) {
        // The target becomes a slave that has a line: the first such slave, then any one whose
        // line starts lower. Without such slaves, the cell itself is the target. The new line
        // height is pos minus that line's top.
        TReportCell* target = c;
        for (TReportCell* slave : c->OwnedCells)
            if (slave->OwnerLine && (target == c || slave->OwnerLine->LineTop > target->OwnerLine->LineTop))
                target = slave;
        if (!target->OwnerLine) return;
        target->CalcMinHeight();
        target->OwnerLine->SetDragHeight(pos - target->OwnerLine->LineTop);
        UpdateLines();
        return;
    }
    if (set.empty()) return;
    const size_t chosenCount = set.size();
    // Only the original entries are walked, so slaves of the added slaves are not added.
    for (size_t i = 0; i < chosenCount; ++i)
        for (TReportCell* slave : set[i]->OwnedCells) set.push_back(slave);
    // The drag is refused when the first cell's neighbour is a slave, or when any neighbour
    // reaches below the lowest moved cell.
    if (TReportCell* n = RightNeighbour(set.front()); n && n->OwnerCell) return;
    int32_t lowest = set.front()->CellRect.Bottom;
    for (TReportCell* cell : set) lowest = std::max(lowest, cell->CellRect.Bottom);
    for (TReportCell* cell : set)
        if (TReportCell* n = RightNeighbour(cell); n && n->CellRect.Bottom > lowest) return;
    for (TReportCell* cell : set) {
        // The neighbour shifts by the same delta, so its right edge stays put. A cell at 100 with
        // width 80 dragged to 200 gets delta 20 and width 100; its neighbour at 180 with width 60
        // becomes 200 with width 40.
        const int32_t delta = pos - (cell->CellLeft + cell->CellWidth);
        InvalidateGrown(cell->CellRect, 1, 1);
        cell->SetCellWidth(pos - cell->CellLeft);
        InvalidateGrown(cell->CellRect, 1, 1);
        if (TReportCell* n = RightNeighbour(cell)) {
            InvalidateGrown(n->CellRect, 1, 1);
            n->SetCellLeft(n->CellLeft + delta);
            n->SetCellWidth(n->CellWidth - delta);
            InvalidateGrown(n->CellRect, 1, 1);
        }
    }
    UpdateLines();
}

// ---- in-place editor ----

void TReportControl::mouseDoubleClickEvent(QMouseEvent* event) {
    plat::RunHandler([&] {
        if (event->button() != Qt::LeftButton || ReadOnly) return;
        if (LockGrid) ClearHoverFrame();
        ClearSelection();
        TReportCell* c = CellAtPoint(PointOf(event->position().toPoint()));
        // The editor opens only for cells wider than 10 pixels, and the selection is cleared
        // first.
        if (c && c->CellWidth > 10) OpenEditor(c);
    });
}

void TReportControl::OpenEditor(TReportCell* cell) {
    EditingCell = cell;
    EditorFont = cell->CellFont;
    MyMemo->hide();
    PlaceEditor();
    MyMemo->setFont(plat::FontFromLogFont(*EditorFont));
    EditorBrush = cell->BackColor;
    QPalette palette = MyMemo->palette();
    palette.setColor(QPalette::Base, plat::ToQColor(cell->BackColor));
    palette.setColor(QPalette::Text, plat::ToQColor(cell->TextColor));
    MyMemo->setPalette(palette);
    {
        // Signals are blocked so the initial text does not run EditorTextChanged. lastEditorText_
        // becomes the baseline the length limit rolls back to.
        const QSignalBlocker block(MyMemo);
        lastEditorText_ = EditorTextOf(cell->CellText);
        MyMemo->setPlainText(lastEditorText_);
    }
    MyMemo->moveCursor(QTextCursor::End);
    MyMemo->show();
    MyMemo->setFocus(Qt::OtherFocusReason);
}

void TReportControl::PlaceEditor() {
    if (!EditingCell) return;
    const TRect& r = EditingCell->TextRect;
    // The editor covers the cell's text rectangle, with a negative size held at 0.
    MyMemo->setGeometry(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

void TReportControl::EditorTextChanged() {
    const QString text = MyMemo->toPlainText();
    const QString windowsText = WithCrLf(text);
    // The limit counts the CR LF form, so each line break costs two. 2998 letters plus one newline
    // gives 3000 and is accepted; one more letter gives 3001 and is refused. A refusal restores
    // the last accepted text and clamps the cursor.
    if (windowsText.size() > kEditorLimit) {
        // The edit refuses what goes beyond its limit.
        const int position = MyMemo->textCursor().position();
        const QSignalBlocker block(MyMemo);
        MyMemo->setPlainText(lastEditorText_);
        QTextCursor cursor = MyMemo->textCursor();
        cursor.setPosition(std::min<int>(position, static_cast<int>(lastEditorText_.size())));
        MyMemo->setTextCursor(cursor);
        return;
    }
    lastEditorText_ = text;
    if (!EditingCell) return;
    const TRect old = EditingCell->TextRect;
    // The cell is updated live on every accepted change. The editor moves only if layout changed
    // the text rectangle, and EditingCell is checked again after UpdateLines.
    EditingCell->SetCellText(plat::FromQ(windowsText));
    UpdateLines();
    if (EditingCell && !(EditingCell->TextRect == old)) PlaceEditor();
}

void TReportControl::CommitEditor() {
    if (EditingCell) EditingCell->SetCellText(plat::FromQ(WithCrLf(MyMemo->toPlainText())));
    EditingCell = nullptr;
    MyMemo->clearFocus();
    MyMemo->hide();
}

void TReportControl::EditorExit() {
    // Only hides the editor: EditingCell stays set, and the cell already holds every accepted
    // edit.
    if (MyMemo->isVisible()) MyMemo->hide();
}

bool TReportControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MyMemo && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Losing the focus to another window or a popup menu is no exit.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) EditorExit();
    }
    // Every event is still passed on to the base class.
    return QWidget::eventFilter(watched, event);
}

// ---- context menu ----

void TReportControl::contextMenuEvent(QContextMenuEvent* event) {
    plat::RunHandler([&] {
        // The position goes through ClientToPage here, unlike in the other mouse handlers. A right
        // click on an unselected cell selects only that cell, while a click on a selected one
        // keeps a multi-selection for the menu.
        TReportCell* c = CellAtPoint(ClientToPage(PointOf(event->pos())));
        if (!IsCellSelected(c)) {
            ClearSelection();
            if (c) AddSelectedCell(c);
        }
        // When read-only, no menu appears, but the event is still accepted.
        if (!ReadOnly && PopupMenu) PopupMenu->popup(event->globalPos());
        event->accept();
    });
}
