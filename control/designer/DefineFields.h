// The expression-field dialog "自定义字段定义": the template's list of detail fields computed
// from expressions, edited on working copies and confirmed at once.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "engine/model/ExpressInfo.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TReportRun;

class Tfrm_define : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_define(QWidget* parent = nullptr);

    QGroupBox* FieldGroup = nullptr;
    QLineEdit* edt_fieldname = nullptr;  // at most 31 GBK bytes
    QComboBox* cmb_FieldType = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_modify = nullptr;
    QPlainTextEdit* Mm_express = nullptr;
    QPushButton* Button16 = nullptr;  // 清除所有
    QListWidget* lsb_FieldlLst = nullptr;
    QPushButton* btn_del = nullptr;
    QPushButton* Button18 = nullptr;  // 全部删除(&L)
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HelpBtn = nullptr;

    // The working entries, line i of lsb_FieldlLst showing entry i.
    std::vector<TExpressInfo> Work;
    // Names of the detail data's own fields: expressions use them, new names must differ.
    std::vector<AnsiString> DetailFields;

    void LoadEntries(const std::vector<TExpressInfo>& entries);
    void lsb_FieldlLstClick();
    void btn_addClick();
    void btn_modifyClick();
    void btn_delClick();
    void Button18Click();
    // Puts the operator with a blank on each side in place of the memo's selection.
    void InsertOperator(const QString& caption);

    // The type code of the chosen type item (1 for none).
    int32_t ChosenType() const;
    // Why the input cannot become entry `except` (-1: a new entry); empty when it can.
    AnsiString InputProblem(int except) const;

private:
    int shownRow_ = -1;  // the line whose values the edit boxes show, -1 for none
};

// Type codes of the four type items: text, integer, float, Boolean.
int32_t DefineTypeCode(int index);

// Edits List through the dialog (presenter name "Tfrm_define"). On OK the edited entries
// replace List, Save runs (the designer's save) and, once it reports the style stored, the
// closing message is shown; returns true. On Cancel List stays as it was; returns false.
bool EditDefineFields(std::vector<std::unique_ptr<TExpressInfo>>& List, const std::vector<AnsiString>& DetailFields,
                      const std::function<bool()>& Save);
// The detail fields of the designer's report run that are data, not calculated.
std::vector<AnsiString> DetailDataFields(const TReportRun& Run);
