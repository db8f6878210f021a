// The designer's font, size, style and alignment controls, and the toolbar that shows the
// focus cell's format.
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "control/designer/C_design.h"
#include "engine/grid/ReportControl.h"
#include "engine/support/Utils.h"
#include "platform/base/qtext.h"
#include "platform/ui/handler.h"

namespace {

// A group of toggle buttons of which at most one is down; all may be up.
void PressAlone(QToolButton* pressed, std::initializer_list<QToolButton*> group) {
    // The pressed button is left as it is; every other button of the group is released.
    for (QToolButton* b : group)
        if (b != pressed) b->setChecked(false);
}
}  // namespace

void TdesignForm::BuildFormatBar() {
    // These buttons toggle, so their checked state carries the format.
    for (QToolButton* b : {bold, italic, underline, left1, center1, right1, top1, medium1, bottom1}) b->setCheckable(true);
    connect(fontbox, QOverload<int>::of(&QComboBox::activated), this, plat::Handler([this] { fontboxChange(); }));
    connect(fontsize, QOverload<int>::of(&QComboBox::activated), this, plat::Handler([this] { fontsizeChange(); }));
    // Typing in the size box applies each edit at once, not only a chosen item.
    connect(fontsize->lineEdit(), &QLineEdit::textEdited, this, plat::Handler([this] { fontsizeChange(); }));
    connect(bold, &QToolButton::clicked, this, plat::Handler([this] { boldClick(); }));
    connect(italic, &QToolButton::clicked, this, plat::Handler([this] { italicClick(); }));
    connect(underline, &QToolButton::clicked, this, plat::Handler([this] { underlineClick(); }));
    for (QToolButton* b : {left1, center1, right1})
        connect(b, &QToolButton::clicked, this, plat::Handler([this, b] {
                    // A button just pressed releases its siblings; a button just released leaves
                    // the whole group up, which left1Click turns into code 3.
                    if (b->isChecked()) PressAlone(b, {left1, center1, right1});
                    left1Click();
                }));
    for (QToolButton* b : {top1, medium1, bottom1})
        connect(b, &QToolButton::clicked, this, plat::Handler([this, b] {
                    if (b->isChecked()) PressAlone(b, {top1, medium1, bottom1});
                    left1Click();
                }));
    // Left presses reported by the grid refresh the toolbar from the focus cell.
    Main_RPT->OnMouseDown = [this](TReportControl*, TMouseButton button, TShiftState, int, int) {
        if (button == mbLeft) Main_RPTMouseDown();
    };
    // Presses the grid raises no event for (a click that only ends a zoom, a right click that
    // selects the cell under the context menu) refresh the toolbar once the grid has done.
    Main_RPT->installEventFilter(this);
}

bool TdesignForm::eventFilter(QObject* watched, QEvent* event) {
    // A zero-delay timer runs the refresh after the grid has handled the press, so it sees the new
    // focus cell; the event itself is still passed on.
    if (watched == Main_RPT && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::ContextMenu))
        QTimer::singleShot(0, this, plat::Handler([this] { Main_RPTMouseDown(); }));
    return QDialog::eventFilter(watched, event);
}

// ---- the toolbar font ----

void TdesignForm::ChangeCellsFont(const std::function<void(LOGFONT&)>& change) {
    // With no selection nothing changes and nothing is redrawn.
    if (Main_RPT->SelectedCellCount() == 0) return;
    // Each selected cell keeps its other attributes.
    for (TReportCell* cell : Main_RPT->SelectedCells) {
        LOGFONT font = cell->CellFont;
        change(font);
        cell->SetCellFont(font);
    }
    // Lines are recomputed before the repaint.
    Main_RPT->UpdateLines();
    Main_RPT->update();
}

void TdesignForm::fontboxChange() {
    const AnsiString face = plat::FromQ(fontbox->currentText());
    ChangeCellsFont([&](LOGFONT& f) {
        SetFaceName(f, face);
        f.lfCharSet = 134;  // GB2312
    });
}

void TdesignForm::fontsizeChange() {
    int32_t size = 0;
    try {
        // A size text without a leading number may throw; that case and any size below 1 fall back
        // to 9 points.
        size = ExtractLeadingInt(plat::FromQ(fontsize->currentText()));
    } catch (const std::exception&) {
        size = 0;
    }
    if (size < 1) size = 9;
    // Points become a negative LOGFONT height in pixels, which asks for the character height; if
    // kScreenPixelsPerInch were 96, 9 points would give -12.
    const int32_t height = -static_cast<int32_t>(std::lround(size * double(plat::kScreenPixelsPerInch) / 72));
    ChangeCellsFont([&](LOGFONT& f) { f.lfHeight = height; });
}

void TdesignForm::boldClick() {
    const bool down = bold->isChecked();
    // In LOGFONT, 700 is bold weight and 400 normal.
    ChangeCellsFont([&](LOGFONT& f) { f.lfWeight = down ? 700 : 400; });
}

void TdesignForm::italicClick() {
    const bool down = italic->isChecked();
    ChangeCellsFont([&](LOGFONT& f) { f.lfItalic = down ? 1 : 0; });
}

void TdesignForm::underlineClick() {
    const bool down = underline->isChecked();
    ChangeCellsFont([&](LOGFONT& f) { f.lfUnderline = down ? 1 : 0; });
}

void TdesignForm::left1Click() {
    // Both alignment groups run this: each axis takes its pressed button, 0 to 2, or 3 when none
    // is down; with only center1 and bottom1 down, horz is 1 and vert is 2.
    const int32_t horz = right1->isChecked() ? 2 : center1->isChecked() ? 1 : left1->isChecked() ? 0 : 3;
    const int32_t vert = bottom1->isChecked() ? 2 : medium1->isChecked() ? 1 : top1->isChecked() ? 0 : 3;
    Main_RPT->SetCellsAlign(horz, vert);
}

void TdesignForm::Main_RPTMouseDown() {
    // The boxes' signals are blocked so that showing the cell's format is not applied back to the
    // selection.
    const QSignalBlocker a(fontbox), b(fontsize), c(cmb_scan);
    TReportCell* cell = Main_RPT->FocusCell;
    if (Main_RPT->SelectedCellCount() > 0 && cell) {
        // Styles are released first, then pressed only for those the focus cell's font has.
        bold->setChecked(false);
        italic->setChecked(false);
        underline->setChecked(false);
        QToolButton* horz[] = {left1, center1, right1};
        QToolButton* vert[] = {top1, medium1, bottom1};
        // An alignment code outside 0 to 2 leaves that group's buttons as they were.
        if (cell->HorzAlign >= 0 && cell->HorzAlign <= 2) {
            horz[cell->HorzAlign]->setChecked(true);
            PressAlone(horz[cell->HorzAlign], {left1, center1, right1});
        }
        if (cell->VertAlign >= 0 && cell->VertAlign <= 2) {
            vert[cell->VertAlign]->setChecked(true);
            PressAlone(vert[cell->VertAlign], {top1, medium1, bottom1});
        }
        const LOGFONT& f = cell->CellFont;
        if (f.lfItalic == 1) italic->setChecked(true);
        if (f.lfUnderline == 1) underline->setChecked(true);
        if (f.lfWeight == 700) bold->setChecked(true);
        const int face = fontbox->findText(plat::ToQ(FaceNameOf(f)), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (face >= 0) fontbox->setCurrentIndex(face);
        // The reverse of fontsizeChange in integer arithmetic: with the same 96, a height of -12
        // gives 12*720/96 = 90, then 9.
        const int32_t points = (std::abs(f.lfHeight) * 720 / plat::kScreenPixelsPerInch) / 10;
        fontsize->setEditText(QString::number(points));
    }
    // The zoom box is reset on every press, even when no cell is selected.
    cmb_scan->setCurrentIndex(4);
}
