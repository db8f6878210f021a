/*
 * Lets the user pick a style slot from radio buttons and enter its description. The radio id of
 * each slot is its position, and that position is also the style number and the row of its stored
 * description in the hidden cmb_memo. Selecting a slot copies that row into Edt_type. When
 * CanSaveBasic is false, slot 0 is diverted to slot 1. ShowSaveStyleDialog builds the slot list
 * from the style store, picks the starting slot, runs the dialog and writes the chosen slot.
 * FileName and StyleNo change only after a successful write.
 */
#include "control/designer/SaveStyleDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "control/designer/DialogKit.h"
#include "engine/support/Config.h"
#include "platform/ui/messages.h"
#include "engine/support/Utils.h"
#include "platform/base/numfmt.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"
#include "platform/base/qtext.h"

using plat::FromQ;
using plat::ToQ;

TsaveForm::TsaveForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TsaveForm");
    setWindowTitle(QStringLiteral("保存打印配置"));
    resize(332, 307);
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    RadioGroup = new QGroupBox(QStringLiteral("保存为打印样式"), this);
    RadioGroup->setObjectName("RadioGroup");
    RadioGroup->setFixedWidth(119);
    radioHolder_ = new QWidget(RadioGroup);
    // The layout is created on radioHolder_ so that SetItems can add buttons through
    // radioHolder_->layout().
    new QVBoxLayout(radioHolder_);
    auto* groupLayout = new QVBoxLayout(RadioGroup);
    groupLayout->addWidget(radioHolder_);
    groupLayout->addStretch();
    RadioButtons = new QButtonGroup(this);
    body->addWidget(RadioGroup);
    auto* right = new QVBoxLayout;
    Lb_caption = new QLabel(QStringLiteral("样式说明"), this);
    Lb_caption->setObjectName("Lb_caption");
    Lb_caption->setStyleSheet("color: navy; font-size: 19px;");
    Edt_type = new QLineEdit(QStringLiteral("基体样式"), this);
    Edt_type->setObjectName("Edt_type");
    dlgkit::LimitGbkBytes(Edt_type, 20);
    cmb_memo = new QComboBox(this);
    cmb_memo->setObjectName("cmb_memo");
    // Never shown. It only holds the stored descriptions by slot index, for RadioGroupClick to
    // read.
    cmb_memo->setVisible(false);
    cmb_memo->setEnabled(false);
    right->addWidget(Lb_caption);
    right->addWidget(Edt_type);
    right->addWidget(cmb_memo);
    right->addStretch();
    body->addLayout(right);
    outer->addLayout(body);
    P_bottom = new QWidget(this);
    P_bottom->setObjectName("P_bottom");
    P_bottom->setFixedHeight(41);
    Btnok = new QPushButton(QStringLiteral("确定"), P_bottom);
    Btnok->setObjectName("Btnok");
    Btnok->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消"), P_bottom);
    BtnCancel->setObjectName("BtnCancel");
    outer->addWidget(P_bottom);
    // Default slots. ShowSaveStyleDialog replaces them when the store reports four or more styles.
    SetItems({G("基本样式"), G("样式2"), G("样式3"), G("样式4"), G("样式5")});
    connect(RadioButtons, &QButtonGroup::idClicked, this, plat::Handler([this] { RadioGroupClick(); }));
    connect(Btnok, &QPushButton::clicked, this, plat::Handler([this] { BtnokClick(); }));
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    P_bottomResize();
}

void TsaveForm::SetItems(const std::vector<AnsiString>& items) {
    // Each button is removed from the group before it is deleted. Ids are then given again from 0
    // in order.
    for (QAbstractButton* b : RadioButtons->buttons()) {
        RadioButtons->removeButton(b);
        delete b;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(ToQ(items[i]), radioHolder_);
        radioHolder_->layout()->addWidget(button);
        RadioButtons->addButton(button, static_cast<int>(i));
    }
}

int TsaveForm::ItemCount() const { return static_cast<int>(RadioButtons->buttons().size()); }

int TsaveForm::ItemIndex() const { return RadioButtons->checkedId(); }

void TsaveForm::SetItemIndex(int index) {
    // An empty list does nothing. Otherwise the index is clamped: 7 with five items becomes 4, and
    // -1 becomes 0.
    if (ItemCount() == 0) return;
    index = std::clamp(index, 0, ItemCount() - 1);
    RadioButtons->button(index)->setChecked(true);
    // setChecked does not emit idClicked, so the caption and description are refreshed here
    // explicitly.
    RadioGroupClick();
}

void TsaveForm::RadioGroupClick() {
    int index = ItemIndex();
    // Diverts the choice to slot 1. The nested call sees index 1 and does not divert again. With a
    // single item, slot 0 stays.
    if (!CanSaveBasic && index == 0 && ItemCount() > 1) {
        SetItemIndex(1);
        return;
    }
    try {
        // Captions count from 1, so index 2 shows the "样式3" caption. A slot with no stored
        // description, or no selection (-1), clears the edit.
        Lb_caption->setText(ToQ(plat::Format(G("样式%d说明"), {int64_t{index + 1}})));
        Edt_type->setText(index >= 0 && index < cmb_memo->count() ? cmb_memo->itemText(index) : QString());
    } catch (const std::exception&) {
        ShowInfo("Error");
    }
}

void TsaveForm::BtnokClick() {
    // A description that IsNullText rejects keeps the dialog open.
    if (IsNullText(FromQ(Edt_type->text()))) {
        ShowInfo(G("必须输入对应的样式文件说明文字！"));
        return;
    }
    accept();
}

void TsaveForm::P_bottomResize() {
    // Centres the pair: OK ends at the middle and Cancel starts 10 pixels right of it.
    const int middle = P_bottom->width() / 2;
    Btnok->move(middle - Btnok->width(), 8);
    BtnCancel->move(middle + 10, 8);
}

void TsaveForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    P_bottomResize();
}

bool ShowSaveStyleDialog(QWidget* parent, const TStyleSlots& styles, AnsiString& FileName, int32_t& StyleNo) {
    TsaveForm dialog(parent);
    const AnsiString base = MakeStyleFileName(FileName, "KFL", 0);
    // Counts and descriptions are looked up under the slot-0 file name.
    const int32_t count = styles.ModeCount(base);
    std::vector<AnsiString> briefs;
    styles.BriefList(base, briefs);
    for (const AnsiString& line : briefs) dialog.cmb_memo->addItem(ToQ(line));
    // With count 4 the items are "基本样式1" plus 打印样式2 to 打印样式6, six slots in all.
    if (count >= 4) {
        std::vector<AnsiString> items = {G("基本样式1")};
        for (int32_t i = 2; i <= count + 2; ++i) items.push_back(plat::Format(G("打印样式%d"), {int64_t{i}}));
        dialog.SetItems(items);
    }
    AnsiString permission;
    GetConfig("CANSAVETO1", "", permission);
    dialog.CanSaveBasic = permission == "YES";
    // With the permission the dialog starts at slot 0. Otherwise it starts at StyleNo + 1,
    // clamped, so StyleNo 2 opens at slot 3.
    dialog.SetItemIndex(dialog.CanSaveBasic ? 0 : StyleNo + 1);
    if (plat::CurrentPresenter().ExecDialog(dialog, "TsaveForm") != QDialog::Accepted) return false;
    const int32_t chosen = dialog.ItemIndex();
    // The file name is derived from the chosen slot index, the same number that is written as the
    // style.
    const AnsiString name = MakeStyleFileName(FileName, "KFL", chosen);
    if (!styles.Write(chosen, name, FromQ(dialog.Edt_type->text()))) return false;
    FileName = name;
    StyleNo = chosen;
    return true;
}
