/*
 * Builds the cell properties dialog and moves one focus cell's settings in and out of it.
 * EditCellProperties creates the dialog per call, loads it from the cell and runs it through the
 * presenter. On OK it writes some values straight into the cell and sends borders, diagonals,
 * colours and alignment through grid calls. OK passes through BitBtn1Click, which refuses an
 * expression that does not parse but only warns about a missing picture. The expression edit's
 * keys are filtered by eventFilter, and picture files follow the module-folder rules of Pictures.
 */
#include "control/designer/PropertyForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "control/designer/ColorForm.h"
#include "control/designer/DialogKit.h"
#include "control/designer/Pictures.h"
#include "engine/expressions/vxExpressions.h"
#include "engine/grid/ReportControl.h"
#include "engine/support/Utils.h"
#include "platform/ui/messages.h"
#include "platform/base/files.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"

using namespace dlgkit;

namespace {
// One bit per diagonal box, in the same order as the box arrays of DiagonalBits and
// SetDiagonalBits; the three must stay in step.
const uint32_t kDiagonalBits[6] = {1, 2, 4, 256, 512, 1024};
}

TPropertyForm::TPropertyForm(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "TPropertyForm", "单元格属性设置");
    // Borders must build its group box before the layout below places Borders.GroupBox1.
    Borders.Build(this);

    GroupBox2 = new QGroupBox(T("斜线"), this);
    GroupBox2->setObjectName("GroupBox2");
    auto* diagonals = new QGridLayout(GroupBox2);
    QCheckBox** boxes[6] = {&LeftDiagonal1, &LeftDiagonal2, &LeftDiagonal3, &RightDiagonal1, &RightDiagonal2, &RightDiagonal3};
    const char* names[6] = {"LeftDiagonal1", "LeftDiagonal2", "LeftDiagonal3", "RightDiagonal1", "RightDiagonal2", "RightDiagonal3"};
    const char* captions[6] = {"左斜线1", "左斜线2", "左斜线3", "右斜线1", "右斜线2", "右斜线3"};
    for (int i = 0; i < 6; ++i) {
        *boxes[i] = Check(GroupBox2, names[i], captions[i]);
        // Left diagonals fill column 0 top to bottom, right diagonals column 1.
        diagonals->addWidget(*boxes[i], i % 3, i / 3);
    }

    PanelColor = new TColorPanel("PanelColor", this);
    BitBtn4 = Button(this, "BitBtn4", "文字颜色");
    BitBtn5 = Button(this, "BitBtn5", "背景色");

    bmppath = Edit(this, "bmppath");
    Button1 = Button(this, "Button1", "...");
    Button1->setFixedWidth(30);
    Edit_moneyFlag = Edit(this, "Edit_moneyFlag", T("￥"));
    Edt_Express = Edit(this, "Edt_Express");
    Edt_Express->setToolTip(T("主要是单元格的计算公式问题\r比如 将单元格的内容 ×32/56"));
    // Makes this dialog the edit's filter so eventFilter can drop keys.
    Edt_Express->installEventFilter(this);

    Rgb_Big = new QGroupBox(T("转化大写方式"), this);
    Rgb_Big->setObjectName("Rgb_Big");
    Rgb_Big->setToolTip(T("数量格式转化成大写后不包含元角分的信息"));
    Rgb_BigItems = new QButtonGroup(Rgb_Big);
    auto* bigRow = new QHBoxLayout(Rgb_Big);
    int id = 0;
    for (const char* item : {"不要转化", "金额格式", "数量格式"}) {
        auto* radio = new QRadioButton(T(item), Rgb_Big);
        radio->setObjectName(QString("Rgb_Big%1").arg(id));
        Rgb_BigItems->addButton(radio, id++);
        bigRow->addWidget(radio);
    }
    // The no-conversion item starts checked, so RgbBigIndex is 0 unless a caller picks another.
    SetRgbBigIndex(0);

    GroupBox3 = new QGroupBox(T("格式化属性"), this);
    GroupBox3->setObjectName("GroupBox3");
    spe_CharacterExtra = Spin(GroupBox3, "spe_CharacterExtra", -100, 100, 1);
    spe_CharacterExtra->setToolTip(T("控制字符之间的距离,缺省值为0"));
    decimal = Spin(GroupBox3, "decimal", -1, 8, 1);
    HorzAlign = List(GroupBox3, "HorzAlign", {"左对齐", "横向居中", "右对齐"});
    VertAlign = List(GroupBox3, "VertAlign", {"上对齐", "纵向居中", "下对齐"});
    accounttotal = Check(GroupBox3, "accounttotal", "将单元格数据以会计方式进行显示");
    accounttotal->setToolTip(T("比如：12356.56则显示成12,356.56"));
    Chb_CellWrap = Check(GroupBox3, "Chb_CellWrap", "允许折行", true);
    auto* format = new QGridLayout(GroupBox3);
    format->addWidget(Label(GroupBox3, "字符间距"), 0, 0);
    format->addWidget(spe_CharacterExtra, 0, 1);
    format->addWidget(Label(GroupBox3, "保留小数位"), 0, 2);
    format->addWidget(decimal, 0, 3);
    format->addWidget(Label(GroupBox3, "水平对齐"), 1, 0);
    format->addWidget(HorzAlign, 1, 1);
    format->addWidget(Label(GroupBox3, "垂直对齐"), 1, 2);
    format->addWidget(VertAlign, 1, 3);
    format->addWidget(accounttotal, 2, 0, 1, 4);
    format->addWidget(Chb_CellWrap, 3, 0, 1, 4);

    BitBtn1 = Button(this, "BitBtn1", "确定");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消");

    auto* colours = new QHBoxLayout;
    colours->addWidget(PanelColor, 1);
    auto* colourButtons = new QVBoxLayout;
    colourButtons->addWidget(BitBtn4);
    colourButtons->addWidget(BitBtn5);
    colourButtons->addStretch();
    colours->addLayout(colourButtons);
    auto* left = new QVBoxLayout;
    left->addWidget(Borders.GroupBox1);
    left->addWidget(GroupBox2);
    left->addLayout(colours);

    auto* picture = new QHBoxLayout;
    picture->addWidget(bmppath, 1);
    picture->addWidget(Button1);
    auto* fields = new QFormLayout;
    fields->addRow(Label(this, "图片名称"), picture);
    fields->addRow(Label(this, "添加符号"), Edit_moneyFlag);
    fields->addRow(Label(this, "表达式"), Edt_Express);
    auto* right = new QVBoxLayout;
    right->addLayout(fields);
    right->addWidget(Rgb_Big);
    right->addWidget(GroupBox3);
    right->addStretch();

    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(body);
    outer->addLayout(buttons);

    connect(BitBtn4, &QPushButton::clicked, PanelColor, plat::Handler([this] { PanelColor->PickFontColor(); }));
    connect(BitBtn5, &QPushButton::clicked, PanelColor, plat::Handler([this] { PanelColor->PickColor(); }));
    connect(Button1, &QPushButton::clicked, this, plat::Handler([this] { Button1Click(); }));
    connect(accounttotal, &QCheckBox::clicked, this, plat::Handler([this] { accounttotalClick(); }));
    connect(BitBtn1, &QPushButton::clicked, this, plat::Handler([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 528, 451);
}

int TPropertyForm::RgbBigIndex() const { return Rgb_BigItems->checkedId(); }

void TPropertyForm::SetRgbBigIndex(int index) {
    // An id without a button changes nothing, leaving the previous item checked.
    if (QAbstractButton* b = Rgb_BigItems->button(index)) b->setChecked(true);
}

uint32_t TPropertyForm::DiagonalBits() const {
    const QCheckBox* boxes[6] = {LeftDiagonal1, LeftDiagonal2, LeftDiagonal3, RightDiagonal1, RightDiagonal2, RightDiagonal3};
    uint32_t bits = 0;
    // Example: LeftDiagonal1 and RightDiagonal1 checked give 1 | 256 = 257.
    for (int i = 0; i < 6; ++i)
        if (boxes[i]->isChecked()) bits |= kDiagonalBits[i];
    return bits;
}

void TPropertyForm::SetDiagonalBits(uint32_t bits) {
    QCheckBox* boxes[6] = {LeftDiagonal1, LeftDiagonal2, LeftDiagonal3, RightDiagonal1, RightDiagonal2, RightDiagonal3};
    for (int i = 0; i < 6; ++i) boxes[i]->setChecked((bits & kDiagonalBits[i]) != 0);
}

// Only printable typed characters are filtered: digits and ( ) * + - . / ^ pass, and anything else
// is swallowed by returning true. Keys whose text is empty or starts below a space, such as
// Backspace or the arrows, reach the edit unchanged.
bool TPropertyForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edt_Express && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty() && text.at(0) >= QChar(' ')) {
            const QChar c = text.at(0);
            const bool passes = (c >= '0' && c <= '9') || QString("()*+-./^").contains(c);
            if (!passes) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPropertyForm::accounttotalClick() {
    // Accounting display forces the decimal spin to -1; unchecking it leaves the spin there.
    if (accounttotal->isChecked()) decimal->setValue(-1);
}

void TPropertyForm::Button1Click() {
    // Opens a Qt file dialog in the module folder limited to .bmp files. The picture edit gets the
    // bare name only when TakePictureIntoModule succeeds; a cancel or a failure leaves it
    // unchanged.
    QFileDialog dialog(this);
    dialog.setObjectName("PictureDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QString::fromStdString(plat::NativeName(GetModulePath())));
    dialog.setNameFilter("Bitmaps (*.bmp)");
    if (plat::CurrentPresenter().ExecDialog(dialog, "PictureDialog") != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    AnsiString name;
    if (TakePictureIntoModule(chosen.first().toStdString(), name)) bmppath->setText(Q(name));
}

AnsiString TPropertyForm::ExpressionError() const {
    const AnsiString tail = A(Edt_Express->text());
    // An empty expression is no error.
    if (tail.empty()) return {};
    try {
        // The run appends the tail to the cell's number.
        if (!CreateExpression("1" + tail)) return G("表达式不完整");
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// A bad expression keeps the dialog open and puts focus back in the edit. An unknown picture only
// warns and the dialog still accepts; EditCellProperties then keeps the cell's old picture.
void TPropertyForm::BitBtn1Click() {
    const AnsiString error = ExpressionError();
    if (!error.empty()) {
        ShowInfo(error);
        Edt_Express->setFocus();
        return;
    }
    const AnsiString picture = A(bmppath->text());
    if (!picture.empty() && !PictureInModule(picture))
        ShowInfo(G("找不到文件\"") + GetModulePath() + "/" + picture + G("，文件必\r须存放在与当前打印程序相同的目录下"));
    accept();
}

bool EditCellProperties(TReportControl& grid) {
    TReportCell* cell = grid.FocusCell;
    // Without a focus cell nothing is shown and false is returned.
    if (!cell) return false;
    // Diagonals are read from the grid, not from the cell's fields.
    const uint32_t diagonals = grid.GetFocusCellDiagonal();
    TPropertyForm form(QApplication::activeWindow());
    form.Borders.Load(BordersOfCell(*cell));
    form.Edt_Express->setText(Q(cell->CellExpression));
    form.accounttotal->setChecked(cell->AccountingStyle);
    form.bmppath->setText(Q(cell->PicturePath));
    form.Edit_moneyFlag->setText(Q(cell->SymbolPrefix));
    form.spe_CharacterExtra->setValue(cell->CharSpacing);
    form.Chb_CellWrap->setChecked(cell->CellWrap);
    form.SetDiagonalBits(diagonals);
    form.PanelColor->SetFontColor(cell->TextColor);
    form.PanelColor->SetColor(cell->BackColor);
    form.HorzAlign->setCurrentIndex(cell->HorzAlign);
    form.VertAlign->setCurrentIndex(cell->VertAlign);
    const int32_t oldFormat = cell->NumberFormat;
    // Formats -3 and -2 select the quantity and money items with decimal -1. Any other value goes
    // into the decimal spin, e.g. 2 shows two places.
    switch (oldFormat) {
        case -3: form.SetRgbBigIndex(2); form.decimal->setValue(-1); break;
        case -2: form.SetRgbBigIndex(1); form.decimal->setValue(-1); break;
        default: form.SetRgbBigIndex(0); form.decimal->setValue(oldFormat); break;  // clamped to -1..8
    }
    if (plat::CurrentPresenter().ExecDialog(form, "TPropertyForm") != QDialog::Accepted) return false;

    ApplyBorders(grid, form.Borders.Values());
    // Reverse mapping: a conversion item overrides the spin, and otherwise the spin value is used.
    // Example: an old -4 with the spin left at -1 stays -4, while setting the spin to 2 gives 2.
    int32_t format = form.decimal->value();
    if (form.RgbBigIndex() == 1) format = -2;
    else if (form.RgbBigIndex() == 2) format = -3;
    else if (oldFormat == -4 && format == -1) format = -4;  // the long date has no control of its own
    // The focus cell alone (the grid's SetFocusCellFormat writes the first selected cell).
    cell->NumberFormat = format;
    cell->AccountingStyle = form.accounttotal->isChecked();
    const AnsiString picture = A(form.bmppath->text());
    // The picture is stored only when empty or found in the module folder; otherwise the cell
    // keeps its old path.
    if (picture.empty() || PictureInModule(picture)) cell->PicturePath = picture;
    cell->SymbolPrefix = TrimText(A(form.Edit_moneyFlag->text()));
    cell->CellWrap = form.Chb_CellWrap->isChecked();
    cell->CharSpacing = form.spe_CharacterExtra->value();
    // Diagonals, colours and alignment go through grid calls, unlike the fields above, which are
    // written into the focus cell directly.
    grid.SetCellsDiagonal(form.DiagonalBits());
    grid.SetCellsColor(form.PanelColor->FontColor(), form.PanelColor->Color());
    // An alignment outside the lists (3: none) shows no item and stays as it was.
    auto align = [](const QComboBox* list, int32_t old) { return list->currentIndex() < 0 ? old : list->currentIndex(); };
    grid.SetCellsAlign(align(form.HorzAlign, cell->HorzAlign), align(form.VertAlign, cell->VertAlign));
    // The expression is stored as typed; BitBtn1Click has already checked that it parses.
    cell->CellExpression = A(form.Edt_Express->text());
    return true;
}
