// The cell property dialog "单元格属性设置": borders, diagonals, colours, picture, symbol,
// expression tail, number format, spacing, alignment, accounting display and wrap.
#pragma once
#include <QDialog>
#include <cstdint>

#include "control/designer/BorderForm.h"
#include "platform/base/text.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TColorPanel;
class TReportControl;

class TPropertyForm : public QDialog {
    Q_OBJECT
public:
    explicit TPropertyForm(QWidget* parent = nullptr);

    TBorderControls Borders;  // GroupBox1 "边框线"
    QGroupBox* GroupBox2 = nullptr;  // "斜线"
    QCheckBox *LeftDiagonal1 = nullptr, *LeftDiagonal2 = nullptr, *LeftDiagonal3 = nullptr;
    QCheckBox *RightDiagonal1 = nullptr, *RightDiagonal2 = nullptr, *RightDiagonal3 = nullptr;
    TColorPanel* PanelColor = nullptr;
    QPushButton* BitBtn4 = nullptr;  // 文字颜色
    QPushButton* BitBtn5 = nullptr;  // 背景色
    QLineEdit* bmppath = nullptr;
    QPushButton* Button1 = nullptr;  // "..."
    QLineEdit* Edit_moneyFlag = nullptr;
    QLineEdit* Edt_Express = nullptr;
    QGroupBox* Rgb_Big = nullptr;  // 不要转化 / 金额格式 / 数量格式
    QButtonGroup* Rgb_BigItems = nullptr;
    QGroupBox* GroupBox3 = nullptr;  // "格式化属性"
    QSpinBox* spe_CharacterExtra = nullptr;
    QSpinBox* decimal = nullptr;
    QComboBox* HorzAlign = nullptr;
    QComboBox* VertAlign = nullptr;
    QCheckBox* accounttotal = nullptr;
    QCheckBox* Chb_CellWrap = nullptr;
    QPushButton* BitBtn1 = nullptr;  // 确定
    QPushButton* BitBtn2 = nullptr;  // 取消

    int RgbBigIndex() const;
    void SetRgbBigIndex(int index);
    // Diagonal bits: 1, 2, 4 for the left lines, 256, 512, 1024 for the right ones.
    uint32_t DiagonalBits() const;
    void SetDiagonalBits(uint32_t bits);

    void Button1Click();      // picture choice
    void BitBtn1Click();      // expression and picture tests, then OK
    void accounttotalClick();

    // Empty when the expression tail appended to a number parses, else the parser's message.
    AnsiString ExpressionError() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;  // Edt_ExpressKeyPress
};

// The cell property command's dialog: filled from the focus cell; on OK borders, diagonals,
// colours and alignment go to every selected cell, number format, accounting flag, picture,
// symbol, wrap, spacing and expression to the focus cell alone. A long-date cell (-4) keeps
// its format while the format controls are left as shown. Presenter name "TPropertyForm".
// False on cancel or without a focus cell.
bool EditCellProperties(TReportControl& grid);
