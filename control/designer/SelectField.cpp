/*
 * Lets the user pick a field and returns a reference string for a cell. The source radios choose
 * which name list is shown: master, detail or system. For detail fields the kind radios choose a
 * prefix. The capital kinds also show a list of ten box positions whose row adds a digit suffix.
 * BuildText joins the prefix, the selected name and any suffix. The SelectField wrappers clear
 * Text, fill the lists, run the dialog through the presenter and copy Text only on OK.
 */
#include "control/designer/SelectField.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "control/designer/DialogKit.h"
#include "engine/run/ReportRun.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"

using namespace dlgkit;

namespace {
// Creates a named radio button with a translated caption and adds it to the layout.
QRadioButton* Radio(QWidget* parent, QLayout* layout, const char* name, const char* caption) {
    auto* r = new QRadioButton(T(caption), parent);
    r->setObjectName(name);
    layout->addWidget(r);
    return r;
}
}  // namespace

Tselectfield::Tselectfield(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "Tselectfield", "请选择字段");
    groupBox_content = new QGroupBox(T("请选择"), this);
    groupBox_content->setObjectName("groupBox_content");
    auto* groups = new QHBoxLayout(groupBox_content);
    RadioButton1 = Radio(groupBox_content, groups, "RadioButton1", "表头表尾字段");
    RadioButton2 = Radio(groupBox_content, groups, "RadioButton2", "表体字段");
    RadioButton3 = Radio(groupBox_content, groups, "RadioButton3", "系统信息");
    // Detail fields are checked first, matching the list that Fill shows.
    RadioButton2->setChecked(true);

    GropBox_valueFlag = new QGroupBox(T("请选择字段值方式"), this);
    GropBox_valueFlag->setObjectName("GropBox_valueFlag");
    auto* kinds = new QVBoxLayout(GropBox_valueFlag);
    Radiodetail = Radio(GropBox_valueFlag, kinds, "Radiodetail", "表体数据(#)");
    Radioper = Radio(GropBox_valueFlag, kinds, "Radioper", "页小计(!)");
    RadioperUpper = Radio(GropBox_valueFlag, kinds, "RadioperUpper", "页小计大写(!!)");
    Radiototal = Radio(GropBox_valueFlag, kinds, "Radiototal", "总计(^)");
    Radioda = Radio(GropBox_valueFlag, kinds, "Radioda", "总计大写(~)");
    Radioto = Radio(GropBox_valueFlag, kinds, "Radioto", "到当前页合计小写(*)");
    Radiofen = Radio(GropBox_valueFlag, kinds, "Radiofen", "到当前页合计大写(**)");
    kinds->addStretch();
    Radiodetail->setChecked(true);

    systemList = new QListWidget(this);
    systemList->setObjectName("systemList");
    ListBox_money = new QListWidget(this);
    ListBox_money->setObjectName("ListBox_money");
    // The row number of a box becomes the digit suffix. An entry with empty text adds no suffix.
    for (const char* box : {"分", "角", "元", "拾", "佰", "仟", "万", "十万", "百万", ""}) ListBox_money->addItem(T(box));
    ListBox_money->setFixedWidth(60);
    // Shown only for the capital kinds.
    ListBox_money->hide();

    BtOK = Button(this, "BtOK", "确定(&O)");
    BtOK->setDefault(true);
    BtCacel = Button(this, "BtCacel", "取消(&C)");

    auto* lists = new QHBoxLayout;
    lists->addWidget(GropBox_valueFlag);
    lists->addWidget(systemList, 1);
    lists->addWidget(ListBox_money);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtOK);
    buttons->addWidget(BtCacel);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(groupBox_content);
    outer->addLayout(lists, 1);
    outer->addLayout(buttons);

    // All three source buttons share one handler, which checks which button is now checked.
    for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3})
        connect(r, &QRadioButton::clicked, this, plat::Handler([this] { RadioButton1Click(); }));
    // Plain kinds hide the box list. The capital kinds on the next line show it.
    for (QRadioButton* r : {Radiodetail, Radioper, Radiototal, Radioto})
        connect(r, &QRadioButton::clicked, this, plat::Handler([this] { RadiodetailClick(); }));
    for (QRadioButton* r : {Radioda, Radiofen, RadioperUpper})
        connect(r, &QRadioButton::clicked, this, plat::Handler([this] { RadioperUpperClick(); }));
    // OK is enabled only while a name is selected.
    connect(systemList, &QListWidget::itemSelectionChanged, this,
            [this] { BtOK->setEnabled(!systemList->selectedItems().isEmpty()); });
    connect(systemList, &QListWidget::itemDoubleClicked, this, plat::Handler([this] { systemListDblClick(); }));
    connect(BtOK, &QPushButton::clicked, this, plat::Handler([this] { BtOKClick(); }));
    connect(BtCacel, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 370, 348);
}

void Tselectfield::ShowNames(const std::vector<AnsiString>& names) {
    systemList->clear();
    for (const AnsiString& n : names) systemList->addItem(Q(n));
    // Clearing the list leaves nothing selected, so OK starts disabled.
    BtOK->setEnabled(!systemList->selectedItems().isEmpty());
}

void Tselectfield::Fill(int32_t Mode) {
    SystemNames = SystemVariableNames();
    ShowNames(DetailNames);
    // Selecting row 0 fires the selection signal, which enables OK.
    if (systemList->count() > 0) systemList->setCurrentRow(0);
    // In mode 2 the kind group is hidden and the source radios are disabled. The detail source and
    // the plain value stay checked, so the result is always "#" plus the name.
    if (Mode == 2) {
        GropBox_valueFlag->hide();
        groupBox_content->setEnabled(false);
    }
}

void Tselectfield::RadioButton1Click() {
    // Switching sources always hides the box list. If a capital kind is still checked when the
    // user returns to detail fields, its suffix is dropped until that kind is clicked again.
    if (RadioButton1->isChecked()) {
        ShowNames(MasterNames);
        GropBox_valueFlag->hide();
        ListBox_money->hide();
    } else if (RadioButton2->isChecked()) {
        ShowNames(DetailNames);
        GropBox_valueFlag->show();
        ListBox_money->hide();
    } else {
        ShowNames(SystemNames);
        GropBox_valueFlag->hide();
        ListBox_money->hide();
    }
}

void Tselectfield::RadiodetailClick() { ListBox_money->hide(); }

void Tselectfield::RadioperUpperClick() { ListBox_money->show(); }

AnsiString Tselectfield::BuildText() const {
    const QList<QListWidgetItem*> selected = systemList->selectedItems();
    const AnsiString name = selected.isEmpty() ? AnsiString() : A(selected.first()->text());
    // Master fields get "@" and system items get a backquote, with no kind or box.
    if (RadioButton1->isChecked()) return "@" + name;
    if (RadioButton3->isChecked()) return "`" + name;
    AnsiString box;
    const QList<QListWidgetItem*> boxes = ListBox_money->selectedItems();
    // The box is used only when the list is visible and the selected entry's text is not empty.
    // For example, row 2 gives "2".
    if (!ListBox_money->isHidden() && !boxes.isEmpty() && !boxes.first()->text().isEmpty())
        box = std::to_string(ListBox_money->row(boxes.first()));
    // With a box, a capital kind takes a backslash and a single mark, then the digit after the
    // name. Without a box, the double or plain mark is used. For example, name N with row 2 and
    // Radioda gives "\~N2"; with no box it gives "~N".
    if (RadioperUpper->isChecked()) return (box.empty() ? "!!" : "\\!") + name + box;
    if (Radioda->isChecked()) return (box.empty() ? "~" : "\\~") + name + box;
    if (Radiofen->isChecked()) return (box.empty() ? "**" : "\\*") + name + box;
    if (Radioper->isChecked()) return "!" + name;
    if (Radiototal->isChecked()) return "^" + name;
    if (Radioto->isChecked()) return "*" + name;
    // The plain detail value is the fallback.
    return "#" + name;
}

void Tselectfield::BtOKClick() {
    // The guard also covers the double-click path.
    if (systemList->selectedItems().isEmpty()) return;
    Text = BuildText();
    accept();
}

void Tselectfield::systemListDblClick() { BtOKClick(); }

void SelectField(int32_t Mode, AnsiString& Text, const std::vector<AnsiString>& MasterFields,
                 const std::vector<AnsiString>& DetailFields) {
    // Cleared first, so a cancelled dialog leaves Text empty.
    Text.clear();
    Tselectfield form(QApplication::activeWindow());
    form.MasterNames = MasterFields;
    form.DetailNames = DetailFields;
    form.Fill(Mode);
    if (plat::CurrentPresenter().ExecDialog(form, "Tselectfield") == QDialog::Accepted) Text = form.Text;
}

void SelectField(int32_t Mode, AnsiString& Text, const TReportRun& Run) {
    auto names = [&](bool detail) {
        std::vector<AnsiString> out;
        // List false holds the master fields and list true holds the detail fields.
        for (TField* f : Run.GetFieldList(detail)) out.push_back(f->FieldName());
        return out;
    };
    SelectField(Mode, Text, names(false), names(true));
}
