// The print preview window and its entry points for the report run.
#include "engine/preview/Preview.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <string>

#include "engine/printer/CPrinters.h"
#include "engine/dialogs/PrinterDialogs.h"
#include "engine/preview/PreviewForm.h"
#include "engine/grid/ReportControl.h"
#include "platform/ui/handler.h"
#include "platform/ui/messages.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"
#include "platform/base/qtext.h"
#include "platform/ui/ui_thread.h"

using plat::ToQ;

TPreviewForm* PreviewForm = nullptr;

namespace {

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// Zoom in per cent of each item of the zoom list; the third item reads "120%".
constexpr int32_t kZooms[] = {200, 150, 125, 100, 75, 50, 20};
const char* const kZoomItems[] = {"200%", "150%", "120%", "100%", "75%", "50%", "20%"};

// Suspends the painting of a widget for a scope.
class UpdatesOff {
public:
    explicit UpdatesOff(QWidget* widget) : widget_(widget), was_(widget->updatesEnabled()) {
        widget_->setUpdatesEnabled(false);
    }
    ~UpdatesOff() { widget_->setUpdatesEnabled(was_); }
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;

private:
    QWidget* widget_;
    bool was_;
};

// Runs an event handler: the preview tells an error in its own box; anything else ends at
// the handler's boundary as well.
template <typename F>
void Guarded(F&& handler) {
    plat::RunHandler([&] {
        try {
            handler();
        } catch (const std::exception& e) {
            ShowInfo(e.what());
        }
    });
}

QAction* MakeAction(QObject* owner, const char* name, const char* caption) {
    auto* action = new QAction(T(caption), owner);
    action->setObjectName(name);
    return action;
}

QToolButton* MakeButton(QToolBar* bar, const char* name, QAction* action, const char* caption, const char* hint) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (caption) button->setText(T(caption));
    if (hint) button->setToolTip(T(hint));
    if (action) QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    bar->addWidget(button);
    return button;
}

}  // namespace

TPreviewForm::TPreviewForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TPreviewForm");
    setWindowTitle(T("打印预览"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(666, 506);
    setWindowState(Qt::WindowMaximized);

    act_printAll = MakeAction(this, "act_printAll", "打印全部内容");
    act_PrintCurrent = MakeAction(this, "act_PrintCurrent", "打印当前页");
    Act_first = MakeAction(this, "Act_first", "第一次");
    act_prior = MakeAction(this, "act_prior", "上一页");
    act_nextPage = MakeAction(this, "act_nextPage", "下一页");
    Act_endPage = MakeAction(this, "Act_endPage", "最后一页");
    Act_Scan = MakeAction(this, "Act_Scan", "Act_Scan");
    Act_Close = MakeAction(this, "Act_Close", "退出");
    Act_Close->setShortcut(QKeySequence(Qt::Key_Escape));
    addAction(Act_Close);
    connect(act_printAll, &QAction::triggered, this, [this] { Guarded([this] { act_printAllExecute(); }); });
    connect(act_PrintCurrent, &QAction::triggered, this, [this] { Guarded([this] { act_PrintCurrentExecute(); }); });
    connect(Act_first, &QAction::triggered, this, [this] { Guarded([this] { Act_firstExecute(); }); });
    connect(act_prior, &QAction::triggered, this, [this] { Guarded([this] { act_priorExecute(); }); });
    connect(act_nextPage, &QAction::triggered, this, [this] { Guarded([this] { act_nextPageExecute(); }); });
    connect(Act_endPage, &QAction::triggered, this, [this] { Guarded([this] { Act_endPageExecute(); }); });
    connect(Act_Scan, &QAction::triggered, this, [this] { Guarded([this] { Act_ScanExecute(); }); });
    connect(Act_Close, &QAction::triggered, this, [this] { Act_CloseExecute(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->layout()->setSpacing(0);  // the buttons pad themselves
    Tbtn_PrintAll = MakeButton(ToolBar1, "Tbtn_PrintAll", act_printAll, "打印全部内容", "打印全部内容");
    Tbtn_printCurrent = MakeButton(ToolBar1, "Tbtn_printCurrent", act_PrintCurrent, "打印当前页", "打印当前页");
    Tbtn_first = MakeButton(ToolBar1, "Tbtn_first", Act_first, "第一次", nullptr);
    TBtn_prior = MakeButton(ToolBar1, "TBtn_prior", act_prior, "上一页", nullptr);
    TBtn_Next = MakeButton(ToolBar1, "TBtn_Next", act_nextPage, "下一页", nullptr);
    Tbtn_End = MakeButton(ToolBar1, "Tbtn_End", Act_endPage, "最后一页", nullptr);

    ScaleComboBox = new QComboBox(ToolBar1);
    ScaleComboBox->setObjectName("ScaleComboBox");
    ScaleComboBox->setEditable(false);
    for (const char* item : kZoomItems) ScaleComboBox->addItem(T(item));
    ToolBar1->addWidget(ScaleComboBox);
    connect(ScaleComboBox, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { Act_ScanExecute(); }); });

    LbPageCount = new QLabel(ToolBar1);
    LbPageCount->setObjectName("LbPageCount");
    LbPageCount->setAlignment(Qt::AlignCenter);
    // As wide as its text, so that every button fits the window's restored width.
    LbPageCount->setContentsMargins(6, 0, 6, 0);
    ToolBar1->addWidget(LbPageCount);

    Tbtn_CanEdit = MakeButton(ToolBar1, "Tbtn_CanEdit", nullptr, nullptr, "允许调整当前预览表格内容");
    Tbtn_CanEdit->setCheckable(true);
    Tbtn_CanEdit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    Tbtn_CanEdit->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(Tbtn_CanEdit, &QToolButton::clicked, this, [this] { Tbtn_CanEditClick(); });

    Tbtn_Excel = MakeButton(ToolBar1, "Tbtn_Excel", Act_Close, "退出", nullptr);
    layout->addWidget(ToolBar1);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    Scrbox = new QScrollArea(this);
    Scrbox->setObjectName("Scrbox");
    Scrbox->setWidgetResizable(false);
    QPalette blue = Scrbox->palette();
    blue.setColor(QPalette::Window, QColor(0, 128, 192));
    Scrbox->setPalette(blue);
    Scrbox->setBackgroundRole(QPalette::Window);
    Scrbox->verticalScrollBar()->setSingleStep(37);
    Scrbox->verticalScrollBar()->setTracking(true);
    Scrbox->horizontalScrollBar()->setTracking(true);
    scrollContent_ = new QWidget;
    scrollContent_->setPalette(blue);
    scrollContent_->setAutoFillBackground(true);
    preview_rpt = new TReportControl(scrollContent_);
    preview_rpt->setObjectName("preview_rpt");
    preview_rpt->setEnabled(false);
    Scrbox->setWidget(scrollContent_);
    Scrbox->installEventFilter(this);
    preview_rpt->installEventFilter(this);
    middle->addWidget(Scrbox, 1);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedWidth(7);
    middle->addWidget(Panel1);
    layout->addLayout(middle, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    auto* panel = new QLabel(StatusBar1);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFixedWidth(150);
    StatusBar1->addWidget(panel);
    layout->addWidget(StatusBar1);
}

TPreviewForm::~TPreviewForm() = default;

int32_t TPreviewForm::ZoomOfIndex(int Index) {
    if (Index < 0 || Index >= static_cast<int>(std::size(kZooms))) return 0;
    return kZooms[Index];
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Scrbox && event->type() == QEvent::Resize) {
        ScrollBox1Resize();
    } else if (watched == preview_rpt && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        FitScrollArea();
    }
    return QDialog::eventFilter(watched, event);
}

void TPreviewForm::ShowPageLabel() {
    LbPageCount->setText(ToQ(std::to_string(pageCount_) + G("页中的第") + std::to_string(currentPage_) + G("页")));
}

void TPreviewForm::Open(const TPageFiles& Files, int32_t PageCount) {
    files_ = Files;
    preview_rpt->move(Scrbox->width() - Scrbox->width() / 2, 10);
    pageCount_ = PageCount;
    currentPage_ = 1;
    {
        const QSignalBlocker quiet(ScaleComboBox);
        ScaleComboBox->setCurrentIndex(3);
    }
    LoadPage(1);
    // No further page: nothing to move to (also for a run that built none).
    ShowPaging();
    preview_rpt->setEnabled(false);
    preview_rpt->SetZoom(100);
    preview_rpt->PreviewMode = true;
    preview_rpt->repaint();
}

bool TPreviewForm::LoadPage(int32_t PageNo) {
    // A page the run never filled shows nothing new; one written and gone says so.
    if (!files_.HasPage(PageNo)) return true;
    if (!LoadPageFile(PageNo)) return false;
    loadedPage_ = PageNo;
    return true;
}

bool TPreviewForm::LoadPageFile(int32_t PageNo) {
    return preview_rpt->LoadTempPage([&](TMemoryStream& stream) { files_.Read(PageNo, stream); });
}

bool TPreviewForm::LoadAndPrintPageFile(int32_t PageNo, bool* printed) {
    if (!LoadPageFile(PageNo)) return false;
    loadedPage_ = 0;  // the caller knows which page the file is
    const bool done = preview_rpt->PrintGrid();
    if (printed) *printed = done;
    return true;
}

bool TPreviewForm::HoldCurrentPage() {
    if (loadedPage_ == currentPage_) return true;
    // The grid holds another page (page 1 could not be read when the window opened, the run
    // never filled the page shown, or print all went through the pages): print the page the
    // label names, or nothing.
    if (!LoadPageFile(currentPage_)) return false;
    loadedPage_ = currentPage_;
    return true;
}

// ---- paging ----

void TPreviewForm::Act_firstExecute() { TurnTo(1); }

void TPreviewForm::act_priorExecute() {
    if (currentPage_ > 1) TurnTo(currentPage_ - 1);
}

void TPreviewForm::act_nextPageExecute() {
    if (currentPage_ < pageCount_) TurnTo(currentPage_ + 1);
}

void TPreviewForm::Act_endPageExecute() { TurnTo(pageCount_); }

void TPreviewForm::TurnTo(int32_t PageNo) {
    if (PageNo < 1 || PageNo > pageCount_) return;
    const int32_t zoom = preview_rpt->Zoom;
    const UpdatesOff frozen(this);
    if (LoadPage(PageNo)) {
        currentPage_ = PageNo;
    } else if (loadedPage_ > 0) {
        // The message has named the page; the window stays on the page the grid still holds,
        // so that the label, the paging buttons and print-current all name that one.
        currentPage_ = loadedPage_;
    }
    ShowPaging();
    if (!preview_rpt->FendanAndOnePager) preview_rpt->SetZoom(zoom);
    preview_rpt->setEnabled(false);
}

void TPreviewForm::ShowPaging() {
    const bool before = currentPage_ > 1, after = currentPage_ < pageCount_;
    Tbtn_first->setEnabled(before);
    TBtn_prior->setEnabled(before);
    TBtn_Next->setEnabled(after);
    Tbtn_End->setEnabled(after);
    ShowPageLabel();
}

// ---- zoom and placing ----

void TPreviewForm::Act_ScanExecute() {
    const int32_t zoom = ZoomOfIndex(ScaleComboBox->currentIndex());
    if (zoom == 0) return;
    const UpdatesOff frozen(preview_rpt);
    if (!preview_rpt->FendanAndOnePager) preview_rpt->SetZoom(zoom);
    ScrollBox1Resize();
}

void TPreviewForm::ScrollBox1Resize() {
    const int clientRight = width();
    const int gridWidth = preview_rpt->width(), gridHeight = preview_rpt->height();
    const int left = clientRight > gridWidth + 10 ? (clientRight - gridWidth - 20) / 2 : 10;
    const int top = (frameGeometry().height() - 110 - gridHeight) / 2 + 10;
    preview_rpt->move(left, top > 10 ? top : 10);
    FitScrollArea();
}

void TPreviewForm::FitScrollArea() {
    if (!scrollContent_) return;
    const QSize visible = Scrbox->viewport()->size();
    const QRect grid = preview_rpt->geometry();
    scrollContent_->resize(std::max(visible.width(), grid.x() + grid.width()),
                           std::max(visible.height(), grid.y() + grid.height()));
}

// ---- printing ----

void TPreviewForm::act_PrintCurrentExecute() {
    if (preview_rpt->Zoom != 100) {
        const UpdatesOff frozen(this);
        preview_rpt->SetZoom(100);
        ScrollBox1Resize();
    }
    if (!HoldCurrentPage()) return;
    preview_rpt->PrintGrid();
}

void TPreviewForm::act_printAllExecute() {
    if (preview_rpt->OnePage || preview_rpt->FendanAndOnePager) {
        preview_rpt->PrintGrid();
        return;
    }
    TCPrinterInfo info;
    info.PaperName = preview_rpt->PaperName;
    info.Width = preview_rpt->PageWidthMM;
    info.Height = preview_rpt->PageHeightMM;
    info.FromPage = 1;
    info.ToPage = pageCount_;
    info.Orientation = static_cast<uint8_t>(preview_rpt->Borientation & 0xFF);
    if (!ShowPrinterSetup(info)) return;
    int32_t from = info.FromPage, to = info.ToPage;
    if (from == -999) {
        from = 1;
        to = pageCount_;
    }
    // Only the run's pages exist; a range that holds none prints nothing and says so.
    if (!files_.AnyPage(from, std::min(to, pageCount_))) {
        ShowInfo(NoPageInRangeText(from, to));
        return;
    }
    from = std::max(from, 1);
    to = std::min(to, pageCount_);
    const int32_t zoom = preview_rpt->Zoom;
    const UpdatesOff frozen(this);
    bool gridUsed = false;
    // Each page goes out as a job of its own, so a page written and gone since, or no longer the
    // run's own, would leave the bill half printed: every page is checked before the first job,
    // and the first one that fails is told by the grid's reader (the grid keeps its page), with
    // nothing printed.
    for (int32_t page = from; page <= to; ++page) {
        if (!files_.Written(page) || files_.Holds(page)) continue;
        if (!LoadPageFile(page)) {
            ShowPageAfterPrintAll(gridUsed, page, zoom);
            return;
        }
        loadedPage_ = page;  // it came back meanwhile
        gridUsed = true;
    }
    // A printer that fails, or a page that cannot be read now (gone while the pages before it
    // printed), has said so once; the pages after it are not tried. A page the run never filled
    // is skipped.
    int32_t unreadable = 0;
    for (int32_t page = from; page <= to; ++page) {
        if (!files_.HasPage(page)) continue;
        bool printed = true;
        if (!LoadAndPrintPageFile(page, &printed)) {
            unreadable = page;
            break;
        }
        loadedPage_ = page;
        gridUsed = true;
        if (!printed) break;
    }
    ShowPageAfterPrintAll(gridUsed, unreadable, zoom);
}

void TPreviewForm::ShowPageAfterPrintAll(bool GridUsed, int32_t Failed, int32_t Zoom) {
    if (GridUsed) {
        // Show the page the label names again, unless it has just said it cannot be read.
        if (loadedPage_ != currentPage_ && currentPage_ != Failed) LoadPage(currentPage_);
        if (!preview_rpt->FendanAndOnePager) preview_rpt->SetZoom(Zoom);
    }
    // A page the grid cannot show again gives way to the page it holds: the label names that
    // one, and print-current prints it.
    if (loadedPage_ > 0 && loadedPage_ != currentPage_) {
        currentPage_ = loadedPage_;
        ShowPaging();
    }
}

// ---- editing and closing ----

void TPreviewForm::Tbtn_CanEditClick() { preview_rpt->setEnabled(Tbtn_CanEdit->isChecked()); }

void TPreviewForm::Act_CloseExecute() { reject(); }

// ---- entry points ----

void ShowPreview(const TPageFiles& Files, int32_t PageCount, bool) {
    plat::AssertUiThread("PreviewForm");
    // One preview at a time: a second call while one is shown leaves it alone.
    if (PreviewForm) return;
    std::unique_ptr<TPreviewForm> form(new TPreviewForm());
    PreviewForm = form.get();
    struct Forget {
        ~Forget() { PreviewForm = nullptr; }
    } forget;
    form->Open(Files, PageCount);
    plat::CurrentPresenter().ExecDialog(*form, "TPreviewForm");
}

bool PreviewOpen() {
    plat::AssertUiThread("PreviewForm");
    return PreviewForm != nullptr;
}

void ClosePreview() {
    plat::AssertUiThread("PreviewForm");
    // Ends the modal display; ShowPreview frees the window when it returns.
    if (PreviewForm) PreviewForm->reject();
}

namespace {

// The run's windows: the page-range dialog and the preview above.
class TPreviewWindows final : public TRunWindows {
public:
    int32_t AskPageRange(int32_t& From, int32_t& To) override {
        TPageRange range{From, To};
        const int32_t copies = ::AskPageRange(range);
        From = range.From;
        To = range.To;
        return copies;
    }
    void ShowPreview(const TPageFiles& Files, int32_t PageCount, bool Flag) override {
        ::ShowPreview(Files, PageCount, Flag);
    }
    bool PreviewOpen() const override { return ::PreviewOpen(); }
    void ClosePreview() override { ::ClosePreview(); }
};

}  // namespace

TRunWindows& PreviewWindows() {
    static TPreviewWindows windows;
    return windows;
}
