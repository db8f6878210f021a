#include "control/designer/C_design.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <set>

#include "control/designer/Ruler.h"
#include "control/designer/SaveStyleDialog.h"
#include "control/designer/ToolBarRows.h"
#include "engine/formats/TemplateFormat.h"
#include "engine/printer/CPrinters.h"
#include "engine/grid/ReportControl.h"
#include "engine/preview/Preview.h"
#include "engine/support/Config.h"
#include "platform/ui/handler.h"
#include "platform/ui/messages.h"
#include "engine/support/Utils.h"
#include "platform/base/numfmt.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/ui/ui.h"
#include "platform/base/qtext.h"
#include "platform/ui/ui_thread.h"

using plat::FromQ;
using plat::ToQ;

TdesignForm* designForm = nullptr;

namespace {
constexpr int32_t kStreamVersion = 43619;
}  // namespace

TdesignForm* CreateDesignForm() {
    plat::AssertUiThread("designForm");
    if (!designForm) designForm = new TdesignForm();
    return designForm;
}

namespace {
// Holds per form, and the forms to free when their holds end.
std::map<TdesignForm*, int> g_holds;
std::set<TdesignForm*> g_freeWhenReleased;
}  // namespace

void FreeDesignForm() {
    plat::AssertUiThread("designForm");
    TdesignForm* form = designForm;
    designForm = nullptr;
    if (form && g_holds.count(form)) {
        g_freeWhenReleased.insert(form);
        return;
    }
    delete form;
}

TDesignFormHold::TDesignFormHold(TdesignForm* form) : form_(form) {
    plat::AssertUiThread("designForm");
    if (form_) ++g_holds[form_];
}

TDesignFormHold::~TDesignFormHold() {
    if (!form_) return;
    auto it = g_holds.find(form_);
    if (it == g_holds.end() || --it->second > 0) return;
    g_holds.erase(it);
    if (g_freeWhenReleased.erase(form_)) delete form_;
}

bool DesignFormInUse() { return !g_holds.empty(); }

TdesignForm::TdesignForm(QWidget* parent)
    : QDialog(parent), Main_run(std::make_unique<TReportRun>()), adoQue(std::make_unique<TStyleDatabase>()) {
    setObjectName("TdesignForm");
    Main_run->Windows = &PreviewWindows();
    QFont font = plat::FontFromLogFont(TReportCell::DefaultFont());
    font.setPixelSize(12);
    setFont(font);
    resize(kDesignWidth, kDesignHeight);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    FileMemory = std::make_unique<TMemoryStream>();
    BuildWindow();
    BuildActions();
    BuildFormatBar();
}

TdesignForm::~TdesignForm() {
    g_holds.erase(this);
    g_freeWhenReleased.erase(this);
    FileMemory.reset();
    if (designForm == this) designForm = nullptr;
}

namespace {

QToolButton* AddButton(QWidget* parent, QBoxLayout* layout, const char* name, const char* caption,
                       const char* hint = nullptr) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(caption));
    if (hint) b->setToolTip(QString::fromUtf8(hint));
    b->setAutoRaise(true);  // flat
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
    return b;
}

QFrame* LoweredPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return panel;
}

}  // namespace

void TdesignForm::BuildWindow() {
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    // Main toolbar.
    MainPanel = LoweredPanel(this, "MainPanel");
    MainPanel->setMinimumHeight(28);
    auto* bar = new QHBoxLayout(MainPanel);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(1);
    SpeedButton6 = AddButton(MainPanel, bar, "SpeedButton6", "新建");
    btn_open = AddButton(MainPanel, bar, "btn_open", "打开");
    Toolsave = AddButton(MainPanel, bar, "Toolsave", "保存");
    btn_saveOther = AddButton(MainPanel, bar, "btn_saveOther", "另存为样式", "另存为样式");
    Toolpreview = AddButton(MainPanel, bar, "Toolpreview", "预览");
    Toolpreview->setCheckable(true);
    SpeedButton15 = AddButton(MainPanel, bar, "SpeedButton15", "打印格式", "打印当前报表格式内容");
    SpeedButton4 = AddButton(MainPanel, bar, "SpeedButton4", "重新装入", "重新装入修改前报表样式文件");
    fontbox = new QComboBox(MainPanel);
    fontbox->setObjectName("fontbox");
    fontbox->setToolTip(QStringLiteral("单元格内字体名称"));
    fontbox->setMinimumWidth(77);
    bar->addWidget(fontbox);
    fontsize = new QComboBox(MainPanel);
    fontsize->setObjectName("fontsize");
    fontsize->setEditable(true);
    fontsize->setToolTip(QStringLiteral("单元格内字体大小"));
    fontsize->setMinimumWidth(46);
    for (const char* size : {"4", "5", "6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26",
                             "28", "36", "48", "72"})
        fontsize->addItem(QString::fromLatin1(size));
    bar->addWidget(fontsize);
    bold = AddButton(MainPanel, bar, "bold", "B", "文字加粗");
    italic = AddButton(MainPanel, bar, "italic", "I", "文字斜体");
    underline = AddButton(MainPanel, bar, "underline", "U", "文字加下划线");
    left1 = AddButton(MainPanel, bar, "left1", "左", "单元格中的文字左对齐");
    center1 = AddButton(MainPanel, bar, "center1", "居中", "单元格中的文字左右居中对齐");
    right1 = AddButton(MainPanel, bar, "right1", "右", "单元格中的文字右对齐");
    top1 = AddButton(MainPanel, bar, "top1", "上", "单元格中的文字上对齐");
    medium1 = AddButton(MainPanel, bar, "medium1", "中", "单元格中的文字居中");
    bottom1 = AddButton(MainPanel, bar, "bottom1", "下", "单元格中的文字下对齐");
    cmb_scan = new QComboBox(MainPanel);
    cmb_scan->setObjectName("cmb_scan");
    cmb_scan->setMinimumWidth(60);
    for (const char* zoom : {"200", "175", "150", "125", "100", "75", "50", "25"}) cmb_scan->addItem(QString::fromLatin1(zoom));
    bar->addWidget(cmb_scan);
    Cmb_printMod = new QComboBox(MainPanel);
    Cmb_printMod->setObjectName("Cmb_printMod");
    Cmb_printMod->setMinimumWidth(113);
    Cmb_printMod->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(Cmb_printMod);
    spb_exit = AddButton(MainPanel, bar, "spb_exit", "关闭");
    bar->addStretch();
    form->addWidget(MainPanel);
    // A screen narrower than the bar (1024 pixels) gets its last items in a second row.
    new TToolBarRows(MainPanel, bar, form);

    // The scroll box with the rulers, the left toolbar and the grid.
    KDScrollBox1 = new TKDScrollBox(this);
    KDScrollBox1->setObjectName("KDScrollBox1");
    KDScrollBox1->setWidgetResizable(true);
    KDScrollBox1->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    inner->setObjectName("KDScrollBox1Contents");
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    HRuler = new TKD_Ruler(inner);
    HRuler->setObjectName("HRuler");
    HRuler->setFixedHeight(15);
    rows->addWidget(HRuler);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    Panel1 = LoweredPanel(inner, "Panel1");
    auto* left = new QVBoxLayout(Panel1);
    left->setContentsMargins(1, 1, 1, 1);
    left->setSpacing(0);
    spb_lockGrid = AddButton(Panel1, left, "spb_lockGrid", "锁定", "锁定表格线条,不允许编辑线条.");
    spb_lockGrid->setCheckable(true);
    SpeedButton2 = AddButton(Panel1, left, "SpeedButton2", "选择字段");
    spb_addline = AddButton(Panel1, left, "spb_addline", "添加一行");
    spb_insertLine = AddButton(Panel1, left, "spb_insertLine", "插入行");
    spb_delLine = AddButton(Panel1, left, "spb_delLine", "删除行");
    spb_DellCell = AddButton(Panel1, left, "spb_DellCell", "删除单元格");
    Spb_AddCell = AddButton(Panel1, left, "Spb_AddCell", "添加单元格");
    spb_inc_lineHeight = AddButton(Panel1, left, "spb_inc_lineHeight", "增加行距", "增加行间距");
    spb_dec_lineHeight = AddButton(Panel1, left, "spb_dec_lineHeight", "减少行距", "减少行间距");
    spb_avgWidth = AddButton(Panel1, left, "spb_avgWidth", "平均列宽", "平均分配各列的宽度");
    spb_avgheight = AddButton(Panel1, left, "spb_avgheight", "平均行高", "平均分配各行的宽度");
    spb_VSplitCell = AddButton(Panel1, left, "spb_VSplitCell", "横向拆分");
    spb_HsplitCell = AddButton(Panel1, left, "spb_HsplitCell", "纵向拆分");
    spb_combine_cell = AddButton(Panel1, left, "spb_combine_cell", "合并单元格");
    SpeedButton14 = AddButton(Panel1, left, "SpeedButton14", "单元格属性");
    SpeedButton19 = AddButton(Panel1, left, "SpeedButton19", "颜色", "单元格的颜色");
    SpeedButton18 = AddButton(Panel1, left, "SpeedButton18", "图片", "单元格插入图片");
    SpeedButton21 = AddButton(Panel1, left, "SpeedButton21", "报表属性");
    SpeedButton20 = AddButton(Panel1, left, "SpeedButton20", "行高", "设置行高");
    SpeedButton3 = AddButton(Panel1, left, "SpeedButton3", "边框", "边框线条类型");
    SpeedButton22 = AddButton(Panel1, left, "SpeedButton22", "打印机");
    SpeedButton1 = AddButton(Panel1, left, "SpeedButton1", "另存为文件", "另存为文件");
    SpeedButton5 = AddButton(Panel1, left, "SpeedButton5", "特殊字符");
    left->addStretch();
    SpeedButton9 = AddButton(Panel1, left, "SpeedButton9", "自定义字段", "添加报表自定义字段");
    SpeedButton9->hide();
    for (QToolButton* b : Panel1->findChildren<QToolButton*>()) b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Panel1->setFixedWidth(Panel1->sizeHint().width());
    body->addWidget(Panel1);
    VRuler = new TKD_Ruler(inner);
    VRuler->setObjectName("VRuler");
    VRuler->setFixedWidth(14);
    body->addWidget(VRuler);
    ScrollBox2 = new TKDScrollBox(inner);
    ScrollBox2->setObjectName("ScrollBox2");
    ScrollBox2->setFrameShape(QFrame::NoFrame);
    Main_RPT = new TReportControl(ScrollBox2);
    Main_RPT->setObjectName("Main_RPT");
    ScrollBox2->setWidget(Main_RPT);
    body->addWidget(ScrollBox2, 1);
    rows->addLayout(body, 1);
    KDScrollBox1->setWidget(inner);
    form->addWidget(KDScrollBox1, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    const int widths[4] = {100, 200, 80, 120};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusBar->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    form->addWidget(StatusBar);

    // Ruler settings.
    QFont rulerFont(QStringLiteral("Ms Serif"));
    rulerFont.setPixelSize(8);
    HRuler->setFont(rulerFont);
    VRuler->setFont(rulerFont);
    HRuler->SetLengthCM(128);
    HRuler->SetLengthMM(5);
    HRuler->SetLineColor(QColor(0x80, 0, 0));
    HRuler->SetStartOffset(37);
    HRuler->SetRulerLength(204);
    HRuler->SetOrientation(roBottom);
    HRuler->SetOffSet(0);
    HRuler->SetDisplayDevice(DPrinter);
    HRuler->SetMouseView(37);
    VRuler->SetLengthCM(8388736);
    VRuler->SetLengthMM(5);
    VRuler->SetLineColor(QColor(0x80, 0, 0x80));
    VRuler->SetStartOffset(0);
    VRuler->SetRulerLength(297);
    VRuler->SetOrientation(roLeft);
    VRuler->SetOffSet(0);
    VRuler->SetMouseView(0);

    ScrollBox2->OnHScroll = [this](TKDScrollBox*) {
        HRuler->SetStartOffset(RulerZero() - ScrollBox2->horizontalScrollBar()->value());
    };
    ScrollBox2->OnVScroll = [this](TKDScrollBox*) {
        VRuler->SetStartOffset(-ScrollBox2->verticalScrollBar()->value());
        VRuler->SetRulerLength(Main_RPT->PageHeightMM / 10);
    };
    Main_RPT->OnMouseMove = [this](TReportControl*, TShiftState, int x, int y) {
        HRuler->SetMouseView(x);
        VRuler->SetMouseView(y);
    };
}

void TdesignForm::SetCaption(const AnsiString& name) {
    setWindowTitle(ToQ(plat::Format(G("Velora打印管理器，当前报表名称：【%s】"), {name})));
}

void TdesignForm::FillStyleCombo(const std::vector<AnsiString>& items, int32_t index) {
    const QSignalBlocker block(Cmb_printMod);
    Cmb_printMod->clear();
    for (const AnsiString& line : items) Cmb_printMod->addItem(ToQ(line));
    Cmb_printMod->setCurrentIndex(index < Cmb_printMod->count() ? index : -1);
    shownStyle_ = Cmb_printMod->currentIndex();
}

// ---- window ----

bool TdesignForm::CheckNameIsEmppty(const AnsiString& Name) {
    if (!Name.empty()) return true;
    ShowInfo(G("请新建一个表格，请将其保存，然后再执行这个操作!"));
    return false;
}

void TdesignForm::ShowPageInfo() {
    const int32_t w = Main_RPT->PageWidthMM / 10;
    const int32_t h = Main_RPT->PageHeightMM / 10;
    HRuler->SetRulerLength(w);
    VRuler->SetRulerLength(h);
    StatusPanels[0]->setText(ToQ(plat::Format(G("纸张名称：%s"), {Main_RPT->PaperName})));
    StatusPanels[1]->setText(ToQ(plat::Format(G(" 宽:【%d毫米】高:【%d毫米】"), {int64_t(w), int64_t(h)})));
    StatusPanels[2]->setText(QString::fromUtf8(Main_RPT->Borientation != 0 ? "【横向】" : "【纵向】"));
    TRect m;
    Main_RPT->GetMargins(m);
    StatusPanels[3]->setText(ToQ(plat::Format(G("左边距：%d毫米 右边距：%d毫米 上边距:%d毫米 下边距:%d毫米"),
                                            {int64_t(m.Left), int64_t(m.Right), int64_t(m.Top), int64_t(m.Bottom)})));
}

// The faces templates name; the painting maps each to an installed font.
static const char* const kFaceNames[] = {"宋体", "新宋体", "黑体", "楷体_GB2312", "仿宋_GB2312", "隶书", "幼圆",
                                         "Arial", "Courier New", "Times New Roman"};

void TdesignForm::FormShow() {
    {
        const QSignalBlocker a(cmb_scan), b(fontbox), c(fontsize);
        cmb_scan->setCurrentIndex(4);
        fontbox->clear();
        for (const char* face : kFaceNames) fontbox->addItem(QString::fromUtf8(face));
        fontbox->setCurrentIndex(1);
        fontsize->setCurrentIndex(1);
        const int song = fontbox->findText(QStringLiteral("宋体"), Qt::MatchExactly);
        if (song >= 0) fontbox->setCurrentIndex(song);
    }
    if (!Printer()->GetPrinters().empty()) HRuler->SetDisplayDevice(DPrinter);
    HRuler->SetStartOffset(RulerZero());
    ShowPageInfo();
}

// The left toolbar and the vertical ruler stand before the grid: the horizontal ruler's
// millimetre 0 lies above the grid's left edge.
int TdesignForm::RulerZero() const { return Panel1->width() + VRuler->width(); }

void TdesignForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    plat::RunHandler([this] {
        // Before the window system maps the window: a position of its own is kept on the screen,
        // else the window manager places it.
        FitOnScreen(testAttribute(Qt::WA_Moved));
        FormShow();
    });
}

// ---- size on the screen ----

namespace {

// The frame around a top-level window: its own once the window system has told it, else that
// of another shown window of the program (a window manager frames them alike), else none.
QMargins FrameOf(const QWidget& window) {
    const auto known = [](const QWidget* w) {
        const QWindow* handle = w->windowHandle();
        return handle && w->isVisible() ? handle->frameMargins() : QMargins();
    };
    if (const QMargins own = known(&window); !own.isNull()) return own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && !(other->windowFlags() & Qt::FramelessWindowHint))
            if (const QMargins margins = known(other); !margins.isNull()) return margins;
    return {};
}

constexpr Qt::WindowStates kNotRestored = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;

}  // namespace

void TdesignForm::FitOnScreen(bool place) {
    if (windowState() & kNotRestored) return;
    const QScreen* where = screen();
    if (!where) return;
    const QRect area = where->availableGeometry();
    const QMargins frame = FrameOf(*this);
    const QSize room = area.marginsRemoved(frame).size();
    // On a screen smaller than the window's minimum size, the minimum size wins.
    const QSize fitted = size().boundedTo(room);
    if (fitted != size()) resize(fitted);
    if (!place) return;
    // The frame's top left corner (the position of a window), moved as little as brings the
    // frame onto the area; a frame wider or taller than the area starts at its edge.
    const QSize outer = size().grownBy(frame);
    const QPoint at = pos();
    const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at) move(x, y);
}

void TdesignForm::FitWhenRestored() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            plat::RunHandler([this] {
                if (!restoring_ || (windowState() & kNotRestored)) return;
                // Until the window system has given the restored geometry the window keeps its
                // maximised one: wait for its next resize.
                if (size() == maximisedAt_) return;
                restoring_ = false;
                FitOnScreen(true);
            });
        },
        Qt::QueuedConnection);
}

// A window manager restores the geometry the window had before it was maximised, which was cut
// to the screen with the frame of another window (its own is known only once it is shown):
// once restored it is cut again with its own.
void TdesignForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if ((before & (Qt::WindowMaximized | Qt::WindowFullScreen)) && !(windowState() & kNotRestored)) {
        restoring_ = true;
        plat::RunHandler([this] { FitWhenRestored(); });
    }
}

void TdesignForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        maximisedAt_ = size();
    else if (restoring_)
        plat::RunHandler([this] { FitWhenRestored(); });
}

// ---- unsaved changes ----

namespace {
std::vector<uint8_t> GridImage(TReportControl& grid) {
    TMemoryStream s;
    if (!grid.SaveToStream(s, kStreamVersion)) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
    s.SetPosition(0);
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}
}  // namespace

void TdesignForm::MarkStored() { storedImage_ = GridImage(*Main_RPT); }

bool TdesignForm::GridChanged() {
    return GridImage(*Main_RPT) != storedImage_;
}

bool TdesignForm::CanDropChanges() {
    if (!GridChanged()) return true;
    const int answer = plat::CurrentPresenter().MessageBox(G("当前报表已经修改，是否保存修改？"), G("Velora系统提示！"),
                                                           plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
    if (answer == plat::IDNO) return true;
    if (answer != plat::IDYES) return false;
    act_SaveExecute();
    // A save that was refused or cancelled keeps the window and the edits.
    return !GridChanged();
}

// Esc that reaches the window itself (not as its shortcut) does what act_close does.
void TdesignForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        plat::RunHandler([this] { act_closeExecute(); });
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The close box, Esc and act_close all end here: a changed grid is offered for saving first.
// Qt calls it from the close box and from its own Esc handling: it ends its errors itself (a
// save that failed keeps the window open).
void TdesignForm::reject() {
    plat::RunHandler([this] {
        if (isVisible() && !CanDropChanges()) return;
        QDialog::reject();
    });
}

std::vector<AnsiString> TdesignForm::StyleList() const {
    std::vector<AnsiString> items;
    for (int i = 0; i < Cmb_printMod->count(); ++i) items.push_back(FromQ(Cmb_printMod->itemText(i)));
    return items;
}

int32_t TdesignForm::StyleIndex() const { return Cmb_printMod->currentIndex(); }

// ---- the style database ----

bool TdesignForm::GetBriefList(const AnsiString& FileName, std::vector<AnsiString>& Items) {
    const bool result = adoQue->GetBriefList(FileName, Items);
    CurrentFileID = adoQue->CurrentFileID();
    return result;
}

int32_t TdesignForm::GetModeCount(const AnsiString& FileName) {
    const int32_t count = adoQue->GetModeCount(FileName);
    CurrentFileID = adoQue->CurrentFileID();
    return count;
}

TStyleRead TdesignForm::ReadRPTMode(int32_t Style, const AnsiString& FileName, std::vector<AnsiString>* Items) {
    const TStyleRead result = adoQue->ReadRPTMode(Style, FileName, Items, *FileMemory);
    CurrentFileID = adoQue->CurrentFileID();
    return result;
}

int32_t TdesignForm::ReadPTmodeID(const AnsiString& FileName) { return adoQue->ReadPTmodeID(FileName); }

bool TdesignForm::WriteRPTMode(int32_t Style, const AnsiString& FileName, const AnsiString& Caption) {
    FileMemory->Clear();
    if (!Main_RPT->SaveToStream(*FileMemory, kStreamVersion)) return false;
    const bool written = adoQue->WriteRPTMode(Style, FileName, Caption, *FileMemory);
    CurrentFileID = adoQue->CurrentFileID();
    return written;
}

// ---- opening and actions ----

bool TdesignForm::OpenReport(const TDataPacketBytes* M, const TDataPacketBytes* D, const AnsiString& FileName,
                             bool LoadFlag) {
    FileMemory = std::make_unique<TMemoryStream>();
    Main_RPT->ReportFileName = FileName;
    SetCaption(FileName);
    CurStyle = ReadPTmodeID(FileName);
    std::vector<AnsiString> items;
    const TStyleRead read = ReadRPTMode(CurStyle, Main_RPT->ReportFileName, &items);
    // A grid left as it was keeps its standing; any other outcome but a template read or
    // made here leaves a grid that must not be stored over the style.
    if (LoadFlag || read != TStyleRead::Found) templateRead_ = false;
    // A failed read was reported by the style database.
    templateFailed_ = read == TStyleRead::Failed;
    if (read == TStyleRead::NotFound) {
        // A report the database does not know gets a new basic style; a failed read writes
        // nothing over what is stored. The grid may still hold the report opened before: the
        // new one starts from an empty template, never from that report's. Without a report
        // name (an empty master names none) nothing is stored.
        Main_RPT->ResetTemplate();
        Main_RPT->NewTable(5, 5);
        // A template that could not be stored is no template: print stops at the empty stream.
        if (!FileName.empty() && !WriteRPTMode(0, Main_RPT->ReportFileName, AnsiString())) FileMemory->Clear();
        items = {BasicStyleListLine()};
        templateRead_ = true;
    } else if (read == TStyleRead::Found && FileMemory->Size() == 0) {
        // The report is known but holds no style of that number (a gap in the numbers).
        ShowInfo(G("读取模板文件出错！") + MakeStyleFileName(FileName, "KFL", CurStyle));
        templateFailed_ = true;
    } else if (read == TStyleRead::Found && LoadFlag) {
        templateRead_ = LoadStyleTemplate(*FileMemory, MakeStyleFileName(FileName, "KFL", CurStyle));
        if (!templateRead_) {
            // The window still opens, on an empty page: the user may choose another style or
            // make a new table. FileMemory keeps what was read, so that reloading says why again.
            Main_RPT->ResetTemplate();
            templateFailed_ = true;
        }
    }
    Main_RPT->update();
    Main_RPT->SetZoom(100);
    MarkStored();
    std::vector<TExpressInfo> expressions;
    for (const auto& e : Main_RPT->ExpressionList) expressions.push_back(*e);
    const bool prepared = Main_run->PrepareData(M, D, &expressions);
    FillStyleCombo(items, CurStyle);
    return prepared;
}

bool TdesignForm::ExecuteMode(int32_t Mode) {
    switch (Mode) {
        case 0: return PrintDirect();
        case 1: return PreviewReport();
        case 2: ShowDesigner(); return true;
        case 3: return true;
        default: ShowInfo(G("无效的参数！")); return false;
    }
}

bool TdesignForm::CheckCanRun() {
    if (Main_RPT->ReportFileName.empty()) {
        ShowInfo(G("没有指定配置文件*.Kfl,不能预览，请进入自定义编辑进行预览！"));
        return false;
    }
    if (Printer()->GetPrinters().empty()) {
        ShowMsg(G("未安装打印机,请到控制面板下面添加打印机！"), plat::MB_ICONWARNING);
        return false;
    }
    return true;
}

bool TdesignForm::PrintDirect() {
    if (!CheckCanRun()) return false;
    Main_run->ReportFile = Main_RPT->ReportFileName;
    if (FileMemory->Size() == 0) {
        ShowInfo(G("当前样式没有读到打印模板，不能打印！"));
        return false;
    }
    // A template the run refuses prints nothing (not pages of an empty or earlier template).
    if (!LoadRunTemplate()) return false;
    Main_run->BuildPages();
    return Main_run->PrintPages();
}

bool TdesignForm::PreviewReport() {
    if (!CheckCanRun()) {
        Toolpreview->setChecked(false);
        return false;
    }
    Toolpreview->setChecked(true);
    Main_run->ReportFile = Main_RPT->ReportFileName;
    if (!LoadRunTemplate()) {
        Toolpreview->setChecked(false);
        return false;
    }
    Main_run->BuildPages();
    Main_run->PreviewPages(true);
    Main_RPT->SetZoom(100);
    Toolpreview->setChecked(false);
    return !Main_run->ErrorFlag && !Main_run->PagesFailed();
}

void TdesignForm::ShowDesigner() {
    TdesignForm* form = CreateDesignForm();
    // The designer fills the screen; restored it has its design size, or what of it the screen
    // holds with the frame: the window manager restores the size it had before.
    form->FitOnScreen(false);
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
    plat::CurrentPresenter().ExecDialog(*form, "TdesignForm");
}

void TdesignForm::SelectStyle(int32_t N) {
    const AnsiString name = MakeStyleFileName(Main_RPT->ReportFileName, "KFL", N);
    // Read aside: FileMemory keeps the template of the style the grid holds until the new one
    // is in the grid.
    TMemoryStream read;
    const TStyleRead result = adoQue->ReadRPTMode(N, name, nullptr, read);
    CurrentFileID = adoQue->CurrentFileID();
    bool loaded = false;
    if (result == TStyleRead::Found && read.Size() > 0) {
        loaded = LoadStyleTemplate(read, name);
    } else {
        // The database failed, or the report holds no template under that number.
        ShowInfo(G("读取模板文件出错！") + name);
    }
    const int32_t held = shownStyle_;
    if (!loaded) {
        // The report goes on remembering the style the grid holds.
        if (result == TStyleRead::Found && held >= 0) {
            try {
                adoQue->SetLastUsedStyle(MakeStyleFileName(Main_RPT->ReportFileName, "KFL", 0), held);
            } catch (const std::exception& e) {
                ShowInfo(e.what());
            }
        }
        const QSignalBlocker block(Cmb_printMod);
        Cmb_printMod->setCurrentIndex(held);
        return;
    }
    *FileMemory = std::move(read);
    FileMemory->SetPosition(0);
    CurStyle = N;
    {
        const QSignalBlocker block(Cmb_printMod);
        Cmb_printMod->setCurrentIndex(N < Cmb_printMod->count() ? N : -1);
    }
    shownStyle_ = Cmb_printMod->currentIndex();
    CreateDesignForm()->SetCaption(name);
    Main_RPT->update();
    MarkStored();
    templateRead_ = true;
}

void TdesignForm::GetFileNameByID(int32_t ID, AnsiString& Name) { adoQue->GetFileNameByID(ID, Name); }

AnsiString TdesignForm::ShownStyleName() const {
    const int32_t style = Cmb_printMod->currentIndex() >= 0 ? Cmb_printMod->currentIndex() : CurStyle;
    return MakeStyleFileName(Main_RPT->ReportFileName, "KFL", style);
}

bool TdesignForm::LoadStyleTemplate(TStream& stream, const AnsiString& styleName) {
    stream.SetPosition(0);
    try {
        return Main_RPT->LoadFromStream(stream);  // a version the grid does not take is shown there
    } catch (const std::exception& e) {
        ShowInfo(G("读取模板文件出错！") + styleName + "\r" + TemplateFailureText(e));
        return false;
    }
}

bool TdesignForm::LoadRunTemplate() {
    try {
        return Main_run->LoadReportStream(*FileMemory);
    } catch (const std::exception& e) {
        ShowInfo(G("读取模板文件出错！") + ShownStyleName() + "\r" + TemplateFailureText(e));
        return false;
    }
}

bool TdesignForm::CanStoreStyle() {
    if (templateRead_) return true;
    ShowInfo(G("当前样式没有读到打印模板，不能保存！"));
    return false;
}

void TdesignForm::act_SaveExecute() {
    if (!openedFile_.empty()) {
        // A template file opened in the designer is saved back into that file.
        if (Main_RPT->SaveToFile(openedFile_)) MarkStored();
        return;
    }
    if (!CanStoreStyle()) return;
    CurStyle = Cmb_printMod->currentIndex();
    const AnsiString& report = Main_RPT->ReportFileName;
    AnsiString permission;
    GetConfig("CANSAVETO1", "", permission);
    if ((!report.empty() && permission == "YES") || CurStyle >= 1) {
        if (WriteRPTMode(CurStyle, MakeStyleFileName(report, "KFL", CurStyle), FromQ(Cmb_printMod->currentText())))
            MarkStored();
        return;
    }
    Toolsave->setDown(false);
    if (report.empty()) {
        QFileDialog dialog(this);
        dialog.setObjectName("SaveDialog");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDirectory(ToQ(GetDataPath()));
        if (plat::CurrentPresenter().ExecDialog(dialog, "SaveDialog") == QDialog::Accepted &&
            !dialog.selectedFiles().isEmpty() && Main_RPT->SaveToFile(FromQ(dialog.selectedFiles().first())))
            MarkStored();
        return;
    }
    if (CurStyle == 0) {
        ShowMsg(G("您在保存打印基本样式，这个样式不能保存。[基本样式]") + "\r" + G("在升级安装时会被覆盖！请用【保存为样式】方式保存。"),
                plat::MB_ICONSTOP);
        btn_saveOtherClick();
    }
}

void TdesignForm::btn_saveOtherClick() {
    if (!CanStoreStyle()) return;
    AnsiString name = Main_RPT->ReportFileName;
    int32_t index = Cmb_printMod->currentIndex();
    // A failed write keeps the report's name and last used style as they were.
    const TStyleSlots styles{
        [this](const AnsiString& base) { return GetModeCount(base); },
        [this](const AnsiString& base, std::vector<AnsiString>& items) { GetBriefList(base, items); },
        [this](int32_t style, const AnsiString& file, const AnsiString& caption) {
            return WriteRPTMode(style, file, caption);
        }};
    if (!ShowSaveStyleDialog(this, styles, name, index)) return;
    MarkStored();
    if (name != Main_RPT->ReportFileName) {
        Main_RPT->ReportFileName = name;
        std::vector<AnsiString> items;
        ReadRPTMode(index, Main_RPT->ReportFileName, &items);
        FillStyleCombo(items, index);
    }
}
