// The border dialog and the border controls it shares with the cell property dialog.
#pragma once
#include <QDialog>
#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class TReportCell;
class TReportControl;

// Borders in the order left, top, right, bottom.
struct TBorderValues {
    std::array<bool, 4> Visible{true, true, true, true};
    std::array<int32_t, 4> Width{1, 1, 1, 1};
    std::array<int32_t, 4> Style{0, 0, 0, 0};  // pen styles 0 to 4
};
TBorderValues BordersOfCell(const TReportCell& cell);
// SetCellsBorders with the twelve values: every selected cell.
void ApplyBorders(TReportControl& grid, const TBorderValues& borders);

// The group "边框线": four ticks, four widths (1 to 5) and four line-style lists.
struct TBorderControls {
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox *LeftLine = nullptr, *TopLine = nullptr, *RightLine = nullptr, *BottomLine = nullptr;
    QSpinBox *LeftLineWidth = nullptr, *TopLineWidth = nullptr, *RightLineWidth = nullptr, *BottomLineWidth = nullptr;
    QComboBox *LeftLineStyle = nullptr, *toplinestyle = nullptr, *rightlinestyle = nullptr, *bottomlinestyle = nullptr;

    void Build(QWidget* parent);
    void Load(const TBorderValues& borders);
    TBorderValues Values() const;
    void SetAllTicks(bool ticked);
};

class TBorderForm : public QDialog {
    Q_OBJECT
public:
    explicit TBorderForm(QWidget* parent = nullptr);
    TBorderControls Borders;
    QPushButton* Button1 = nullptr;  // 全部取消
    QPushButton* Button2 = nullptr;  // 全部选取
    QPushButton* BitBtn1 = nullptr;  // 确定
    QPushButton* BitBtn2 = nullptr;  // 取消
};

// The border command's dialog: filled from the focus cell, on OK its values go to every
// selected cell. Presenter name "TBorderForm". False on cancel or without a focus cell.
bool EditCellBorders(TReportControl& grid);
