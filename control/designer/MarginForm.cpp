/*
 * Builds the two-tab report settings dialog and moves values between it and a TReportControl.
 * EditReportSettings takes the single instance from GetMarginForm, hands it the field lists and
 * calls FillFromGrid. It then runs the dialog through the presenter and calls WriteToGrid only on
 * OK. Closing goes through done, which checks CloseProblem before it lets OK through. The start
 * page is kept both as the grid value and as the text it was shown as, so an untouched edit writes
 * back exactly the value it came from.
 */
#include "control/designer/MarginForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "control/designer/DialogKit.h"
#include "control/designer/SelectField.h"
#include "engine/grid/ReportControl.h"
#include "engine/support/Utils.h"
#include "platform/ui/messages.h"
#include "platform/base/errors.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_thread.h"

using namespace dlgkit;

TMarginForm* MarginForm = nullptr;

namespace {
// Cap on the typed page number before the minus one, so typed text never gives a start page above
// 999.
constexpr int kMaxStartPage = 1000;

// The whole number a text begins with (ExtractLeadingInt), 0 for a run too long to convert.
int32_t LeadingInt(const QString& text) {
    // ExtractLeadingInt throws EConvertError when the digit run does not fit; the caller then sees
    // 0, which CloseProblem treats as a missing position.
    try {
        return ExtractLeadingInt(A(text));
    } catch (const EConvertError&) {
        return 0;
    }
}

// The start page a text gives: blanks around a run of decimal digits with an optional plus
// sign, counted up to kMaxStartPage, minus 1. False for any other text.
bool StartPageOf(const QString& text, int32_t& startPage) {
    // Example: " +12 " trims to "+12", the sign is skipped, page becomes 12 and startPage 11. ""
    // and "+" fail the size check, and "-3" or "1a" fail the digit test.
    const QString t = text.trimmed();
    int i = t.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (i >= t.size()) return false;
    int64_t page = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        // Clamping at each step keeps page bounded, so a long digit run cannot overflow: "99999"
        // stays at 1000 and gives 999.
        page = std::min<int64_t>(page * 10 + (c.unicode() - '0'), kMaxStartPage);
    }
    startPage = static_cast<int32_t>(page) - 1;
    return true;
}
}  // namespace

TMarginForm::TMarginForm(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "TMarginForm", "报表属性设置");
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->setDocumentMode(true);

    // ---- 报表属性 ----
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    LineCountEdit = Spin(TabSheet1, "LineCountEdit", 1, 2147483647, 2147483647);
    TableCountEdit = Spin(TabSheet1, "TableCountEdit", 1, 2147483647, 1);
    startpageedit = Edit(TabSheet1, "startpageedit", "1");
    auto* numbers = new QGridLayout;
    numbers->addWidget(Label(TabSheet1, "最大数据行"), 0, 0);
    numbers->addWidget(LineCountEdit, 0, 1);
    numbers->addWidget(Label(TabSheet1, "每页表数"), 1, 0);
    numbers->addWidget(TableCountEdit, 1, 1);
    numbers->addWidget(Label(TabSheet1, "起始页码"), 2, 0);
    numbers->addWidget(startpageedit, 2, 1);
    Checkfixrow = Check(TabSheet1, "Checkfixrow", "固定行数");
    CheckQuick = Check(TabSheet1, "CheckQuick", "立即打印");
    Checkwrap = Check(TabSheet1, "Checkwrap", "允许换行");
    Checkonepaper = Check(TabSheet1, "Checkonepaper", "连续打印");
    NewTableBox = Check(TabSheet1, "NewTableBox", "换页加表头", true);
    Checkusepos = Check(TabSheet1, "Checkusepos", "使用POS打印");
    CheckOneRow = Check(TabSheet1, "CheckOneRow", "一页中只显示表格中的一行数据");
    chbEveryAllTotal = Check(TabSheet1, "chbEveryAllTotal", "每页都显示总计");
    auto* switches = new QGridLayout;
    switches->addWidget(Checkfixrow, 0, 0);
    switches->addWidget(CheckQuick, 0, 1);
    switches->addWidget(Checkwrap, 1, 0);
    switches->addWidget(Checkonepaper, 1, 1);
    switches->addWidget(NewTableBox, 2, 0);
    switches->addWidget(Checkusepos, 2, 1);
    switches->addWidget(CheckOneRow, 3, 0, 1, 2);
    switches->addWidget(chbEveryAllTotal, 4, 0, 1, 2);
    auto* margins = new QGridLayout;
    const char* marginCaptions[4] = {"左边距", "上边距", "右边距", "下边距"};
    const char* marginNames[4] = {"LeftMargin", "TopMargin", "RightMargin", "BottomMargin"};
    QSpinBox** marginEdits[4] = {&LeftMargin, &TopMargin, &RightMargin, &BottomMargin};
    // Each margin gets the same Spin arguments and tooltip, plus a caption and a unit label, two
    // margins to a row. For i = 3 (BottomMargin), row = 1 and col = 3, so its three widgets sit in
    // columns 3, 4 and 5.
    for (int i = 0; i < 4; ++i) {
        *marginEdits[i] = Spin(TabSheet1, marginNames[i], 0, 50, 2);
        (*marginEdits[i])->setToolTip(T("请注意激光打印机的边距最好不要小于5"));
        const int row = i / 2, col = (i % 2) * 3;
        margins->addWidget(Label(TabSheet1, marginCaptions[i]), row, col);
        margins->addWidget(*marginEdits[i], row, col + 1);
        margins->addWidget(Label(TabSheet1, "毫米"), row, col + 2);
    }
    auto* page1 = new QVBoxLayout(TabSheet1);
    page1->addLayout(numbers);
    page1->addLayout(switches);
    page1->addLayout(margins);
    page1->addStretch();

    // ---- 分单打印 ----
    TabS_fenDan = new QWidget;
    TabS_fenDan->setObjectName("TabS_fenDan");
    Checkfendan = Check(TabS_fenDan, "Checkfendan", "分单打印");
    Editfenfield = Edit(TabS_fenDan, "Editfenfield");
    Editfenfield->setReadOnly(true);
    SpeedButton = new QToolButton(TabS_fenDan);
    SpeedButton->setObjectName("SpeedButton");
    SpeedButton->setToolTip(T("选择分单段"));
    SpeedButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    SpeedButton->setEnabled(false);
    RG_FendanMode = new QGroupBox(T("分单打印条件"), TabS_fenDan);
    RG_FendanMode->setObjectName("RG_FendanMode");
    RG_FendanMode->setEnabled(false);
    RG_FendanModeItems = new QButtonGroup(RG_FendanMode);
    auto* modes = new QVBoxLayout(RG_FendanMode);
    int id = 0;
    // Button ids follow the item order from 0. FendanModeIndex and UpdateFendanControls test those
    // ids: 1 is left digits, 2 is right digits, 3 is from-to.
    for (const char* item : {"整个字段", "左边几位", "右边几位", "从第几位到第几位"}) {
        auto* radio = new QRadioButton(T(item), RG_FendanMode);
        radio->setObjectName(QString("RG_FendanMode%1").arg(id));
        RG_FendanModeItems->addButton(radio, id++);
        modes->addWidget(radio);
    }
    Labell = Label(TabS_fenDan, "从左边第几位", "Labell");
    Editl = Edit(TabS_fenDan, "Editl");
    Labelr = Label(TabS_fenDan, "从右边第几位", "Labelr");
    Editr = Edit(TabS_fenDan, "Editr");
    chb_FendanAndOnePager = Check(TabS_fenDan, "chb_FendanAndOnePager", "分单打印＋连续打印");
    chb_FendanAndOnePager->setEnabled(false);
    auto* field = new QHBoxLayout;
    field->addWidget(Label(TabS_fenDan, "分单字段"));
    field->addWidget(Editfenfield, 1);
    field->addWidget(SpeedButton);
    auto* positions = new QGridLayout;
    positions->addWidget(Labell, 0, 0);
    positions->addWidget(Editl, 0, 1);
    positions->addWidget(Labelr, 1, 0);
    positions->addWidget(Editr, 1, 1);
    auto* page2 = new QVBoxLayout(TabS_fenDan);
    page2->addWidget(Checkfendan);
    page2->addLayout(field);
    page2->addWidget(RG_FendanMode);
    page2->addLayout(positions);
    page2->addWidget(chb_FendanAndOnePager);
    page2->addStretch();

    PageControl->addTab(TabSheet1, T("报表属性"));
    PageControl->addTab(TabS_fenDan, T("分单打印"));
    // The split-bill tab is the one shown when the dialog opens.
    PageControl->setCurrentWidget(TabS_fenDan);

    BtnOk = Button(this, "BtnOk", "确定");
    BtnOk->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BtnOk);
    bottom->addWidget(BitBtn2);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(PageControl, 1);
    outer->addLayout(bottom);

    // Fixed rows, continuous printing and split-plus-continuous share one handler, which keeps at
    // most one of the three checked.
    for (QCheckBox* box : {Checkfixrow, Checkonepaper, chb_FendanAndOnePager})
        connect(box, &QCheckBox::clicked, this, plat::Handler([this, box] { CheckExclusive(box); }));
    connect(CheckOneRow, &QCheckBox::clicked, this, plat::Handler([this] { CheckOneRowClick(); }));
    connect(Checkfendan, &QCheckBox::clicked, this, plat::Handler([this] { CheckfendanClick(); }));
    connect(SpeedButton, &QToolButton::clicked, this, plat::Handler([this] { SpeedButtonClick(); }));
    // Clicking any condition item lays out the position edits again and empties them.
    connect(RG_FendanModeItems, &QButtonGroup::idClicked, this, plat::Handler([this] { UpdateFendanControls(); }));
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // No item is checked yet, so this hides both position labels and both edits.
    UpdateFendanControls();
    FixSize(*this, 399, 398);
}

// checkedId gives -1 while no item is checked.
int TMarginForm::FendanModeIndex() const { return RG_FendanModeItems->checkedId(); }

// For -1, or any id without a button, the current item is unchecked instead. Either way the
// position edits are laid out again and emptied.
void TMarginForm::SetFendanModeIndex(int index) {
    if (QAbstractButton* b = RG_FendanModeItems->button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton* on = RG_FendanModeItems->checkedButton()) {
        // No item: an exclusive group lets go of its button only while not exclusive.
        RG_FendanModeItems->setExclusive(false);
        on->setChecked(false);
        RG_FendanModeItems->setExclusive(true);
    }
    UpdateFendanControls();
}

// Item 1 shows only the left edit, 2 only the right, 3 both with from/to captions, and 0 or -1
// neither. Both edits are emptied on every call, so a caller that needs values must set them
// afterwards.
void TMarginForm::UpdateFendanControls() {
    const int item = FendanModeIndex();
    Editl->clear();
    Editr->clear();
    Labell->setVisible(item == 1 || item == 3);
    Editl->setVisible(item == 1 || item == 3);
    Labelr->setVisible(item == 2 || item == 3);
    Editr->setVisible(item == 2 || item == 3);
    if (item == 1) Labell->setText(T("左边第几位"));
    if (item == 2) Labelr->setText(T("右边第几位"));
    if (item == 3) {
        Labell->setText(T("从左边第几位"));
        Labelr->setText(T("到右边第几位"));
    }
}

// Unchecking a box leaves the other two alone. Checking one unchecks the others, e.g. ticking
// continuous printing clears fixed rows.
void TMarginForm::CheckExclusive(QCheckBox* clicked) {
    if (!clicked->isChecked()) return;
    for (QCheckBox* box : {Checkfixrow, Checkonepaper, chb_FendanAndOnePager})
        if (box != clicked) box->setChecked(false);
}

// The row count is set to 1 on every click, whether checking or unchecking; the spin stays locked
// while one row per page is on.
void TMarginForm::CheckOneRowClick() {
    LineCountEdit->setValue(1);
    LineCountEdit->setEnabled(!CheckOneRow->isChecked());
}

// Turning split printing off also unchecks split-plus-continuous and empties the field. The
// condition item and the positions stay as they were.
void TMarginForm::CheckfendanClick() {
    const bool on = Checkfendan->isChecked();
    RG_FendanMode->setEnabled(on);
    SpeedButton->setEnabled(on);
    chb_FendanAndOnePager->setEnabled(on);
    if (!on) {
        chb_FendanAndOnePager->setChecked(false);
        Editfenfield->clear();
    }
}

// Whatever text SelectField leaves replaces the field. If no condition item is checked yet, the
// whole-field item is selected.
void TMarginForm::SpeedButtonClick() {
    AnsiString text;
    SelectField(2, text, MasterFields, DetailFields);
    Editfenfield->setText(Q(text));
    if (FendanModeIndex() < 0) SetFendanModeIndex(0);
}

// Checks run in order and the first failure is returned: the start page, then, only with split
// printing on, the field and the positions the chosen item needs. Example: item 3 with left "2"
// and right empty makes right 0 and returns the from-to message.
AnsiString TMarginForm::CloseProblem() const {
    if (!StartPageValue()) return G("起始页码必须是不小于0的整数");
    if (!Checkfendan->isChecked()) return {};
    // The split field is needed whatever the condition.
    if (IsNullText(A(Editfenfield->text()))) return G("分单字段不能为空");
    const int item = FendanModeIndex();
    const int left = LeadingInt(Editl->text()), right = LeadingInt(Editr->text());
    if (item == 1 && left < 1) return G("左边第几位不能为0!");
    if (item == 2 && right < 1) return G("右边第几位不能为0!");
    if (item == 3 && (left < 1 || right < 1)) return G("从左边第几位和到右边第几位必须都大于0!");
    return {};
}

std::optional<int32_t> TMarginForm::StartPageValue() const {
    const QString text = startpageedit->text();
    // The text the dialog was filled with stands for the value it was filled from.
    if (text == filledStartText_) return filledStartPage_;
    int32_t start = 0;
    if (!StartPageOf(text, start)) return std::nullopt;
    return start;
}

void TMarginForm::done(int result) {
    plat::RunHandler([&] {
        // Any result other than Rejected counts as OK. A problem shows its message and returns
        // before QDialog::done, so the dialog stays open with the user's input.
        if (result != QDialog::Rejected) {
            const AnsiString problem = CloseProblem();
            if (!problem.empty()) {
                ShowMsg(problem, plat::MB_ICONINFORMATION);
                return;
            }
        }
        QDialog::done(result);
    });
}

void TMarginForm::FillFromGrid(const TReportControl& grid) {
    TRect m;
    grid.GetMargins(m);
    LeftMargin->setValue(m.Left);
    TopMargin->setValue(m.Top);
    RightMargin->setValue(m.Right);
    BottomMargin->setValue(m.Bottom);
    NewTableBox->setChecked(grid.RepeatHead);
    LineCountEdit->setValue(grid.RowsPerPage);
    TableCountEdit->setValue(grid.TablesPerPage);
    Checkfixrow->setChecked(grid.FixRow);
    Checkusepos->setChecked(grid.UsePos);
    // Text and value are stored as a pair for StartPageValue. Widening to int64_t keeps StartPage
    // + 1 from overflowing at the int32 maximum.
    filledStartPage_ = grid.StartPage;
    filledStartText_ = QString::number(int64_t{grid.StartPage} + 1);
    startpageedit->setText(filledStartText_);
    CheckQuick->setChecked(grid.QuickPrint);
    Checkwrap->setChecked(grid.Wrap);
    CheckOneRow->setChecked(grid.OneRow == 1);
    // Only the enabled state is set here, not the value 1 that CheckOneRowClick forces, so the
    // stored row count shows as it is.
    LineCountEdit->setEnabled(!CheckOneRow->isChecked());
    Checkonepaper->setChecked(grid.OnePage);
    chbEveryAllTotal->setChecked(grid.EveryAllTotal);
    chb_FendanAndOnePager->setChecked(grid.FendanAndOnePager);
    // The split-bill page is refilled every time, so no template inherits another's.
    Checkfendan->setChecked(grid.FenDan == 1);
    // Enables the split controls the way CheckfendanClick does, but without clearing, since the
    // field and positions are filled right after.
    const bool on = Checkfendan->isChecked();
    RG_FendanMode->setEnabled(on);
    SpeedButton->setEnabled(on);
    chb_FendanAndOnePager->setEnabled(on);
    Editfenfield->setText(Q(grid.FenField));
    // FenMode counts from 1 and items from 0: FenMode 2 selects item 1 (left digits), and FenMode
    // 0 leaves no item. This must come before the position texts, because it empties both edits.
    SetFendanModeIndex(grid.FenMode - 1);
    Editl->setText(QString::number(grid.FenBegin));
    Editr->setText(QString::number(grid.FenEnd));
}

void TMarginForm::WriteToGrid(TReportControl& grid) const {
    grid.SetMargins(LeftMargin->value(), TopMargin->value(), RightMargin->value(), BottomMargin->value());
    grid.RepeatHead = NewTableBox->isChecked();
    // Spin values are capped here: a row count of 2147483647 writes 1000, and any table count
    // above 50 writes 50.
    grid.RowsPerPage = MinInt(LineCountEdit->value(), 1000);
    grid.TablesPerPage = MinInt(TableCountEdit->value(), 50);
    grid.FixRow = Checkfixrow->isChecked();
    grid.UsePos = Checkusepos->isChecked();
    // Unreadable start-page text leaves the grid's value; on OK, done has already refused such
    // text.
    if (const std::optional<int32_t> start = StartPageValue()) grid.StartPage = *start;
    grid.QuickPrint = CheckQuick->isChecked();
    grid.Wrap = Checkwrap->isChecked();
    grid.OneRow = CheckOneRow->isChecked() ? 1 : 0;
    grid.OnePage = Checkonepaper->isChecked();
    grid.EveryAllTotal = chbEveryAllTotal->isChecked();
    grid.FendanAndOnePager = chb_FendanAndOnePager->isChecked();
    grid.FenDan = Checkfendan->isChecked() ? 1 : 0;
    grid.FenField = A(Editfenfield->text());
    // No item (-1) writes FenMode 0, the reverse of FillFromGrid's mapping.
    grid.FenMode = FendanModeIndex() + 1;
    // Positions are read even while their edits are hidden.
    grid.FenBegin = LeadingInt(Editl->text());
    grid.FenEnd = LeadingInt(Editr->text());
}

TMarginForm* GetMarginForm() {
    plat::AssertUiThread("MarginForm");
    // Created without a parent on first call and kept afterwards; the assertion ties creation and
    // use to the user-interface thread.
    if (!MarginForm) MarginForm = new TMarginForm(nullptr);
    return MarginForm;
}

bool EditReportSettings(TReportControl& grid, const std::vector<AnsiString>& MasterFields,
                        const std::vector<AnsiString>& DetailFields) {
    TMarginForm* form = GetMarginForm();
    // The field lists are set before the dialog runs so SpeedButtonClick offers this call's
    // fields. A cancel returns false with the grid untouched.
    form->MasterFields = MasterFields;
    form->DetailFields = DetailFields;
    form->FillFromGrid(grid);
    if (plat::CurrentPresenter().ExecDialog(*form, "TMarginForm") != QDialog::Accepted) return false;
    form->WriteToGrid(grid);
    return true;
}
