/*
 * A dialog for editing a list of named expression fields, each with a type. EditDefineFields
 * copies the caller's entries into the form's Work vector. Every edit changes Work and the list
 * widget together, so a row number means the same entry in both. Each add or modify passes
 * InputProblem first. That check parses the expression the way the run reads it, over the detail
 * fields and the other entries. On OK the caller's list is replaced with copies of Work, and the
 * optional Save callback runs.
 */
#include "control/designer/DefineFields.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/designer/DialogKit.h"
#include "engine/expressions/vxExpressions.h"
#include "engine/run/ReportRun.h"
#include "platform/ui/messages.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"

using namespace dlgkit;

namespace {
// The longest field name allowed, counted in GBK bytes, for the name box.
constexpr int kNameBytes = 31;

// Matches ASCII letters without regard to case, so "Total" and "TOTAL" count as the same name.
bool ContainsName(const std::vector<AnsiString>& names, const AnsiString& name) {
    for (const AnsiString& n : names)
        if (plat::SameTextAscii(n, name)) return true;
    return false;
}

// A stand-in value of the type the run reads a field in for an expression field of Type.
TvxExpressionPtr Placeholder(int32_t type) {
    // The codes follow DefineTypeCode: 3 gives an integer literal, 5 a boolean, 6 a float, and 1
    // or any other code an empty string. The parser therefore sees a value of the field's chosen
    // type.
    switch (type) {
        case 3: return std::make_unique<TvxIntegerLiteral>(0);
        case 5: return std::make_unique<TvxBooleanLiteral>(false);
        case 6: return std::make_unique<TvxFloatLiteral>(0.0);
        default: return std::make_unique<TvxStringLiteral>(AnsiString());
    }
}
}  // namespace

// Maps the cmb_FieldType row to the stored code: row 0 gives 1, 1 gives 3, 2 gives 6, 3 gives 5.
// No selection (-1) also gives 1, so InputProblem checks the index on its own.
int32_t DefineTypeCode(int index) {
    switch (index) {
        case 1: return 3;
        case 2: return 6;
        case 3: return 5;
        default: return 1;
    }
}

Tfrm_define::Tfrm_define(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "Tfrm_define", "自定义字段定义");

    FieldGroup = new QGroupBox(T("字段属性"), this);
    FieldGroup->setObjectName("FieldGroup");
    edt_fieldname = Edit(FieldGroup, "edt_fieldname");
    LimitGbkBytes(edt_fieldname, kNameBytes);
    cmb_FieldType = List(FieldGroup, "cmb_FieldType",
                         {"字符数据 (Char)", "整型数据 (Int)", "浮点数据 (Double)", "逻辑数据 (Bool)"});
    // The form opens with no type chosen, which InputProblem rejects until the user picks one.
    cmb_FieldType->setCurrentIndex(-1);
    btn_add = Button(FieldGroup, "btn_add", "添加(&A)");
    btn_modify = Button(FieldGroup, "btn_modify", "修改(&M)");
    auto* fieldGrid = new QGridLayout(FieldGroup);
    fieldGrid->addWidget(Label(FieldGroup, "字段名称:"), 0, 0);
    fieldGrid->addWidget(edt_fieldname, 0, 1);
    fieldGrid->addWidget(Label(FieldGroup, "字段类型:"), 1, 0);
    fieldGrid->addWidget(cmb_FieldType, 1, 1);
    auto* fieldButtons = new QHBoxLayout;
    fieldButtons->addStretch();
    fieldButtons->addWidget(btn_add);
    fieldButtons->addWidget(btn_modify);
    fieldGrid->addLayout(fieldButtons, 2, 0, 1, 2);

    auto* GroupBox1 = new QGroupBox(T("字段表达式"), this);
    GroupBox1->setObjectName("GroupBox1");
    Mm_express = new QPlainTextEdit(GroupBox1);
    Mm_express->setObjectName("Mm_express");
    (new QVBoxLayout(GroupBox1))->addWidget(Mm_express);

    auto* GroupBox2 = new QGroupBox(T("插入内容"), this);
    GroupBox2->setObjectName("GroupBox2");
    auto* operators = new QGridLayout(GroupBox2);
    int n = 0;
    // Fifteen operators fill a five-column grid at row n/5, column n%5. For example "<>" (n=7)
    // lands at row 1, column 2. Rows 0 to 2 are filled, which leaves row 3 for Button16.
    for (const char* op : {"+", "-", "*", "/", "=", "<", ">", "<>", "<=", ">=", "(", ")", "Not", "Or", "And"}) {
        auto* b = Button(GroupBox2, QString("Op%1").arg(n).toLatin1().constData(), op);
        b->setFixedWidth(40);
        operators->addWidget(b, n / 5, n % 5);
        // Each handler captures its own button, so it inserts that button's caption.
        connect(b, &QPushButton::clicked, this, plat::Handler([this, b] { InsertOperator(b->text()); }));
        ++n;
    }
    // Present in the form, without any action.
    for (const char* caption : {"数据字段", "系统字段", "函数", "验证表达式"}) Button(GroupBox2, "", caption)->hide();
    Button16 = Button(GroupBox2, "Button16", "清除所有");
    operators->addWidget(Button16, 3, 0, 1, 5);

    auto* GroupBox3 = new QGroupBox(T("自定义字段列表"), this);
    GroupBox3->setObjectName("GroupBox3");
    lsb_FieldlLst = new QListWidget(GroupBox3);
    lsb_FieldlLst->setObjectName("lsb_FieldlLst");
    lsb_FieldlLst->setSelectionMode(QAbstractItemView::SingleSelection);
    btn_del = Button(GroupBox3, "btn_del", "删除(&D)");
    Button18 = Button(GroupBox3, "Button18", "全部删除(&L)");
    auto* listBox = new QVBoxLayout(GroupBox3);
    listBox->addWidget(lsb_FieldlLst, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(btn_del);
    listButtons->addWidget(Button18);
    listBox->addLayout(listButtons);

    OkBtn = Button(this, "OkBtn", "确定(&OK)");
    OkBtn->setDefault(true);
    CancelBtn = Button(this, "CancelBtn", "取消(&C)");
    HelpBtn = Button(this, "HelpBtn", "帮助(&H)");

    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(FieldGroup);
    leftColumn->addWidget(GroupBox2);
    auto* middle = new QVBoxLayout;
    middle->addWidget(GroupBox1);
    auto* body = new QHBoxLayout;
    body->addLayout(leftColumn);
    body->addLayout(middle, 1);
    body->addWidget(GroupBox3);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton* b : {OkBtn, CancelBtn, HelpBtn}) bottom->addWidget(b);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addLayout(bottom);

    // Clicking the row that is already current does not change the row, so only this signal
    // reloads the boxes after they were edited.
    connect(lsb_FieldlLst, &QListWidget::itemClicked, this, plat::Handler([this] { lsb_FieldlLstClick(); }));
    // The boxes follow the current line however it changes: keys, deletion, a new line.
    connect(lsb_FieldlLst, &QListWidget::currentRowChanged, this, plat::Handler([this] { lsb_FieldlLstClick(); }));
    connect(btn_add, &QPushButton::clicked, this, plat::Handler([this] { btn_addClick(); }));
    connect(btn_modify, &QPushButton::clicked, this, plat::Handler([this] { btn_modifyClick(); }));
    connect(btn_del, &QPushButton::clicked, this, plat::Handler([this] { btn_delClick(); }));
    connect(Button18, &QPushButton::clicked, this, plat::Handler([this] { Button18Click(); }));
    // Clears only the expression box; the name, the type and the list are kept.
    connect(Button16, &QPushButton::clicked, Mm_express, &QPlainTextEdit::clear);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 629, 368);
}

void Tfrm_define::LoadEntries(const std::vector<TExpressInfo>& entries) {
    // Work and the list are rebuilt together so that row i shows Work[i].
    Work = entries;
    lsb_FieldlLst->clear();
    for (const TExpressInfo& e : Work) lsb_FieldlLst->addItem(Q(e.FieldName));
}

void Tfrm_define::lsb_FieldlLstClick() {
    const int row = lsb_FieldlLst->currentRow();
    // Reset first: a row outside Work leaves no line marked as shown, and btn_modifyClick then
    // refuses.
    shownRow_ = -1;
    if (row < 0 || row >= static_cast<int>(Work.size())) return;
    shownRow_ = row;
    const TExpressInfo& e = Work[static_cast<size_t>(row)];
    edt_fieldname->setText(Q(e.FieldName));
    Mm_express->setPlainText(Q(e.Expression));
    // The inverse of DefineTypeCode. A DataType not among the four leaves the combo on its
    // previous choice.
    const int32_t codes[4] = {1, 3, 6, 5};
    for (int i = 0; i < 4; ++i)
        if (codes[i] == e.DataType) cmb_FieldType->setCurrentIndex(i);
}

int32_t Tfrm_define::ChosenType() const { return DefineTypeCode(cmb_FieldType->currentIndex()); }

// Returns an empty string when the boxes may be stored, otherwise the message to show. except is
// the Work index left out of the duplicate check: -1 for add, the edited row for modify, so an
// entry may keep its own name.
AnsiString Tfrm_define::InputProblem(int except) const {
    // The name is trimmed, but the expression is kept as typed; only the trimmed copy is tested
    // for emptiness.
    const AnsiString name = TrimText(A(edt_fieldname->text()));
    const AnsiString expression = A(Mm_express->toPlainText());
    if (name.empty()) return G("字段名称不能为空！请输入");
    if (TrimText(expression).empty()) return G("表达式内容不能为空！请输入");
    if (cmb_FieldType->currentIndex() < 0) return G("请选择字段类型");
    std::vector<AnsiString> others;
    for (size_t i = 0; i < Work.size(); ++i)
        if (static_cast<int>(i) != except) others.push_back(Work[i].FieldName);
    if (ContainsName(others, name) || ContainsName(DetailFields, name)) return G("相同名称的字段名已存在！");
    // The expression is read as the run reads it: over the detail fields and the other
    // expression fields, each in the type of this field.
    const int32_t type = ChosenType();
    try {
        TvxExpressionPtr tree = CreateExpression(expression, [&](const AnsiString& id, TvxParameterListPtr params) {
            // Names outside both lists get a null result. A known name with parameters throws. A
            // known name becomes a literal of this field's type. Example: for an Int field "A +
            // B", where B is another entry, B is read as integer 0.
            if (!ContainsName(DetailFields, id) && !ContainsName(others, id)) return TvxExpressionPtr();
            if (params) throw EExpression("Identifier " + id + " does not require parameters");
            return Placeholder(type);
        });
        // A parse that yields no tree counts as an empty expression.
        if (!tree) return G("表达式内容不能为空！请输入");
    } catch (const Exception& e) {
        // Parse failures, including the parameter error thrown above, reach the user as their
        // message.
        return e.Message();
    }
    return {};
}

void Tfrm_define::btn_addClick() {
    const AnsiString problem = InputProblem(-1);
    if (!problem.empty()) {
        ShowInfo(problem);
        return;
    }
    TExpressInfo e;
    e.FieldName = TrimText(A(edt_fieldname->text()));
    e.Expression = A(Mm_express->toPlainText());
    e.DataType = ChosenType();
    Work.push_back(e);
    lsb_FieldlLst->addItem(Q(e.FieldName));
    // Making the new row current fires currentRowChanged, which reloads the boxes and sets
    // shownRow_, so Modify works on it at once.
    lsb_FieldlLst->setCurrentRow(lsb_FieldlLst->count() - 1);
}

void Tfrm_define::btn_modifyClick() {
    // Only the line whose values the boxes show takes them.
    const int row = lsb_FieldlLst->currentRow();
    if (row < 0 || row >= static_cast<int>(Work.size()) || row != shownRow_) {
        ShowInfo(G("修改失败!") + G("请先选择一个自定义字段"));
        return;
    }
    const AnsiString problem = InputProblem(row);
    if (!problem.empty()) {
        ShowInfo(problem);
        return;
    }
    TExpressInfo& e = Work[static_cast<size_t>(row)];
    e.FieldName = TrimText(A(edt_fieldname->text()));
    e.Expression = A(Mm_express->toPlainText());
    e.DataType = ChosenType();
    // Work and the list keep the entry at the same index; only the row's text needs updating.
    lsb_FieldlLst->item(row)->setText(Q(e.FieldName));
}

void Tfrm_define::btn_delClick() {
    const int row = lsb_FieldlLst->currentRow();
    if (row < 0 || row >= static_cast<int>(Work.size())) {
        ShowInfo(G("删除自定义列表出错"));
        return;
    }
    if (!AskConfirm(G("该操作将删除这个自定义字段，你确定吗？"))) return;
    // Work is shortened before takeItem, so a currentRowChanged fired by the removal reads Work
    // with the list's new indices.
    Work.erase(Work.begin() + row);
    shownRow_ = -1;
    // takeItem hands the item to the caller, hence the delete.
    delete lsb_FieldlLst->takeItem(row);
    // The line that is current now, whether or not the list told of the change.
    lsb_FieldlLstClick();
}

void Tfrm_define::Button18Click() {
    if (!AskConfirm(G("该操作将删除所有的自定义字段，你确定吗？"))) return;
    Work.clear();
    lsb_FieldlLst->clear();
    // The list is now empty, so no row can be taken as shown.
    shownRow_ = -1;
}

void Tfrm_define::InsertOperator(const QString& caption) {
    QTextCursor cursor = Mm_express->textCursor();
    // Spaces around the operator keep it apart from the names beside it: typing after "A" gives "A
    // + ".
    cursor.insertText(" " + caption + " ");
    Mm_express->setTextCursor(cursor);
}

// Cancel returns false and leaves List untouched. On OK, List holds fresh copies of Work. Save
// runs only then, and the success message appears only when Save returns true. The result is true
// whether or not Save is given or succeeds.
bool EditDefineFields(std::vector<std::unique_ptr<TExpressInfo>>& List, const std::vector<AnsiString>& DetailFields,
                      const std::function<bool()>& Save) {
    Tfrm_define form(QApplication::activeWindow());
    std::vector<TExpressInfo> entries;
    std::vector<AnsiString> own;
    for (const auto& e : List) {
        entries.push_back(*e);
        own.push_back(e->FieldName);
    }
    // The template's own expression fields may stand in the data the run wrote; they are
    // the entries themselves, not other fields.
    for (const AnsiString& name : DetailFields)
        if (!ContainsName(own, name)) form.DetailFields.push_back(name);
    form.LoadEntries(entries);
    if (plat::CurrentPresenter().ExecDialog(form, "Tfrm_define") != QDialog::Accepted) return false;
    List.clear();
    for (const TExpressInfo& e : form.Work) List.push_back(std::make_unique<TExpressInfo>(e));
    if (Save && Save())
        ShowInfo(G("添加字段成功！你需要退出报表设计器，再次运行打印任务，新增的字段才会生效！"));
    return true;
}

// The run's fields from GetFieldList(true), in list order, without the calculated ones.
std::vector<AnsiString> DetailDataFields(const TReportRun& Run) {
    std::vector<AnsiString> names;
    for (TField* f : Run.GetFieldList(true))
        if (!f->Calculated()) names.push_back(f->FieldName());
    return names;
}
