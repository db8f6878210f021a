// The save-as-style dialog: choose a style slot and its description.
#pragma once
#include <QDialog>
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

// Asks where to save the designer's grid as a style. FileName (the report file name in, the
// saved style's file name out) and StyleNo (the current style in, the saved style out) change
// only when the user confirms and the style was written; returns whether it was written.
bool ShowSaveStyleDialog(AnsiString& FileName, int32_t& StyleNo);
