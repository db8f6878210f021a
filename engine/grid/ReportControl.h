// The report grid: a window that holds the lines of one template with its page, margins,
// zoom, report settings and expression fields; edits, paints and prints them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "engine/model/ExpressInfo.h"
#include "engine/model/ReportCell.h"
#include "engine/formats/TemplateFormat.h"
#include "platform/gdi/gdi.h"
#include "platform/base/text.h"

class QMenu;
class QPlainTextEdit;

class TReportControl;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift state bits of the mouse events.
using TShiftState = unsigned;
enum : unsigned { ssShift = 0x1, ssAlt = 0x2, ssCtrl = 0x4, ssLeft = 0x8, ssRight = 0x10, ssMiddle = 0x20 };
using TMouseEvent = std::function<void(TReportControl* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TReportControl* sender, TShiftState shift, int x, int y)>;

class TReportControl : public QWidget, public TReportGridBase {
    Q_OBJECT
public:
    explicit TReportControl(QWidget* parent = nullptr);
    ~TReportControl() override;

    // The page and report settings (stored with the template) are the TReportSettings fields
    // this grid inherits through TReportGridBase.

    // ---- grid state ----
    bool LockGrid = false;
    bool ReadOnly = false;
    int32_t Zoom = 100;
    // The template's lines, top to bottom.
    TOwnedList<TReportLine> Printlines;
    // Field names held by the grid (emptied by ClearAll and template loading).
    std::vector<AnsiString> FieldList;
    // The template's expression fields; owned.
    std::vector<std::unique_ptr<TExpressInfo>> ExpressionList;
    // The selection, in the order the cells were added (masters and unmerged cells only).
    std::vector<TReportCell*> SelectedCells;
    // The cell added to the selection last; none once that cell is freed.
    TReportCell* FocusCell = nullptr;
    AnsiString ReportFileName;
    // Paint as on the printer and hide the selection.
    bool PreviewMode = false;

    // In-place editor.
    TReportCell* EditingCell = nullptr;
    QPlainTextEdit* MyMemo = nullptr;
    std::optional<LOGFONT> EditorFont;    // font given to the editor, none before the first edit
    std::optional<COLORREF> EditorBrush;  // editor background, none before the first edit
    // Mouse state.
    TReportCell* HoverCell = nullptr;
    TReportCell* PreviousHoverCell = nullptr;
    TPoint DragAnchor;

    QMenu* PopupMenu = nullptr;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // ---- model and layout ----
    void UpdateLines();
    void UpdatePageSize();
    // Sizes the control to the page at the zoom in force.
    void FitToPage();
    void SetZoom(int32_t percent);
    void GetMargins(TRect& r) const;
    void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void UpdateLineSize(bool ask);
    bool PageSetupDialog();
    void SetLockGrid(bool value);
    TReportCell* CellAtPoint(TPoint p) const;
    // Writing the field list through the property is ignored.
    const std::vector<AnsiString>& GetFieldList() const { return FieldList; }
    void SetFieldList(const std::vector<AnsiString>&) {}
    void SetPageWidthMM(int32_t value) { PageWidthMM = value; }
    void SetPageHeightMM(int32_t value) { PageHeightMM = value; }

    // ---- selection ----
    bool AddSelectedCell(TReportCell* cell);
    bool RemoveSelectedCell(TReportCell* cell);
    void ClearSelection();
    bool IsCellSelected(const TReportCell* cell) const;
    int32_t SelectedCellCount() const { return static_cast<int32_t>(SelectedCells.size()); }

    // ---- editing operations ----
    // False when the user kept the lines there were.
    bool NewTable(int32_t cols, int32_t rows);
    void ClearAll();
    // Drops the template without asking: no lines, and the page, margins, report settings and
    // expression fields of a new grid. ReportFileName, FieldList and the zoom stay.
    void ResetTemplate();
    bool CanAppendLine() const { return SelectedCells.size() < 2; }
    bool CanInsertLine() const { return !SelectedCells.empty(); }
    void AppendLine();
    void InsertLine();
    void DeleteLines();
    void AppendCell();
    void InsertCell();
    void DeleteCells();
    void MergeCells();
    bool CanSplitCell() const;
    void SplitMergedCell();
    void DivideCells(int32_t count);
    void AverageCellWidths();
    void AverageLineHeights();
    void ChangeLinesHeight(int32_t delta);
    void SetLinesHeight(int32_t height);
    int32_t GetFocusLineHeight() const;
    void SetCellsFont(const LOGFONT& font);
    void SetCellsBorders(bool leftLine, bool topLine, bool rightLine, bool bottomLine, int32_t leftWidth,
                         int32_t topWidth, int32_t rightWidth, int32_t bottomWidth, int32_t leftStyle,
                         int32_t topStyle, int32_t rightStyle, int32_t bottomStyle);
    void SetCellsAlign(int32_t horz, int32_t vert);
    void SetCellsColor(COLORREF textColor, COLORREF backColor);
    void SetCellsDiagonal(uint32_t bits);
    uint32_t GetFocusCellDiagonal() const;
    void SetFocusCellText(const AnsiString& text);
    void SetFocusCellFormat(int32_t numberFormat, bool accounting);
    static int32_t PenStyleToIndex(int32_t style);
    static int32_t IndexToPenStyle(int32_t index);

    // ---- mouse and painting ----
    void DrawHoverFrames();
    void ClearHoverFrame();
    void EditorExit();
    // Prints the grid on the selected printer as one page. A built page read from its page file
    // is mapped with the page size the file carries, as the report run prints it. False when
    // nothing was printed; a failing printer or job has been reported to the user.
    bool PrintGrid();

    // ---- stored forms (ReportFormats.cpp) ----
    // Writes the template stream from position 0; false (after "保存流文件失败!") on failure.
    bool SaveToStream(TStream& stream, int32_t version = 0xAA63);
    // Reads a template stream; false when refused (version message shown, grid unchanged) or
    // malformed (the error is raised and the grid is unchanged).
    bool LoadFromStream(TStream& stream);
    bool LoadStreamFile(const AnsiString& fileName);
    // Reads a page file (versions 0xAA55..0xAA63) to show one built page.
    bool LoadTempFile(const AnsiString& fileName);
    // The same for a page file that read puts into the stream (it throws when it cannot, and the
    // message says why); false after the message.
    bool LoadTempPage(const std::function<void(TMemoryStream&)>& read);
    // Writes a .KFL template file; the old file is replaced only when the new one is complete.
    bool SaveToFile(const AnsiString& fileName);
    // Reads a .KFL template file (or a template stream file); ReportFileName changes on success.
    bool LoadFromFile(const AnsiString& fileName);
    // The page and report settings as stored.
    const TReportSettings& StoredSettings() const { return *this; }

    // Forgets every reference to cells of the grid (focus, hover, editing, drag, selection):
    // run before lines are freed wholesale (loading a template, clearing).
    void ForgetAllCells();
    // Forgets the references to one cell that is about to be freed.
    void ForgetCell(TReportCell* cell);

    // The page rectangle r in client pixels at the current zoom.
    QRect PageToClient(const TRect& r) const;
    // A client point in page pixels at the current zoom.
    TPoint ClientToPage(TPoint p) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class MouseMode { None, Tracking, DraggingEdge };
    struct EdgeDrag {
        TReportCell* cell = nullptr;
        bool bottom = false;
        int32_t low = 0, high = 0;
        int32_t pos = 0;
        std::vector<TReportCell*> chosen;
    };

    // Selection by click and rubber band; edge drag; both end at the button release.
    void TrackSelection(TPoint p, unsigned keys);
    void UpdateRubberBand(TPoint q, unsigned keys);
    void DragCellEdge(TPoint p);
    void MoveEdgeGuide(TPoint q);
    void FinishEdgeDrag();
    QRect GuideRect() const;
    int32_t ClampToDrag(int32_t v) const;

    void InvalidatePage(const TRect& r);
    void InvalidateGrown(const TRect& r, int32_t right, int32_t bottom);
    void CommitEditor();
    void OpenEditor(TReportCell* cell);
    void EditorTextChanged();
    void PlaceEditor();
    void FreeAllLines();
    // The logical page of a page file read by LoadTempFile; empty once the lines are freed.
    TSize pageFileExtent_{0, 0};
    // Takes a parsed template or page: lines, header, settings (and expressions when given).
    void AdoptDocument(TemplateDocument& doc, bool withExpressions);
    // Sets the printer's paper from the settings: the custom size or the paper by name.
    void ApplyPaper();
    void AppendLineUnchecked();
    // The page size the printer unit gives; false when no printer is installed.
    bool PrinterPageSize(TSize& size);

    MouseMode mouseMode_ = MouseMode::None;
    TReportCell* trackStartCell_ = nullptr;
    TPoint pressPos_;
    EdgeDrag edge_;
    QString lastEditorText_;
};
