// The report settings dialog "报表属性设置": rows and tables per page, start page, page
// switches, margins and split-bill printing. One instance serves the whole process.
#pragma once
#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/text.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TReportControl;

class TMarginForm : public QDialog {
    Q_OBJECT
public:
    explicit TMarginForm(QWidget* parent = nullptr);  // FormCreate

    QTabWidget* PageControl = nullptr;
    QWidget* TabSheet1 = nullptr;   // 报表属性
    QWidget* TabS_fenDan = nullptr;  // 分单打印
    QSpinBox* LineCountEdit = nullptr;
    QSpinBox* TableCountEdit = nullptr;
    QLineEdit* startpageedit = nullptr;
    QCheckBox *Checkfixrow = nullptr, *CheckQuick = nullptr, *Checkwrap = nullptr, *Checkonepaper = nullptr;
    QCheckBox *NewTableBox = nullptr, *Checkusepos = nullptr, *CheckOneRow = nullptr, *chbEveryAllTotal = nullptr;
    QSpinBox *LeftMargin = nullptr, *TopMargin = nullptr, *RightMargin = nullptr, *BottomMargin = nullptr;
    QCheckBox* Checkfendan = nullptr;
    QLineEdit* Editfenfield = nullptr;
    QToolButton* SpeedButton = nullptr;
    QGroupBox* RG_FendanMode = nullptr;
    QButtonGroup* RG_FendanModeItems = nullptr;
    QLabel* Labell = nullptr;
    QLineEdit* Editl = nullptr;
    QLabel* Labelr = nullptr;
    QLineEdit* Editr = nullptr;
    QCheckBox* chb_FendanAndOnePager = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BitBtn2 = nullptr;

    // Field names for the split-field picker, set by whoever fills the dialog.
    std::vector<AnsiString> MasterFields, DetailFields;

    // The split condition's item, -1 for none; setting it lays out the position edits.
    int FendanModeIndex() const;
    void SetFendanModeIndex(int index);
    void UpdateFendanControls();

    void CheckExclusive(QCheckBox* clicked);  // CheckfixrowClick and its two companions
    void CheckOneRowClick();
    void CheckfendanClick();
    void SpeedButtonClick();
    // The message that keeps the dialog from closing with OK, or empty.
    AnsiString CloseProblem() const;

    // Refills every control from the grid (the split-bill page too).
    void FillFromGrid(const TReportControl& grid);
    // Writes the controls back: rows at most 1000, tables at most 50, start page read as
    // StartPageValue gives it.
    void WriteToGrid(TReportControl& grid) const;
    // The start page the text gives (a whole number, at least 0, counted up to 1000, minus 1);
    // the text the dialog was filled with gives the value it came from. None for other text.
    std::optional<int32_t> StartPageValue() const;

    void done(int result) override;  // FormCloseQuery: OK runs the checks

private:
    QString filledStartText_;
    int32_t filledStartPage_ = 0;
};

// The single dialog; nullptr before its first use. GetMarginForm creates it and it is never
// freed: it lives to the end of the process and keeps the values last shown. User-interface
// thread only.
extern TMarginForm* MarginForm;
// Creates MarginForm when it does not exist; it lives to the end of the process.
TMarginForm* GetMarginForm();

// The report settings command's dialog over the grid: filled, shown (presenter name
// "TMarginForm") and on OK written back; true on OK. Saving is the caller's.
bool EditReportSettings(TReportControl& grid, const std::vector<AnsiString>& MasterFields,
                        const std::vector<AnsiString>& DetailFields);
