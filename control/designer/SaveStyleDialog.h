// The save-as-style dialog: choose a style slot and its description.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/text.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TsaveForm : public QDialog {
    Q_OBJECT
public:
    explicit TsaveForm(QWidget* parent = nullptr);

    QGroupBox* RadioGroup = nullptr;
    QButtonGroup* RadioButtons = nullptr;
    QLabel* Lb_caption = nullptr;
    QLineEdit* Edt_type = nullptr;
    QComboBox* cmb_memo = nullptr;
    QWidget* P_bottom = nullptr;
    QPushButton* Btnok = nullptr;
    QPushButton* BtnCancel = nullptr;
    bool CanSaveBasic = false;

    // Replaces the radio items.
    void SetItems(const std::vector<AnsiString>& items);
    int ItemCount() const;
    // The chosen item; setting it clamps to the last item and runs RadioGroupClick.
    int ItemIndex() const;
    void SetItemIndex(int index);

    void RadioGroupClick();
    void BtnokClick();
    void P_bottomResize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* radioHolder_ = nullptr;
};

// What the dialog asks of the style store, by a report's base file name ("<name>.KFL").
struct TStyleSlots {
    std::function<int32_t(const AnsiString& baseName)> ModeCount;
    // The descriptions of the stored styles.
    std::function<void(const AnsiString& baseName, std::vector<AnsiString>& items)> BriefList;
    // Stores the grid as style `style` under fileName with its description; true when written.
    std::function<bool(int32_t style, const AnsiString& fileName, const AnsiString& caption)> Write;
};

// Asks where to save the grid as a style. FileName (the report file name in, the saved style's
// file name out) and StyleNo (the current style in, the saved style out) change only when the
// user confirms and the style was written; returns whether it was written.
bool ShowSaveStyleDialog(QWidget* parent, const TStyleSlots& styles, AnsiString& FileName, int32_t& StyleNo);
