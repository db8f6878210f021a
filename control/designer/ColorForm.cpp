/*
 * A panel keeps a text colour and a background colour and shows them through its palette. The two
 * pick methods open the colour chooser on the current value and keep the choice only when it is
 * accepted. TColorForm puts a panel beside its buttons. EditCellColors fills the panel from the
 * grid's focus cell, runs the form through the presenter, and on OK passes both colours to
 * SetCellsColor.
 */
#include "control/designer/ColorForm.h"

#include <QApplication>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/designer/DialogKit.h"
#include "engine/grid/ReportControl.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"

using namespace dlgkit;

TColorPanel::TColorPanel(const char* name, QWidget* parent) : QLabel(T("颜色设置"), parent) {
    setObjectName(name);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setMinimumSize(120, 60);
    // Paints once here so the panel shows the default black text on white before any setter runs.
    Repaint();
}

void TColorPanel::SetFontColor(COLORREF c) {
    font_ = c;
    Repaint();
}

void TColorPanel::SetColor(COLORREF c) {
    back_ = c;
    Repaint();
}

// The colours reach the screen through the palette; the background is filled only because the
// constructor turns on autoFillBackground.
void TColorPanel::Repaint() {
    QPalette p = palette();
    p.setColor(QPalette::Window, plat::ToQColor(back_));
    p.setColor(QPalette::WindowText, plat::ToQColor(font_));
    setPalette(p);
}

void TColorPanel::PickFontColor() {
    // The dialog works on a copy, so a cancelled choice leaves font_ as it was.
    COLORREF c = font_;
    if (ChooseColor(this, c)) SetFontColor(c);
}

void TColorPanel::PickColor() {
    COLORREF c = back_;
    if (ChooseColor(this, c)) SetColor(c);
}

bool ChooseColor(QWidget* parent, COLORREF& Color) {
    QColorDialog dialog(plat::ToQColor(Color), parent);
    dialog.setObjectName("ColorDialog");
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    // Any result other than Accepted returns false and leaves Color as it was passed in.
    if (plat::CurrentPresenter().ExecDialog(dialog, "ColorDialog") != QDialog::Accepted) return false;
    Color = plat::FromQColor(dialog.currentColor());
    return true;
}

TColorForm::TColorForm(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "TColorForm", "颜色设置");
    Panelcolor = new TColorPanel("Panelcolor", this);
    Button1 = Button(this, "Button1", "文字颜色");
    BitBtn3 = Button(this, "BitBtn3", "背景色");
    BitBtn1 = Button(this, "BitBtn1", "确定");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消");
    auto* side = new QVBoxLayout;
    side->addWidget(Button1);
    side->addWidget(BitBtn3);
    side->addStretch();
    side->addWidget(BitBtn1);
    side->addWidget(BitBtn2);
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(Panelcolor, 1);
    outer->addLayout(side);
    connect(Button1, &QPushButton::clicked, Panelcolor, plat::Handler([this] { Panelcolor->PickFontColor(); }));
    connect(BitBtn3, &QPushButton::clicked, Panelcolor, plat::Handler([this] { Panelcolor->PickColor(); }));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 302, 164);
}

bool EditCellColors(TReportControl& grid) {
    // Without a focus cell there are no colours to start the panel from, so no dialog opens.
    if (!grid.FocusCell) return false;
    TColorForm form(QApplication::activeWindow());
    form.Panelcolor->SetFontColor(grid.FocusCell->TextColor);
    form.Panelcolor->SetColor(grid.FocusCell->BackColor);
    if (plat::CurrentPresenter().ExecDialog(form, "TColorForm") != QDialog::Accepted) return false;
    // Both colours go to the selected cells together, even when only one of them was changed.
    grid.SetCellsColor(form.Panelcolor->FontColor(), form.Panelcolor->Color());
    return true;
}
