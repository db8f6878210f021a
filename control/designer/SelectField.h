// The field picker "请选择字段": a master field, a detail field with its kind of value
// (value, page subtotal, grand total, running total, the capital forms with an optional digit
// box) or a system item, returned as cell mark-up text.
#pragma once
#include <QDialog>
#include <cstdint>
#include <vector>

#include "platform/base/text.h"

class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class TReportRun;

class Tselectfield : public QDialog {
    Q_OBJECT
public:
    explicit Tselectfield(QWidget* parent = nullptr);

    QGroupBox* groupBox_content = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr;
    QGroupBox* GropBox_valueFlag = nullptr;
    QRadioButton *Radiodetail = nullptr, *Radioper = nullptr, *RadioperUpper = nullptr, *Radiototal = nullptr;
    QRadioButton *Radioda = nullptr, *Radioto = nullptr, *Radiofen = nullptr;
    QListWidget* systemList = nullptr;
    QListWidget* ListBox_money = nullptr;
    QPushButton* BtOK = nullptr;
    QPushButton* BtCacel = nullptr;

    // The three lists of one call (GBK names).
    std::vector<AnsiString> SystemNames, MasterNames, DetailNames;
    // The built reference after OK.
    AnsiString Text;

    // Fills the lists and shows the detail fields with the first one selected; mode 2 offers
    // detail fields with their plain value only.
    void Fill(int32_t Mode);
    void RadioButton1Click();
    void RadiodetailClick();
    void RadioperUpperClick();
    AnsiString BuildText() const;
    void BtOKClick();
    void systemListDblClick();

private:
    void ShowNames(const std::vector<AnsiString>& names);
};

// Runs the picker (presenter name "Tselectfield") over the given master and detail field
// names. Text is the reference on OK, empty otherwise. OK needs a selected name.
void SelectField(int32_t Mode, AnsiString& Text, const std::vector<AnsiString>& MasterFields,
                 const std::vector<AnsiString>& DetailFields);
// The same over the designer's report run (its field lists 0 and 1).
void SelectField(int32_t Mode, AnsiString& Text, const TReportRun& Run);
