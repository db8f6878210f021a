// The designer's millimetre rulers and the scroll box that reports its scrolling.
#pragma once
#include <QFrame>
#include <QScrollArea>
#include <functional>

enum TRulerOrientation { roLeft, roTop, roRight, roBottom };
enum TDisplayDevice { DScreen, DPrinter };

// A millimetre scale with centimetre numbers and a dotted marker at the mouse position.
class TKD_Ruler : public QFrame {
    Q_OBJECT
public:
    explicit TKD_Ruler(QWidget* parent = nullptr);
    ~TKD_Ruler() override;

    TDisplayDevice DisplayDevice() const { return displayDevice_; }
    int LengthCM() const { return lengthCM_; }
    int LengthMM() const { return lengthMM_; }
    QColor LineColor() const { return lineColor_; }
    int StartOffset() const { return startOffset_; }
    int RulerLength() const { return rulerLength_; }
    TRulerOrientation Orientation() const { return orientation_; }
    int OffSet() const { return offSet_; }
    int MouseView() const { return mouseView_; }
    bool RiskVisible() const { return riskVisible_; }
    // The marker; nullptr before the first MouseView assignment.
    QWidget* Marker() const { return marker_; }
    QColor Color = QColor(0xFF, 0xFF, 0xFF);

    // Printer mode takes the length from the selected printer's page width; without a printer
    // the ruler stays in screen mode.
    void SetDisplayDevice(TDisplayDevice value);
    void SetLengthCM(int value);
    void SetLengthMM(int value);
    void SetLineColor(const QColor& value);
    void SetStartOffset(int value);
    void SetRulerLength(int value);
    void SetOrientation(TRulerOrientation value);
    void SetOffSet(int value);
    void SetMouseView(int value);
    void SetRiskVisible(bool value);

    // Pixel position of millimetre mm along the ruler.
    int TickPosition(int mm) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool Horizontal() const { return orientation_ == roTop || orientation_ == roBottom; }
    void RedrawNow();

    int mouseView_ = 0;
    TRulerOrientation orientation_ = roBottom;
    int rulerLength_ = 100;
    int startOffset_ = 0;
    QWidget* marker_ = nullptr;
    bool riskVisible_ = true;
    QColor lineColor_ = QColor(0x00, 0x80, 0xC0);  // $C08000
    TDisplayDevice displayDevice_ = DScreen;
    int lengthCM_ = 10;
    int lengthMM_ = 5;
    int offSet_ = 1;
};

// A scroll box whose scroll bars report every move after the contents have moved.
class TKDScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TKDScrollBox(QWidget* parent = nullptr);

    std::function<void(TKDScrollBox*)> OnVScroll;
    std::function<void(TKDScrollBox*)> OnHScroll;
};
