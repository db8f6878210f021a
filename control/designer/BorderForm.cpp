/*
 * Builds the border editor and the dialog that holds it: four rows, for left, top, right and
 * bottom, each with a visibility tick, a width spin and a line-style list. EditCellBorders reads
 * the focus cell's borders through BordersOfCell and Load, runs the dialog, and on OK passes
 * Values through ApplyBorders to the grid. Load and Values convert between stored pen styles and
 * list indices with TReportControl's mappings. Build must run before Load, Values or SetAllTicks,
 * because they dereference the control pointers it sets.
 */
#include "control/designer/BorderForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "control/designer/DialogKit.h"
#include "engine/grid/ReportControl.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"

using namespace dlgkit;

// Copies the twelve border fields into arrays in the order left, top, right, bottom. Load, Values
// and ApplyBorders all index by this order.
TBorderValues BordersOfCell(const TReportCell& c) {
    TBorderValues b;
    b.Visible = {c.LeftLine, c.TopLine, c.RightLine, c.BottomLine};
    b.Width = {c.LeftLineWidth, c.TopLineWidth, c.RightLineWidth, c.BottomLineWidth};
    b.Style = {c.LeftLineStyle, c.TopLineStyle, c.RightLineStyle, c.BottomLineStyle};
    return b;
}

// Index 0 to 3 of each array goes to the matching left, top, right and bottom parameter.
void ApplyBorders(TReportControl& grid, const TBorderValues& b) {
    grid.SetCellsBorders(b.Visible[0], b.Visible[1], b.Visible[2], b.Visible[3], b.Width[0], b.Width[1], b.Width[2],
                         b.Width[3], b.Style[0], b.Style[1], b.Style[2], b.Style[3]);
}

void TBorderControls::Build(QWidget* parent) {
    GroupBox1 = new QGroupBox(T("边框线"), parent);
    GroupBox1->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(GroupBox1);
    const char* captions[4] = {"左边线", "上边线", "右边线", "下边线"};
    const char* tickNames[4] = {"LeftLine", "TopLine", "RightLine", "BottomLine"};
    const char* widthNames[4] = {"LeftLineWidth", "TopLineWidth", "RightLineWidth", "BottomLineWidth"};
    const char* styleNames[4] = {"LeftLineStyle", "toplinestyle", "rightlinestyle", "bottomlinestyle"};
    // These are pointers to the member pointers, so the loop can store each new widget in its
    // field of the struct.
    QCheckBox** ticks[4] = {&LeftLine, &TopLine, &RightLine, &BottomLine};
    QSpinBox** widths[4] = {&LeftLineWidth, &TopLineWidth, &RightLineWidth, &BottomLineWidth};
    QComboBox** styles[4] = {&LeftLineStyle, &toplinestyle, &rightlinestyle, &bottomlinestyle};
    // Each list starts on its first style, index 0. Load later replaces this with the cell's own
    // style.
    for (int i = 0; i < 4; ++i) {
        *ticks[i] = Check(GroupBox1, tickNames[i], captions[i], true);
        *widths[i] = Spin(GroupBox1, widthNames[i], 1, 5, 1);
        *styles[i] = List(GroupBox1, styleNames[i], {"实线", "虚线", "点线", "点划线", "双点划线"});
        (*styles[i])->setCurrentIndex(0);  // FormCreate
        // Row i holds side i, with the tick in column 0, the width in column 1 and the style list
        // in column 2.
        grid->addWidget(*ticks[i], i, 0);
        grid->addWidget(*widths[i], i, 1);
        grid->addWidget(*styles[i], i, 2);
    }
}

void TBorderControls::Load(const TBorderValues& b) {
    QCheckBox* ticks[4] = {LeftLine, TopLine, RightLine, BottomLine};
    QSpinBox* widths[4] = {LeftLineWidth, TopLineWidth, RightLineWidth, BottomLineWidth};
    QComboBox* styles[4] = {LeftLineStyle, toplinestyle, rightlinestyle, bottomlinestyle};
    for (int i = 0; i < 4; ++i) {
        ticks[i]->setChecked(b.Visible[i]);
        widths[i]->setValue(b.Width[i]);  // the spin edit clamps to 1..5
        // The stored pen style becomes a list position here. Values reverses this with
        // IndexToPenStyle, so both mappings must stay in step.
        styles[i]->setCurrentIndex(TReportControl::PenStyleToIndex(b.Style[i]));
    }
}

TBorderValues TBorderControls::Values() const {
    const QCheckBox* ticks[4] = {LeftLine, TopLine, RightLine, BottomLine};
    const QSpinBox* widths[4] = {LeftLineWidth, TopLineWidth, RightLineWidth, BottomLineWidth};
    const QComboBox* styles[4] = {LeftLineStyle, toplinestyle, rightlinestyle, bottomlinestyle};
    TBorderValues b;
    for (int i = 0; i < 4; ++i) {
        b.Visible[i] = ticks[i]->isChecked();
        b.Width[i] = widths[i]->value();
        b.Style[i] = TReportControl::IndexToPenStyle(styles[i]->currentIndex());
    }
    return b;
}

// Only the visibility ticks change. Widths and styles keep their current values.
void TBorderControls::SetAllTicks(bool ticked) {
    for (QCheckBox* c : {LeftLine, TopLine, RightLine, BottomLine}) c->setChecked(ticked);
}

TBorderForm::TBorderForm(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "TBorderForm", "边框线");
    Borders.Build(this);
    Button1 = Button(this, "Button1", "全部取消");
    Button2 = Button(this, "Button2", "全部选取");
    BitBtn1 = Button(this, "BitBtn1", "确定");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消");
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {Button1, Button2, BitBtn1, BitBtn2}) side->addWidget(b);
    // The stretch goes between the two tick buttons and OK, which pushes OK and Cancel to the
    // bottom of the side column.
    side->insertStretch(2);
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(Borders.GroupBox1, 1);
    outer->addLayout(side);
    connect(Button1, &QPushButton::clicked, this, plat::Handler([this] { Borders.SetAllTicks(false); }));
    connect(Button2, &QPushButton::clicked, this, plat::Handler([this] { Borders.SetAllTicks(true); }));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 359, 165);
}

bool EditCellBorders(TReportControl& grid) {
    // Without a focus cell there are no values to fill the controls with, so no dialog opens.
    if (!grid.FocusCell) return false;
    TBorderForm form(QApplication::activeWindow());
    form.Borders.Load(BordersOfCell(*grid.FocusCell));
    if (plat::CurrentPresenter().ExecDialog(form, "TBorderForm") != QDialog::Accepted) return false;
    // The values are read only after OK. A cancelled dialog leaves the grid untouched.
    ApplyBorders(grid, form.Borders.Values());
    return true;
}
