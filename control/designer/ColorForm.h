// The colour dialog and the preview panel it shares with the cell property dialog.
#pragma once
#include <QDialog>
#include <QLabel>

#include "platform/gdi/gdi.h"

class QPushButton;
class TReportControl;

// A panel showing a text colour (its font colour) over a background colour (its colour).
class TColorPanel : public QLabel {
    Q_OBJECT
public:
    TColorPanel(const char* name, QWidget* parent);
    COLORREF FontColor() const { return font_; }
    COLORREF Color() const { return back_; }
    void SetFontColor(COLORREF c);
    void SetColor(COLORREF c);
    // The two buttons' handlers: the colour chooser on the current colour; on OK it is taken.
    void PickFontColor();
    void PickColor();

private:
    void Repaint();
    COLORREF font_ = RGB(0, 0, 0);
    COLORREF back_ = RGB(255, 255, 255);
};

// The colour chooser, run through the presenter as "ColorDialog". True with Color on OK.
bool ChooseColor(QWidget* parent, COLORREF& Color);

class TColorForm : public QDialog {
    Q_OBJECT
public:
    explicit TColorForm(QWidget* parent = nullptr);
    TColorPanel* Panelcolor = nullptr;
    QPushButton* Button1 = nullptr;  // 文字颜色
    QPushButton* BitBtn3 = nullptr;  // 背景色
    QPushButton* BitBtn1 = nullptr;  // 确定
    QPushButton* BitBtn2 = nullptr;  // 取消
};

// The colour command's dialog: the focus cell's colours; on OK both go to every selected
// cell. Presenter name "TColorForm". False on cancel or without a focus cell.
bool EditCellColors(TReportControl& grid);
