// Window classes of the printer setup and page-range dialogs.
#include "engine/dialogs/PrinterDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include <cmath>
#include <memory>

#include "platform/ui/messages.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"
#include "platform/base/qtext.h"
#include "platform/ui/ui_thread.h"

using plat::FromQ;
using plat::ToQ;

// Points at the printer setup dialog only while ShowPrinterSetup runs; it is null at every other
// time.
Tfrm_prnSetDlg* frm_prnSetDlg = nullptr;

namespace {

const QColor kBtnFace(240, 240, 240);
const QColor kWindow(255, 255, 255);

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// A whole decimal integer (leading blanks and a sign allowed), else the fallback.
int32_t NumberOr(const QString& text, int32_t fallback) {
    QString t = text;
    while (t.startsWith(' ')) t.remove(0, 1);
    // Decimals or letters make toLongLong fail, so "2970" gives 2970 while "297.0" or an empty
    // text gives the fallback; values beyond the int32 range also fall back rather than wrap.
    if (t.isEmpty()) return fallback;
    bool ok = false;
    qlonglong v = t.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX) return fallback;
    return static_cast<int32_t>(v);
}

QFont DialogFont() { return QFont(plat::MapFaceName(T("宋体")), 9); }

QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, int w = 80, int h = 16) {
    auto* label = new QLabel(T(text), parent);
    label->setGeometry(x, y, w, h);
    return label;
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max, int value, int x, int y, int step = 1) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // The range is set before the value because setValue clamps to the current range; under the
    // default range of 0 to 99, the 100 given for spbScan would otherwise become 99.
    spin->setRange(min, max);
    spin->setSingleStep(step);
    spin->setValue(value);
    spin->setGeometry(x, y, 60, 20);
    return spin;
}

// A small picture of a sheet standing or lying, for the orientation group.
QPixmap SheetPicture(bool landscape) {
    // Both sheets have the same size, 35 by 24 lying or 24 by 35 standing, inside the 40 by 40
    // picture, so the two labels of the orientation group can share one place.
    QPixmap pm(40, 40);
    pm.fill(kBtnFace);
    QPainter p(&pm);
    QRect sheet = landscape ? QRect(2, 9, 35, 24) : QRect(9, 2, 24, 35);
    p.fillRect(sheet, kWindow);
    p.setPen(Qt::black);
    p.drawRect(sheet);
    p.drawText(sheet, Qt::AlignCenter, "A");
    return pm;
}

}  // namespace

// Fits a W by H page into the control while keeping its proportions: starting at full height, the
// height drops by 20 until the width is below the control's. Example for the 151 by 204 thumbnail:
// a 2970 by 2100 page gives 288 wide at 204, then 260, 232, 204, 175, and fits at 147 by 104, so
// Left is 2 and Top is 50.
TPageSheet PageSheetLayout(int32_t W, int32_t H, int32_t controlWidth, int32_t controlHeight) {
    TPageSheet s;
    // A non-positive size returns the sheet without setting Drawn, so DrawPage keeps its previous
    // picture.
    if (W <= 0 || H <= 0 || controlWidth <= 0 || controlHeight <= 0) return s;
    double ratio = static_cast<double>(W) / H;
    int32_t ph = controlHeight;
    auto widthFor = [&](int32_t h) { return static_cast<int32_t>(std::nearbyint(h * ratio)); };
    int32_t pw = widthFor(ph);
    while (pw >= controlWidth && ph > 20) {
        ph -= 20;
        pw = widthFor(ph);
    }
    // The loop stops once the height is 20 or less; a page that is still too wide there, or that
    // rounds to zero, is left undrawn.
    if (pw >= controlWidth || ph <= 0 || pw <= 0) return s;
    double sx = static_cast<double>(pw) / W, sy = static_cast<double>(ph) / H;
    // The margins are 20 page units scaled to the picture and truncated, so in the example above
    // both come to 0, since 20 × 147/2970 is about 0.99.
    s.MX = static_cast<int32_t>(std::trunc(20 * sx));
    s.MY = static_cast<int32_t>(std::trunc(20 * sy));
    s.Left = (controlWidth - pw) / 2;
    s.Top = (controlHeight - ph) / 2;
    s.Right = s.Left + pw;
    s.Bottom = s.Top + ph;
    s.Drawn = true;
    return s;
}

// The thumbnail: a control that paints a bitmap it owns.
class TPageImage : public QWidget {
public:
    explicit TPageImage(QWidget* parent) : QWidget(parent) { setObjectName("PageImage"); }

    QImage Bitmap;

    // Returns at once when the layout fails, keeping the last good picture; otherwise it repaints
    // the whole bitmap at the widget's current size.
    void DrawPage(int32_t W, int32_t H) {
        TPageSheet s = PageSheetLayout(W, H, width(), height());
        if (!s.Drawn) return;
        Bitmap = QImage(size(), QImage::Format_RGB32);
        Bitmap.fill(kBtnFace);
        QPainter p(&Bitmap);
        const int L = s.Left, T = s.Top, R = s.Right, B = s.Bottom;
        // Rectangles as the GDI draws them: right and bottom edges excluded.
        p.fillRect(QRect(L, T, R - 5 - L, B - 5 - T), kWindow);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        // One pixel less than the fill, because Qt's drawRect with a cosmetic pen covers the width
        // plus one pixel; the outline then ends exactly where the white fill ends.
        p.drawRect(QRect(L, T, R - 5 - L - 1, B - 5 - T - 1));
        const QColor grey(128, 128, 128);
        // A 5-pixel grey shadow runs along the bottom and right edges, starting 6 pixels in from
        // the page's left and top.
        p.fillRect(QRect(L + 6, B - 5, R - (L + 6), 5), grey);
        p.fillRect(QRect(R - 5, T + 6, 5, B - (T + 6)), grey);
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        p.setBackground(kWindow);
        p.setBackgroundMode(Qt::OpaqueMode);
        int ml = L + 1 + s.MX, mt = T + 1 + s.MY, mr = R - 6 - s.MX, mb = B - 6 - s.MY;
        // The margin box is drawn only while it is more than one pixel wide and high after
        // insetting by one pixel plus MX or MY.
        if (mr - ml > 1 && mb - mt > 1) p.drawRect(QRect(ml, mt, mr - ml - 1, mb - mt - 1));
        p.end();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        // Paints nothing of its own until DrawPage has made a bitmap.
        if (Bitmap.isNull()) return;
        QPainter p(this);
        p.drawImage(0, 0, Bitmap);
    }
};

class Tfrm_prnSetDlg : public QDialog {
public:
    Tfrm_prnSetDlg() {
        setObjectName("frm_prnSetDlg");
        setWindowTitle(T("打印机设置"));
        setFont(DialogFont());
        setFixedSize(407, 367);

        MakeLabel(this, "打印机型号", 12, 14, 70);
        cbPrinters = new QComboBox(this);
        cbPrinters->setObjectName("cbPrinters");
        // Editable without inserting, so typed text never adds an item; PrinterIndex and
        // PaperTypeIndex therefore reconcile the typed text with the list.
        cbPrinters->setEditable(true);
        cbPrinters->setInsertPolicy(QComboBox::NoInsert);
        cbPrinters->setGeometry(86, 10, 305, 22);
        MakeLabel(this, "当前默认打印机", 12, 42, 90);
        CurrentPrinter = new QLineEdit(this);
        CurrentPrinter->setObjectName("CurrentPrinter");
        CurrentPrinter->setReadOnly(true);
        CurrentPrinter->setGeometry(104, 38, 160, 22);
        Button1 = new QPushButton(T("设为默认打印机(&D)"), this);
        Button1->setObjectName("Button1");
        Button1->setGeometry(270, 37, 121, 24);
        Button2 = new QPushButton(T("打印机属性(&P)"), this);
        Button2->setObjectName("Button2");
        Button2->setGeometry(270, 66, 121, 24);
        Button2->hide();

        auto* paper = new QGroupBox(T("纸张"), this);
        paper->setGeometry(8, 70, 225, 190);
        MakeLabel(paper, "纸张大小", 10, 24, 60);
        cbPaperTypes = new QComboBox(paper);
        cbPaperTypes->setObjectName("cbPaperTypes");
        cbPaperTypes->setEditable(true);
        cbPaperTypes->setInsertPolicy(QComboBox::NoInsert);
        cbPaperTypes->setGeometry(72, 20, 145, 22);
        MakeLabel(paper, "宽度:高度", 10, 52, 60);
        cbPaperWidth = new QComboBox(paper);
        cbPaperWidth->setObjectName("cbPaperWidth");
        cbPaperWidth->setGeometry(72, 48, 70, 22);
        cbPaperWidth->setEnabled(false);
        cbPaperHeight = new QComboBox(paper);
        cbPaperHeight->setObjectName("cbPaperHeight");
        cbPaperHeight->setGeometry(147, 48, 70, 22);
        cbPaperHeight->setEnabled(false);

        Pl_view = new QFrame(paper);
        Pl_view->setObjectName("Pl_view");
        Pl_view->setFrameShape(QFrame::StyledPanel);
        Pl_view->setGeometry(8, 78, 210, 104);
        chbCustomer = new QCheckBox(T("自定义纸张"), Pl_view);
        chbCustomer->setObjectName("chbCustomer");
        chbCustomer->setGeometry(8, 6, 120, 18);
        MakeLabel(Pl_view, "页面宽度", 8, 36, 60);
        // The custom size starts at 2970 by 2100, in the 0.1 mm units the labels show.
        edwidth = new QLineEdit(T("2970"), Pl_view);
        edwidth->setObjectName("edwidth");
        edwidth->setGeometry(70, 32, 70, 22);
        MakeLabel(Pl_view, "0.1毫米", 146, 36, 60);
        MakeLabel(Pl_view, "页面高度", 8, 70, 60);
        edheight = new QLineEdit(T("2100"), Pl_view);
        edheight->setObjectName("edheight");
        edheight->setGeometry(70, 66, 70, 22);
        MakeLabel(Pl_view, "0.1毫米", 146, 70, 60);

        auto* orientation = new QGroupBox(T("页面方向"), this);
        orientation->setGeometry(8, 266, 225, 60);
        rPortrait = new QRadioButton(T("纵向"), orientation);
        rPortrait->setObjectName("rPortrait");
        rPortrait->setProperty("tag", 1);
        rPortrait->setGeometry(10, 18, 60, 18);
        rPortrait->setChecked(true);
        rLandscape = new QRadioButton(T("横向"), orientation);
        rLandscape->setObjectName("rLandscape");
        rLandscape->setProperty("tag", 2);
        rLandscape->setGeometry(10, 38, 60, 18);
        imgPortrait = new QLabel(orientation);
        imgPortrait->setObjectName("imgPortrait");
        imgPortrait->setPixmap(SheetPicture(false));
        imgPortrait->setGeometry(150, 14, 40, 40);
        // Both pictures share one place; rPortraitClick shows the one that belongs to the checked
        // button.
        imgLandscape = new QLabel(orientation);
        imgLandscape->setObjectName("imgLandscape");
        imgLandscape->setPixmap(SheetPicture(true));
        imgLandscape->setGeometry(150, 14, 40, 40);
        imgLandscape->hide();

        grb_view = new QGroupBox(T("页面预览"), this);
        grb_view->setObjectName("grb_view");
        grb_view->setGeometry(238, 92, 161, 234);
        // The thumbnail, made for the call.
        image = new TPageImage(grb_view);
        // The thumbnail fills the group inside a 5-pixel border, 20 pixels below the title, which
        // gives 151 by 204.
        image->setGeometry(5, 20, grb_view->width() - 10, grb_view->height() - 30);

        BtnOk = new QPushButton(T("确定"), this);
        BtnOk->setObjectName("BtnOk");
        BtnOk->setGeometry(236, 334, 75, 25);
        BtnOk->setDefault(true);
        BitBtn2 = new QPushButton(T("取消"), this);
        BitBtn2->setObjectName("BitBtn2");
        BitBtn2->setGeometry(318, 334, 75, 25);

        BuildHiddenGroups();

        // The two list handlers are skipped while a Loading guard is alive, so refilling or
        // selecting in code neither reloads the printer nor resets the orientation.
        connect(cbPrinters, &QComboBox::currentIndexChanged, this, plat::Handler([this] {
                    if (!loading_) cbPrintersChange();
                }));
        connect(cbPaperTypes, &QComboBox::currentIndexChanged, this, plat::Handler([this] {
                    if (!loading_) cbPaperTypesChange();
                }));
        // Each radio button reports only its turning on, so one change of orientation runs
        // rPortraitClick once rather than once per button.
        connect(rPortrait, &QRadioButton::toggled, this, plat::Handler([this](bool on) {
                    if (on) rPortraitClick();
                }));
        connect(rLandscape, &QRadioButton::toggled, this, plat::Handler([this](bool on) {
                    if (on) rPortraitClick();
                }));
        connect(edwidth, &QLineEdit::textChanged, this, plat::Handler([this] { edwidthChange(); }));
        connect(edheight, &QLineEdit::textChanged, this, plat::Handler([this] { edwidthChange(); }));
        connect(Button1, &QPushButton::clicked, this, plat::Handler([this] { Button1Click(); }));
        connect(Button2, &QPushButton::clicked, this, plat::Handler([] { Printer()->ShowPrinterProperties(); }));
        connect(BtnOk, &QPushButton::clicked, this, plat::Handler([this] { BtnOkClick(); }));
        connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    }

    // ---- opening ----

    bool LoadPrinterLists() {
        // Fills the printer and paper lists and selects the printer's current printer and paper.
        // It returns false after a message when the printer is not ready or reading its lists
        // throws, and the dialog is then never shown.
        TPrinter* printer = Printer();
        if (!printer->IsPrinterReady()) {
            ShowInfo(G("当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!"));
            return false;
        }
        try {
            Loading guard(this);
            cbPrinters->clear();
            for (const AnsiString& name : printer->GetPrinters()) cbPrinters->addItem(ToQ(name));
            FillPaperLists(*printer);
            int32_t index = printer->GetPrinterIndex();
            cbPrinters->setCurrentIndex(index);
            CurrentPrinter->setText(ToQ(printer->GetPrinters()[index]));
            // The paper code is turned into a list position so that all three paper lists select
            // the same entry.
            SelectPaper(printer->IndexOfPaperCode(printer->PaperCode()));
            return true;
        } catch (const Exception& e) {
            ShowInfo(G("获取打印机纸张信息出错！可能是打印机当前不可使用。") + e.Message());
            return false;
        }
    }

    // Shows a stored choice: the orientation first, then the paper by its name, falling back to
    // the printer's current paper when that name is not in the list.
    void Open(const TCPrinterInfo& info) {
        bool landscape = info.Orientation != 0;
        {
            Loading guard(this);
            shownLandscape_ = landscape;  // the edits hold the page as it stands in this orientation
            (landscape ? rLandscape : rPortrait)->setChecked(true);
        }
        // Checking a button inside the guard already ran rPortraitClick through toggled, with no
        // swap because shownLandscape_ was set first; this call covers a button that was already
        // checked, which emits nothing.
        rPortraitClick();
        int index = cbPaperTypes->findText(ToQ(info.PaperName), Qt::MatchExactly);
        if (index < 0) index = Printer()->CurrentPaperIndex();
        // A stored custom paper writes its size into the width and height lists at that position
        // as well as into the edits, so both the custom and the list path of edwidthChange and
        // BtnOkClick read it.
        if (info.PaperName == CustomPaperName() && index >= 0 && index < cbPaperWidth->count()) {
            cbPaperWidth->setItemText(index, QString::number(info.Width));
            cbPaperHeight->setItemText(index, QString::number(info.Height));
            edwidth->setText(QString::number(info.Width));
            edheight->setText(QString::number(info.Height));
        }
        {
            // Selected under the guard so that cbPaperTypesChange does not force portrait over the
            // stored orientation; its other steps follow by hand.
            Loading guard(this);
            SelectPaper(index);
        }
        UpdateCustomPaperControls();
        edwidthChange();
    }

    // The answer of the last OK.
    TCPrinterInfo Answer;

private:
    // Saves the flag and restores it when the scope ends, also on an exception, so a nested guard
    // cannot end an outer one early.
    struct Loading {
        Tfrm_prnSetDlg* d;
        bool was;
        explicit Loading(Tfrm_prnSetDlg* dlg) : d(dlg), was(dlg->loading_) { d->loading_ = true; }
        ~Loading() { d->loading_ = was; }
    };

    // Makes the extra option groups and keeps them hidden; apart from rb_printAll, Spd_from and
    // spd_to, their controls can be reached only by object name.
    void BuildHiddenGroups() {
        auto* other = new QGroupBox(T("其它选项"), this);
        other->setEnabled(false);
        MakeLabel(other, "打印份数", 8, 20);
        MakeSpin(other, "spbCopy", 1, 50, 1, 80, 18);
        MakeLabel(other, "缩小打印", 8, 44);
        MakeSpin(other, "spbScan", 10, 100, 100, 80, 42, 10);
        other->hide();
        auto* offset = new QGroupBox(T("走纸误差"), this);
        MakeLabel(offset, "横向(X)", 8, 20);
        MakeSpin(offset, "sp_MoveOffSet", -1000, 1000, 1, 80, 18);
        MakeLabel(offset, "纵向(Y)", 8, 44);
        MakeSpin(offset, "SpinEdit1", -1000, 1000, 1, 80, 42);
        MakeLabel(offset, "0.1毫米", 144, 20);
        offset->hide();
        auto* range = new QGroupBox(T("打印范围"), this);
        rb_printAll = new QRadioButton(T("全部(&A)"), range);
        rb_printAll->setObjectName("rb_printAll");
        rb_printAll->setChecked(true);
        auto* pages = new QRadioButton(T("页码范围(G)"), range);
        pages->setObjectName("RadioButton2");
        Spd_from = MakeSpin(range, "Spd_from", 1, 9999, 1, 8, 44);
        spd_to = MakeSpin(range, "spd_to", 1, 9999, 1, 80, 44);
        range->hide();
    }

    // Fills the three paper lists in step: position i of each list describes the same paper, which
    // SelectPaper and cbPaperTypesChange rely on.
    void FillPaperLists(TPrinter& printer) {
        cbPaperTypes->clear();
        cbPaperWidth->clear();
        cbPaperHeight->clear();
        for (const AnsiString& v : printer.GetPaperWidths()) cbPaperWidth->addItem(ToQ(v));
        for (const AnsiString& v : printer.GetPaperHeights()) cbPaperHeight->addItem(ToQ(v));
        for (const AnsiString& v : printer.GetPaperNames()) cbPaperTypes->addItem(ToQ(v));
    }

    // Moves all three lists to one position; a position of -1 clears the selection in each.
    void SelectPaper(int index) {
        cbPaperHeight->setCurrentIndex(index);
        cbPaperWidth->setCurrentIndex(index);
        cbPaperTypes->setCurrentIndex(index);
    }

    // The paper list's position of the chosen paper; -1 when a name not in the list was typed.
    int PaperTypeIndex() const {
        // An editable combo can keep its current index while its text is typed over, and the text
        // then decides. Example: item 3 is selected and "Letter" is typed, which gives the
        // position of "Letter", or -1 when no item has that name.
        int index = cbPaperTypes->currentIndex();
        if (index >= 0 && cbPaperTypes->itemText(index) == cbPaperTypes->currentText()) return index;
        return cbPaperTypes->findText(cbPaperTypes->currentText(), Qt::MatchExactly);
    }

    int PrinterIndex() const {
        // The same reconciliation for the printer list, used by the default button and by OK.
        int index = cbPrinters->currentIndex();
        if (index >= 0 && cbPrinters->itemText(index) == cbPrinters->currentText()) return index;
        return cbPrinters->findText(cbPrinters->currentText(), Qt::MatchExactly);
    }

    // ---- handlers ----

    void cbPrintersChange() {
        // Switches the printer and rereads its papers before checking whether it is ready; when it
        // is not ready, the paper lists keep the previous printer's entries.
        TPrinter* printer = Printer();
        try {
            printer->SetPrinterIndex(cbPrinters->currentIndex());
            printer->ReloadPaperInfo();
            if (!printer->IsPrinterReady()) {
                ShowInfo(G("当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!"));
                return;
            }
            Loading guard(this);
            FillPaperLists(*printer);
            SelectPaper(printer->IndexOfPaperCode(printer->PaperCode()));
        } catch (const Exception& e) {
            ShowInfo(G("获取打印机纸张信息出错！可能是打印机当前不可使用。") + e.Message());
        }
    }

    void cbPaperTypesChange() {
        // Keeps width and height on the paper just chosen; every paper change returns the
        // orientation to portrait.
        int index = cbPaperTypes->currentIndex();
        cbPaperWidth->setCurrentIndex(index);
        cbPaperHeight->setCurrentIndex(index);
        UpdateCustomPaperControls();
        // setChecked on a button that is already checked emits no toggled, hence the direct call
        // in that case.
        if (!rPortrait->isChecked())
            rPortrait->setChecked(true);  // runs the orientation handler
        else
            rPortraitClick();
    }

    void UpdateCustomPaperControls() {
        // The last entry of the paper list is taken as the custom paper; an empty list is never
        // custom.
        bool custom = cbPaperTypes->count() > 0 && cbPaperTypes->currentIndex() == cbPaperTypes->count() - 1;
        chbCustomer->setChecked(custom);
        Pl_view->setEnabled(custom);
        edwidth->setEnabled(custom);
        edheight->setEnabled(custom);
    }

    // Shows the picture of the orientation; the custom edits hold the page as it stands, so
    // they turn with each change of orientation, and only then.
    void rPortraitClick() {
        imgPortrait->setVisible(rPortrait->isChecked());
        imgLandscape->setVisible(rLandscape->isChecked());
        bool landscape = rLandscape->isChecked();
        // Example: portrait edits of 2970 wide and 2100 high become 2100 and 2970 when turned to
        // landscape, and turning back restores them; a repeated signal for the same orientation
        // swaps nothing.
        if (landscape != shownLandscape_) {
            shownLandscape_ = landscape;
            QString w = edwidth->text(), h = edheight->text();
            edwidth->setText(h);
            edheight->setText(w);
        }
        // Each setText has already redrawn through textChanged; this call redraws when nothing was
        // swapped.
        edwidthChange();
    }

    // The thumbnail: the custom page as the edits give it, a printer paper turned when landscape.
    void edwidthChange() {
        // Unreadable text gives 10 rather than 0, so PageSheetLayout still gets a positive size. A
        // list paper of 2100 by 2970 in landscape is drawn as 2970 by 2100, while the custom edits
        // are used as they stand because rPortraitClick has already turned them.
        int32_t w, h;
        if (chbCustomer->isChecked()) {
            w = NumberOr(edwidth->text(), 10);
            h = NumberOr(edheight->text(), 10);
        } else {
            w = NumberOr(cbPaperWidth->currentText(), 10);
            h = NumberOr(cbPaperHeight->currentText(), 10);
            if (rLandscape->isChecked()) std::swap(w, h);
        }
        image->DrawPage(w, h);
    }

    // Makes the printer chosen in the list the default.
    void Button1Click() {
        // A typed printer name that is not in the list leaves the printer index unchanged before
        // the default is set; the edit then shows whichever printer is current.
        TPrinter* printer = Printer();
        try {
            int index = PrinterIndex();
            if (index >= 0) printer->SetPrinterIndex(index);
            SetAsDefaultPrinter();
            CurrentPrinter->setText(ToQ(printer->GetPrinters()[printer->GetPrinterIndex()]));
        } catch (const Exception& e) {
            ShowInfo(e.Message());
        }
    }

    // Applies the choice; a choice the printer refuses is reported and the dialog stays open.
    void BtnOkClick() {
        // Starts from Answer, so fields left alone keep the caller's values, such as ToPage when
        // all pages are chosen.
        TPrinter* printer = Printer();
        TCPrinterInfo info = Answer;
        try {
            printer->SetPrinterIndex(PrinterIndex());
            info.Orientation = rPortrait->isChecked() ? 0 : 1;
            info.PaperName = FromQ(cbPaperTypes->currentText());
            if (rb_printAll->isChecked()) {
                // -999 as FromPage marks printing all pages.
                info.FromPage = -999;
            } else {
                info.FromPage = Spd_from->value();
                info.ToPage = spd_to->value();
            }
            if (chbCustomer->isChecked()) {
                // A custom size goes to the printer as entered, with 2970 by 2100 used for
                // unreadable text; a list paper is set by its code together with the list's size
                // and the orientation.
                info.Width = NumberOr(edwidth->text(), 2970);
                info.Height = NumberOr(edheight->text(), 2100);
                printer->SetCustomPaperSize(info.Width, info.Height);
            } else {
                info.Width = NumberOr(cbPaperWidth->currentText(), 2970);
                info.Height = NumberOr(cbPaperHeight->currentText(), 2100);
                printer->SetPaper(printer->PaperCodeAt(PaperTypeIndex()), info.Width, info.Height, info.Orientation,
                                  1, 100);
            }
        } catch (const Exception& e) {
            ShowInfo(e.Message());
            return;
        }
        // Answer changes only after the printer has taken every setting; after an exception it
        // still holds the earlier choice.
        Answer = info;
        accept();
    }

public:
    QComboBox* cbPrinters;
    QLineEdit* CurrentPrinter;
    QPushButton* Button1;
    QPushButton* Button2;
    QComboBox* cbPaperTypes;
    QComboBox* cbPaperWidth;
    QComboBox* cbPaperHeight;
    QFrame* Pl_view;
    QCheckBox* chbCustomer;
    QLineEdit* edwidth;
    QLineEdit* edheight;
    QRadioButton* rPortrait;
    QRadioButton* rLandscape;
    QLabel* imgPortrait;
    QLabel* imgLandscape;
    QGroupBox* grb_view;
    QPushButton* BtnOk;
    QPushButton* BitBtn2;
    QRadioButton* rb_printAll = nullptr;
    QSpinBox* Spd_from = nullptr;
    QSpinBox* spd_to = nullptr;
    TPageImage* image;

private:
    bool loading_ = false;
    bool shownLandscape_ = false;
};

bool ShowPrinterSetup(TCPrinterInfo& Info) {
    // A new dialog is made for each call and published in frm_prnSetDlg. clear is declared after
    // dialog, so it is destroyed first, and the pointer is null before the dialog is deleted on
    // every return.
    plat::AssertUiThread("frm_prnSetDlg");
    auto dialog = std::make_unique<Tfrm_prnSetDlg>();
    frm_prnSetDlg = dialog.get();
    struct Clear {
        ~Clear() { frm_prnSetDlg = nullptr; }
    } clear;
    // A printer that cannot list its papers ends the call with false before anything is shown.
    if (!dialog->LoadPrinterLists()) return false;
    dialog->Answer = Info;
    dialog->Open(Info);
    // Info is written back only on OK; cancel leaves it untouched.
    if (plat::CurrentPresenter().ExecDialog(*dialog, "Tfrm_prnSetDlg") != QDialog::Accepted) return false;
    Info = dialog->Answer;
    return true;
}

// ---- page range ----

namespace {

class TDlgPageRange : public QDialog {
public:
    // Both page spins run from 1 to maxPage and the copies spin from 1 to 999; the range panel
    // appears once RbtRang is clicked.
    explicit TDlgPageRange(int32_t maxPage) {
        setObjectName("DlgPageRange");
        setWindowTitle(T("打印范围："));
        setFont(DialogFont());
        setFixedSize(347, 163);
        auto* group = new QGroupBox(T("请指定需要打印的页数："), this);
        group->setGeometry(8, 8, 240, 110);
        RallPage = new QRadioButton(T("全部打印"), group);
        RallPage->setObjectName("RallPage");
        RallPage->setGeometry(12, 22, 100, 18);
        RallPage->setChecked(true);
        RbtRang = new QRadioButton(T("指定范围"), group);
        RbtRang->setObjectName("RbtRang");
        RbtRang->setGeometry(12, 46, 100, 18);
        PanleNuber = new QFrame(group);
        PanleNuber->setObjectName("PanleNuber");
        PanleNuber->setGeometry(8, 70, 224, 32);
        MakeLabel(PanleNuber, "从：", 4, 8, 24);
        Spd_from = MakeSpin(PanleNuber, "Spd_from", 1, maxPage, 1, 28, 5);
        MakeLabel(PanleNuber, "到：", 112, 8, 24);
        spd_to = MakeSpin(PanleNuber, "spd_to", 1, maxPage, 1, 136, 5);
        PanleNuber->hide();
        MakeLabel(this, "打印份数：", 12, 132, 70);
        Spd_Copys = MakeSpin(this, "Spd_Copys", 1, 999, 1, 84, 128);
        Button1 = new QPushButton(T("确定(&OK)"), this);
        Button1->setObjectName("Button1");
        Button1->setGeometry(260, 16, 75, 25);
        Button1->setDefault(true);
        Button2 = new QPushButton(T("取消(&C)"), this);
        Button2->setObjectName("Button2");
        Button2->setGeometry(260, 50, 75, 25);
        connect(RbtRang, &QRadioButton::clicked, this, [this] { PanleNuber->setVisible(RbtRang->isChecked()); });
        connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
        connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    }

    QRadioButton* RallPage;
    QRadioButton* RbtRang;
    QFrame* PanleNuber;
    QSpinBox* Spd_from;
    QSpinBox* spd_to;
    QSpinBox* Spd_Copys;
    QPushButton* Button1;
    QPushButton* Button2;
};

}  // namespace

// Returns the number of copies, or 0 on cancel; Range is rewritten only when the range button was
// chosen, so printing all pages keeps it as given.
int32_t AskPageRange(TPageRange& Range) {
    // The edits reach at least to the last page of the run, so no page is cut off.
    int32_t maxPage = std::max<int32_t>(1000, Range.To);
    // Example: a Range.To of 2500 allows pages up to 2500, while a Range.To of 300 still allows
    // 1000.
    TDlgPageRange dialog(maxPage);
    // The spins clamp values outside 1 to maxPage, so a From of 0 is shown and returned as 1.
    dialog.Spd_from->setValue(Range.From);
    dialog.spd_to->setValue(Range.To);
    dialog.Spd_Copys->setValue(1);
    if (plat::CurrentPresenter().ExecDialog(dialog, "TDlgPageRange") != QDialog::Accepted) return 0;
    if (dialog.RbtRang->isChecked()) {
        Range.From = dialog.Spd_from->value();
        Range.To = dialog.spd_to->value();
    }
    return dialog.Spd_Copys->value();
}
