// The designer's one-purpose dialogs: the number of parts of a cell split, a row height, the
// path of a template file to open and the character printed in empty capital-amount boxes.
// Each runs modally through the presenter under its class name ("TVSplitForm", "TfrmNewTable",
// "TFrmSetFilePath", "Tfrm_RegUnicode"; the file dialog of "浏览(&R)" as "OpenDialog").
#pragma once
#include <QDialog>
#include <cstdint>

#include "platform/base/text.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// "纵向拆分单元格": into how many cells (2 to 50) the selected cells are divided.
class TVSplitForm : public QDialog {
    Q_OBJECT
public:
    explicit TVSplitForm(QWidget* parent = nullptr);
    QSpinBox* VSplitCount = nullptr;
    QPushButton* BitBtn1 = nullptr;  // 确定
    QPushButton* BitBtn2 = nullptr;  // 取消
};
// Runs TVSplitForm; on OK Count is the chosen number of cells and the result is true.
bool AskVSplitCount(int32_t& Count);

// A dialog of one or two numbers; the system uses it for a row height only.
class TfrmNewTable : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewTable(QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // 确定
    QPushButton* BitBtn2 = nullptr;  // 取消
    // With a range set, OK accepts only a whole number in it in Edit1 and says why otherwise.
    int32_t MinValue = 0, MaxValue = 0;
    void BitBtn1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;  // Edit1KeyPress
};
// Largest row height the designer takes (logical pixels).
constexpr int32_t kMaxLineHeight = 1000;
// Asks a row height, showing Height. True on OK, with Height the entered number (1 to
// kMaxLineHeight; other input keeps the dialog open with a message); on cancel Height is left.
bool AskLineHeight(int32_t& Height);

// "键入你编辑过的报表样式文件的路径，报表设计器将为您打开它。"
class TFrmSetFilePath : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSetFilePath(QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;
    QLineEdit* Edt_path = nullptr;
    QPushButton* BitBtn1 = nullptr;  // 确定(&O)
    QPushButton* BitBtn2 = nullptr;  // 取消(&C)
    QPushButton* BitBtn3 = nullptr;  // 浏览(&R)
    // Opens a file dialog in the data folder for .KFL files; a choice goes into Edt_path.
    void BitBtn3Click();
};
// Path becomes the entered path, trimmed, on OK; empty otherwise.
void AskStyleFilePath(AnsiString& Path);

// "注册特殊打印字符": the character printed in empty capital-amount boxes.
class Tfrm_RegUnicode : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_RegUnicode(QWidget* parent = nullptr);
    QLineEdit* edt_Code = nullptr;  // at most 2 GBK bytes
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // 确定(&O)
    QPushButton* BitBtn2 = nullptr;  // 取消(&C)
    // OK: closes only when edt_Code holds GBK text of at most two bytes.
    void BitBtn1Click();
};
// Shows the stored filler (default "⊕") and stores the entered one on OK.
void ShowRegUnicodeDialog();
