/*
 * Draws a millimetre scale along one edge of a frame and keeps a dotted marker at the mouse
 * position. Every setter stores its value and repaints at once. In printer mode the ruler length
 * comes from the printer's page width. paintEvent turns the scroll offset and ruler length into a
 * range of millimetres and places each tick with TickPosition. SetMouseView creates the marker
 * child widget on first use and moves it on every later call. TKDScrollBox passes each scroll bar
 * move on to its optional callbacks.
 */
#include "control/designer/Ruler.h"

#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "engine/printer/CPrinters.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/handler.h"

namespace {

// The mouse marker: a dotted blue line across the ruler.
class RulerMarker : public QWidget {
public:
    explicit RulerMarker(QWidget* parent) : QWidget(parent) {
        setObjectName("RulerMarker");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(QColor(0, 0, 0xFF), 1, Qt::DotLine));
        // A marker one pixel wide belongs to a horizontal ruler, so it gets a vertical line;
        // otherwise the line runs across the widget's width.
        if (width() <= 1) p.drawLine(0, 0, 0, height());
        else p.drawLine(0, 0, width(), 0);
    }
};

// Screen pixels per millimetre. With a 96-pixel inch this is 96 / 25.4 ≈ 3.78.
double PixelsPerMM() { return plat::kScreenPixelsPerInch / 25.4; }

}  // namespace

TKD_Ruler::TKD_Ruler(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(false);
    QFont f(QStringLiteral("Ms Serif"));
    f.setPointSize(6);
    setFont(f);
    // Keeps the current width and fixes the height at 20 pixels.
    resize(width(), 20);
}

TKD_Ruler::~TKD_Ruler() {
    // The marker is a child widget. Deleting and nulling it here removes it before QFrame's
    // destructor runs.
    delete marker_;
    marker_ = nullptr;
}

void TKD_Ruler::RedrawNow() { repaint(); }

void TKD_Ruler::SetDisplayDevice(TDisplayDevice value) {
    displayDevice_ = value;
    update();
    if (value == DPrinter) {
        // Without a printer (or when it cannot be asked) the length stays as it was.
        try {
            TPrinter* printer = Printer();
            // The length is treated as page width in printer dots converted to millimetres. For
            // example, 4960 dots at 600 dpi gives lround(209.97) = 210 mm. An empty printer list
            // or an exception drops back to screen mode. A dpi of zero or less keeps printer mode
            // and leaves the old length.
            if (!printer->GetPrinters().empty()) {
                const int dpi = printer->GetLogPixels();
                if (dpi > 0) rulerLength_ = static_cast<int>(std::lround(printer->GetPageWidth() * 25.4 / dpi));
            } else {
                displayDevice_ = DScreen;
            }
        } catch (const std::exception&) {
            displayDevice_ = DScreen;
        }
    }
    RedrawNow();
}

void TKD_Ruler::SetLengthCM(int value) {
    lengthCM_ = value;
    RedrawNow();
}

void TKD_Ruler::SetLengthMM(int value) {
    lengthMM_ = value;
    RedrawNow();
}

void TKD_Ruler::SetOffSet(int value) {
    offSet_ = value;
    RedrawNow();
}

void TKD_Ruler::SetLineColor(const QColor& value) {
    lineColor_ = value;
    RedrawNow();
}

void TKD_Ruler::SetStartOffset(int value) {
    startOffset_ = value;
    RedrawNow();
}

void TKD_Ruler::SetRulerLength(int value) {
    rulerLength_ = value;
    RedrawNow();
}

void TKD_Ruler::SetOrientation(TRulerOrientation value) {
    orientation_ = value;
    RedrawNow();
    // Placing the marker again also creates it if it does not exist yet.
    SetMouseView(startOffset_);
}

void TKD_Ruler::SetRiskVisible(bool value) {
    riskVisible_ = value;
    // Resets the mouse view to startOffset_ and reruns the placement, which applies or clears the
    // off-screen move.
    SetMouseView(startOffset_);
}

void TKD_Ruler::SetMouseView(int value) {
    mouseView_ = value;
    // The marker is made lazily, so Marker() is null until the first call here.
    if (!marker_) {
        marker_ = new RulerMarker(this);
        marker_->setGeometry(startOffset_, 0, 1, height());
        marker_->show();
    }
    // On a horizontal ruler the marker is a one-pixel-wide strip at full height. On a vertical
    // ruler it is a one-pixel-high strip at full width. Both sit at startOffset_ + mouseView_.
    if (Horizontal()) marker_->setGeometry(startOffset_ + mouseView_, 0, 1, height());
    else marker_->setGeometry(0, startOffset_ + mouseView_, width(), 1);
    // When hidden, the marker is moved to negative coordinates outside the widget instead of being
    // destroyed.
    if (!riskVisible_) marker_->move(-47, -47);
}

int TKD_Ruler::TickPosition(int mm) const {
    // For example, mm 25 at about 3.78 px/mm with startOffset_ 0 gives lround(94.49) = 94.
    return startOffset_ + static_cast<int>(std::lround(mm * PixelsPerMM()));
}

void TKD_Ruler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Color);
    const double ppm = PixelsPerMM();
    // The first millimetre comes from the offSet_ pixels. The last is rulerLength_ taken to pixels
    // and back, plus 10 extra millimetres. For length 100 at 3.7795 px/mm: lround(377.95) = 378,
    // and 378 / 3.7795 rounds to 100, so the last tick is 110. The default offSet_ of 1 rounds to
    // mm 0.
    const int m0 = static_cast<int>(std::lround(offSet_ / ppm));
    const int m1 = static_cast<int>(std::lround(std::lround(rulerLength_ * ppm) / ppm)) + 10;
    if (m1 < m0) return;
    p.setFont(font());
    const QColor textColor = palette().color(QPalette::Dark);
    const int w = width(), h = height();
    for (int m = m0; m <= m1; ++m) {
        // Every 10th millimetre gets lengthCM_, every 5th gets lengthMM_ + 2, and the rest get
        // lengthMM_. With the defaults that is 10, 7 and 5 pixels.
        const int len = m % 10 == 0 ? lengthCM_ : m % 5 == 0 ? lengthMM_ + 2 : lengthMM_;
        const int s = TickPosition(m);
        p.setPen(QPen(lineColor_, 1));
        switch (orientation_) {
            case roBottom: p.drawLine(s, h - len, s, h); break;
            case roTop: p.drawLine(s, len, s, 0); break;
            case roLeft: p.drawLine(len, s, 0, s); break;
            case roRight: p.drawLine(w - len, s, w, s); break;
        }
        if (m % 10 != 0) continue;
        // Centimetre labels sit 2 pixels past their tick and show m / 10, so mm 30 is labelled
        // "3".
        const int t = startOffset_ + static_cast<int>(std::lround(m * ppm + 2));
        const QString number = QString::number(m / 10);
        int x = 0, y = 0;
        switch (orientation_) {
            case roBottom: x = t, y = h - 15; break;
            case roTop: x = t, y = 15; break;
            case roLeft: x = 5, y = t; break;
            case roRight: x = w - 5, y = t; break;
        }
        p.setPen(textColor);
        // The number's top-left corner sits at (x, y).
        p.drawText(QRect(x, y, 200, 200), Qt::AlignLeft | Qt::AlignTop, number);
    }
}

TKDScrollBox::TKDScrollBox(QWidget* parent) : QScrollArea(parent) {
    // Connected after the scroll area's own handling, so the contents have moved when the
    // events run.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, plat::Handler([this] {
                // Either callback may be empty; an empty callback is skipped.
                if (OnHScroll) OnHScroll(this);
            }));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, plat::Handler([this] {
                if (OnVScroll) OnVScroll(this);
            }));
}
