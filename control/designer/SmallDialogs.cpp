/*
 * Provides four small modal dialogs, each run through the presenter by an Ask or Show function
 * that changes its output only on OK. TVSplitForm asks for a split count. TfrmNewTable is reused
 * as a one-row line height prompt with range checking. TFrmSetFilePath takes a style file path,
 * typed or browsed for. Tfrm_RegUnicode edits the special print character, read and written by the
 * registry helpers, and reports registry errors as messages.
 */
#include "control/designer/SmallDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "control/designer/DialogKit.h"
#include "engine/run/Capital.h"
#include "engine/support/Utils.h"
#include "platform/ui/messages.h"
#include "platform/base/numfmt.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"

using namespace dlgkit;

namespace {
// A row of buttons at the right, as the forms' bottom rows.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right.
    row->addStretch();
    for (QPushButton* b : buttons) row->addWidget(b);
    return row;
}
}  // namespace

// ---- TVSplitForm ----

TVSplitForm::TVSplitForm(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "TVSplitForm", "纵向拆分单元格");
    VSplitCount = Spin(this, "VSplitCount", 2, 50, 2);
    BitBtn1 = Button(this, "BitBtn1", "确定");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消");
    auto* line = new QHBoxLayout;
    line->addWidget(Label(this, "需要拆分成"));
    line->addWidget(VSplitCount);
    line->addWidget(Label(this, "个单元格"));
    line->addStretch();
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(line);
    outer->addStretch();
    outer->addLayout(ButtonRow({BitBtn1, BitBtn2}));
    // OK accepts without further checks; the spin box limits the value.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 257, 111);
}

bool AskVSplitCount(int32_t& Count) {
    TVSplitForm form(QApplication::activeWindow());
    if (plat::CurrentPresenter().ExecDialog(form, "TVSplitForm") != QDialog::Accepted) return false;
    // Count changes only on OK.
    Count = form.VSplitCount->value();
    return true;
}

// ---- TfrmNewTable / AskLineHeight ----

TfrmNewTable::TfrmNewTable(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "TfrmNewTable", "请输入表格的行列的数目");
    Label1 = Label(this, "行：", "Label1");
    Label2 = Label(this, "列：", "Label2");
    Edit1 = Edit(this, "Edit1", "10");
    Edit2 = Edit(this, "Edit2", "6");
    // The filter sends key presses in both edits through eventFilter.
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    BitBtn1 = Button(this, "BitBtn1", "确定");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消");
    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addStretch();
    outer->addLayout(ButtonRow({BitBtn1, BitBtn2}));
    connect(BitBtn1, &QPushButton::clicked, this, plat::Handler([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 287, 132);
}

bool TfrmNewTable::eventFilter(QObject* watched, QEvent* event) {
    // For example, '5' passes, 'a' is dropped, and Backspace (text below ' ') and arrow keys
    // (empty text) pass. Only typed keys are filtered here; BitBtn1Click still parses the text.
    if ((watched == Edit1 || watched == Edit2) && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Printable keys other than digits are dropped; editing and control keys pass.
        if (!text.isEmpty() && text.at(0) >= QChar(' ') && !(text.at(0) >= '0' && text.at(0) <= '9')) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmNewTable::BitBtn1Click() {
    // The range test runs only when MaxValue is greater than MinValue, and it checks Edit1 alone.
    if (MaxValue > MinValue) {
        bool ok = false;
        // Parses as base 10 after trimming, so " 25 " is 25. With range 1 to 100, "0" or "abc"
        // shows the message and keeps the dialog open.
        const qlonglong v = Edit1->text().trimmed().toLongLong(&ok, 10);
        if (!ok || v < MinValue || v > MaxValue) {
            ShowInfo(plat::Format(G("请输入%d到%d之间的整数"), {int64_t{MinValue}, int64_t{MaxValue}}));
            return;
        }
    }
    accept();
}

bool AskLineHeight(int32_t& Height) {
    TfrmNewTable form(QApplication::activeWindow());
    // The new-table form is reused with its second row hidden.
    form.Edit2->hide();
    form.Label2->hide();
    form.setWindowTitle(T("请输入行高"));
    form.Label1->setText(T("行高"));
    form.Edit1->setText(QString::number(Height));
    form.MinValue = 1;
    form.MaxValue = kMaxLineHeight;
    if (plat::CurrentPresenter().ExecDialog(form, "TfrmNewTable") != QDialog::Accepted) return false;
    // The text already passed the range check in BitBtn1Click, so it is read back as the new
    // height.
    Height = form.Edit1->text().trimmed().toInt();
    return true;
}

// ---- TFrmSetFilePath / AskStyleFilePath ----

TFrmSetFilePath::TFrmSetFilePath(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "TFrmSetFilePath", "打开");
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogOpenButton).pixmap(32, 32));
    auto* hint = Label(this, "键入你编辑过的报表样式文件的路径，报表设计器将为您打开它。");
    hint->setWordWrap(true);
    Edt_path = Edit(this, "Edt_path");
    BitBtn1 = Button(this, "BitBtn1", "确定(&O)");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消(&C)");
    BitBtn3 = Button(this, "BitBtn3", "浏览(&R)");
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addWidget(hint, 1);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Label(this, "打开："));
    pathRow->addWidget(Edt_path, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(pathRow);
    outer->addStretch();
    outer->addLayout(ButtonRow({BitBtn1, BitBtn2, BitBtn3}));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, plat::Handler([this] { BitBtn3Click(); }));
    FixSize(*this, 429, 137);
}

void TFrmSetFilePath::BitBtn3Click() {
    QFileDialog dialog(this);
    dialog.setObjectName("OpenDialog");
    // Uses the Qt-drawn dialog, named "OpenDialog" for the presenter.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QString::fromStdString(plat::NativeName(GetDataPath())));
    dialog.setNameFilter(T("报表样式文件(*.KFL)"));
    if (plat::CurrentPresenter().ExecDialog(dialog, "OpenDialog") != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    // The edit keeps its text when nothing is chosen.
    if (!chosen.isEmpty() && !chosen.first().isEmpty()) Edt_path->setText(chosen.first());
}

void AskStyleFilePath(AnsiString& Path) {
    Path.clear();
    TFrmSetFilePath form(QApplication::activeWindow());
    if (plat::CurrentPresenter().ExecDialog(form, "TFrmSetFilePath") != QDialog::Accepted) return;
    // Path stays empty on cancel and is trimmed on OK.
    Path = TrimText(A(form.Edt_path->text()));
}

// ---- Tfrm_RegUnicode / ShowRegUnicodeDialog ----

Tfrm_RegUnicode::Tfrm_RegUnicode(QWidget* parent) : QDialog(parent) {
    SetupDialog(*this, "Tfrm_RegUnicode", "注册特殊打印字符");
    edt_Code = Edit(this, "edt_Code", T("⊕"));
    QFont big(plat::MapFaceName(T("宋体")));
    big.setPixelSize(48);
    edt_Code->setFont(big);
    edt_Code->setFixedWidth(120);
    LimitGbkBytes(edt_Code, 2);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(T("\n 功能说明:\n    在单据套打中,对于金额的大写,\n 在该值为空的情况下,软件内部显示为\n"
                          " ※,如果你需要其它字符,请用Windows\n 的造字功能,造好字符后在这里注册。"));
    Memo1->setMinimumWidth(260);
    BitBtn1 = Button(this, "BitBtn1", "确定(&O)");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, "BitBtn2", "取消(&C)");
    auto* left = new QVBoxLayout;
    left->addWidget(Label(this, "请输入特殊字符:"));
    left->addWidget(edt_Code);
    left->addStretch();
    left->addWidget(BitBtn1);
    left->addWidget(BitBtn2);
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(left);
    outer->addWidget(Memo1, 1);
    connect(BitBtn1, &QPushButton::clicked, this, plat::Handler([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    FixSize(*this, 314, 169);
}

void Tfrm_RegUnicode::BitBtn1Click() {
    AnsiString bytes;
    // The text must convert to GBK in at most two bytes: one Chinese character or two single-byte
    // characters. Three ASCII letters show the message.
    if (!GbkBytes(edt_Code->text(), bytes) || bytes.size() > 2) {
        ShowInfo(G("特殊字符只能是一个汉字或两个英文字符"));
        return;
    }
    accept();
}

void ShowRegUnicodeDialog() {
    AnsiString stored;
    try {
        // If the stored value cannot be read, the error is shown and the dialog never opens.
        GetRegUnicode(stored);
    } catch (const plat::ERegistryException& e) {
        ShowInfo(e.Message());
        return;
    }
    Tfrm_RegUnicode form(QApplication::activeWindow());
    // A stored value replaces the default character only when it is not empty.
    if (!stored.empty()) form.edt_Code->setText(Q(stored));
    if (plat::CurrentPresenter().ExecDialog(form, "Tfrm_RegUnicode") != QDialog::Accepted) return;
    try {
        // Written only after OK; a write error is shown as a message.
        SetRegUnicode(A(form.edt_Code->text()));
    } catch (const plat::ERegistryException& e) {
        ShowInfo(e.Message());
    }
}
