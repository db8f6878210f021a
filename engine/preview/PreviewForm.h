// The print preview window: shows the built pages one at a time from their page files, pages
// through them, zooms, lets the page shown be edited and prints it or all pages.
#pragma once
#include <cstdint>

#include <QDialog>

#include "engine/run/PageFiles.h"
#include "platform/base/text.h"

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QToolButton;
class TReportControl;

class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreviewForm(QWidget* parent = nullptr);
    ~TPreviewForm() override;

    // Prepares the window for pages 1..PageCount: page 1 loaded at 100 per cent, the paging
    // buttons set, the grid not editable.
    void Open(const TPageFiles& Files, int32_t PageCount);
    // Loads page PageNo into the grid. A page the run never filled leaves the grid as it is; a
    // page whose file cannot be read (gone, or not the file the run wrote) is named in a message,
    // the grid keeps its page and the result is false.
    bool LoadPage(int32_t PageNo);
    // Loads the run's page PageNo into the grid; false after the message.
    bool LoadPageFile(int32_t PageNo);
    // Loads the run's page PageNo into the grid and prints it as one job; nothing is printed when
    // the page cannot be loaded (it is gone, or not the file the run wrote). False when the page
    // was not loaded; printed tells whether the job was done (a failed one has been reported).
    bool LoadAndPrintPageFile(int32_t PageNo, bool* printed = nullptr);

    // Event handlers.
    void Act_firstExecute();
    void act_priorExecute();
    void act_nextPageExecute();
    void Act_endPageExecute();
    void Act_ScanExecute();
    void act_PrintCurrentExecute();
    void act_printAllExecute();
    void Act_CloseExecute();
    void Tbtn_CanEditClick();
    void ScrollBox1Resize();

    int32_t PageCount() const { return pageCount_; }
    int32_t CurrentPage() const { return currentPage_; }
    // The zoom in per cent of an item of ScaleComboBox; 0 for no item.
    static int32_t ZoomOfIndex(int Index);

    // Components.
    QToolBar* ToolBar1 = nullptr;
    QToolButton* Tbtn_PrintAll = nullptr;
    QToolButton* Tbtn_printCurrent = nullptr;
    QToolButton* Tbtn_first = nullptr;
    QToolButton* TBtn_prior = nullptr;
    QToolButton* TBtn_Next = nullptr;
    QToolButton* Tbtn_End = nullptr;
    QComboBox* ScaleComboBox = nullptr;
    QLabel* LbPageCount = nullptr;
    QToolButton* Tbtn_CanEdit = nullptr;
    QToolButton* Tbtn_Excel = nullptr;
    QScrollArea* Scrbox = nullptr;
    TReportControl* preview_rpt = nullptr;
    QWidget* Panel1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // Actions.
    QAction* act_printAll = nullptr;
    QAction* act_PrintCurrent = nullptr;
    QAction* Act_first = nullptr;
    QAction* act_prior = nullptr;
    QAction* act_nextPage = nullptr;
    QAction* Act_endPage = nullptr;
    QAction* Act_Scan = nullptr;
    QAction* Act_Close = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPageLabel();
    // Sets the label and the paging buttons for the current page.
    void ShowPaging();
    // Turns to page PageNo (1..PageCount). When its file cannot be read, the message names it
    // and the window stays on the page the grid holds: the label, the paging buttons and
    // print-current follow the page shown, never the page asked for.
    void TurnTo(int32_t PageNo);
    // Reloads the current page after the grid was given another one; false when its file is
    // missing or unreadable (the grid's reader reports it).
    bool HoldCurrentPage();
    // After print all: the grid, the label and print-current agree on one page. When print all
    // gave the grid other pages (GridUsed), the page the label names is loaded again at Zoom,
    // unless it is the page Failed, which has just said it cannot be read; a grid that still
    // holds another page moves the label and the paging buttons to it.
    void ShowPageAfterPrintAll(bool GridUsed, int32_t Failed, int32_t Zoom);
    // Sizes the scrolled area to the grid's place and size, at least the visible area.
    void FitScrollArea();

    QWidget* scrollContent_ = nullptr;
    TPageFiles files_;
    int32_t pageCount_ = 0;
    int32_t currentPage_ = 0;
    int32_t loadedPage_ = 0;  // the page whose file the grid holds; 0 before one is loaded
};

// The open preview window; nullptr while no preview runs. ShowPreview owns the window, sets
// this while it is shown and clears it when the window goes; ClosePreview and PreviewOpen read
// it. User-interface thread only.
extern TPreviewForm* PreviewForm;
