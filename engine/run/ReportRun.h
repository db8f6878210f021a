// The report run: one template and one set of master and detail data become page files.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/model/ExpressInfo.h"
#include "engine/model/ReportCell.h"
#include "engine/formats/TemplateFormat.h"
#include "engine/expressions/vxClientDB.h"
#include "engine/run/PageFiles.h"
#include "engine/run/PagePlan.h"
#include "engine/run/RunWindows.h"
#include "platform/base/stream.h"

// One group of a run: a split-bill value ("凭证打印" for a voucher, empty for a whole run) and
// its number of detail rows.
struct TFenDanType {
    AnsiString Name;
    int32_t Count = 0;
};

// A data packet as the host hands it over: XML or binary bytes; nullptr or empty means an
// empty variant.
using TDataPacketBytes = std::vector<uint8_t>;

// The 13 system items, in item-number order.
extern const char* const SystemVariableNamesUtf8[13];
const std::vector<AnsiString>& SystemVariableNames();

// The run keeps the template's page and report settings as the TReportSettings fields it
// inherits; the page files carry them on.
class TReportRun : public TReportSettings {
public:
    TReportRun();
    ~TReportRun();
    TReportRun(const TReportRun&) = delete;
    TReportRun& operator=(const TReportRun&) = delete;

    // ---- Published settings ----
    AnsiString ReportFile;
    bool AutoGroup = false;
    bool EnableEdit = false;
    // The run's names of two settings.
    int32_t& DataLine = RowsPerPage;
    AnsiString& SavePrinterName = PrinterName;
    // The page size the page was built for (PageWidth, Pageheight as loaded).
    Px96 Fwidth = 768;
    Px96 Fheigth = 1058;
    int32_t PrintedOfCurrntPage = 0;
    // The page-range dialog and the preview (not owned). Without them a print takes every
    // page without asking and a preview shows nothing.
    TRunWindows* Windows = nullptr;

    // ---- Internal state ----
    std::unique_ptr<TvxClientDataSet> MasterData;
    std::unique_ptr<TvxClientDataSet> DetailData;
    TOwnedList<TReportLine> TemplateLines;
    TOwnedList<TReportLine> PageLines;
    std::vector<TCellTable> CellMap;
    std::vector<TFenDanType> Groups;
    TFenDanType CurrentGroup;
    int32_t Zoom = 100;
    int32_t HeadCount = 0, DataCount = 0, TailCount = 0;
    int32_t BlockCounter = 1;
    int32_t CurrentPage = 1;
    int32_t TotalPages = 1;
    int32_t RowCounter = 1;
    bool ErrorFlag = false;
    bool VoucherMode = false;

    // ---- Data preparation ----
    bool PrepareData(const TDataPacketBytes* MasterPacket, const TDataPacketBytes* DetailPacket,
                     const std::vector<TExpressInfo>* Expressions);
    bool SetMasterData(const TDataPacketBytes* Packet);
    std::vector<TField*> GetFieldList(bool Detail) const;
    // Reads a template stream; a version outside 0xAA55..0xAB64 is shown, changes nothing and
    // gives false (nothing may then be built from the run).
    bool LoadReportStream(TStream& Stream);

    // ---- Mark-up ----
    AnsiString EvaluateCellText(const TReportCell& Cell);
    static AnsiString GetFieldName(const AnsiString& Text);
    AnsiString SystemItemText(const AnsiString& Text);
    AnsiString FormatValue(const TReportCell& Cell, const AnsiString& Value);
    // True when a template text is evaluated: two bytes or more, led by a mark-up character.
    static bool IsMarkup(const AnsiString& Text);

    // ---- Page building ----
    // Builds every page into the temp folder (emptied first); returns the number of pages
    // written (0 when nothing could be built).
    int32_t BuildPages();
    void ClassifyLines();
    void ClearPageLines();
    // Writes the page lines to page file PageNo; false (after the message) on failure.
    bool SavePageFile(int32_t PageNo);
    // Reads page file FileName into the page lines; false (after the message) when the file is
    // of another version.
    bool LoadPageFile(const AnsiString& FileName);
    // The same for the run's own page PageNo: one that is gone, or is not the file the run wrote,
    // throws with a message that names it (TPageFiles::Read).
    bool LoadPage(int32_t PageNo);
    void LayoutPageLines() { LayoutPageLinesFrom(0); }

    // ---- Printing and preview ----
    // Prints the page files; true when a job was printed.
    bool PrintPages();
    // Paints the page lines onto the printer's canvas, scaled by one factor onto the printable
    // area, and clears them.
    void RenderPage();
    void PreviewPages(bool Flag);
    // True when a printer is installed; otherwise the page files are deleted.
    bool PrinterAvailable();
    // The print job's title: "Kfl打印" and the file-name part of ReportFile.
    AnsiString JobTitle() const;
    // The folder and names of the run's page files.
    const TPageFiles& PageFiles() const { return pageFiles_; }
    // True when the last build reported an error (its page folder or a page file could not be
    // made, head or tail lines failed, a total or the groups could not be read): nothing of it
    // is printed or previewed.
    bool PagesFailed() const { return pagesFailed_; }

private:
    bool LoadPageStream(TMemoryStream& stream);
    TBuildMode DecideMode() const;
    void ResetRun();
    void BuildSplitGroups();
    int32_t CountSplitPages() const;
    int32_t BuildVoucherList();
    TPlanSettings PlanSettings(TBuildMode mode) const;
    // Walks the plan's steps: cursors, lines and page files.
    void BuildPlannedPages();
    // The data lines of the row under the detail cursor; with checkHeight each is checked
    // against the page height.
    void PlaceRow(bool checkHeight);
    void AppendLines(int32_t first, int32_t count);
    bool AddHeadLines();
    // Appends the tail lines and writes the page as page file PageNo (0: the page stays open).
    bool ClosePage(int32_t PageNo);
    void AppendBlankLines(int32_t count);
    void BuildOutputLine(const TReportLine& TemplateLine, bool Fill);
    void FillCell(TReportCell& target, const TReportCell& source);
    void LayoutPageLinesFrom(size_t from);
    // The page lines and the settings that every page file carries.
    TemplateView PageView() const;
    void FillPlaceholder(TClientDataSet& set, const char* fieldUtf8);
    bool LoadPacket(TClientDataSet& set, const TDataPacketBytes* packet, const char* placeholderUtf8);

    // Totals over detail rows (1-based positions in the detail data's current order).
    // The sum of rows first..last; a row that cannot be read ends it there with the message
    // (and sets *failed).
    double SumRows(const AnsiString& name, int32_t first, int32_t last, const AnsiString& label, bool withErrorText,
                   bool* failed = nullptr);
    double PageTotal(const AnsiString& name);
    double RunningTotal(const AnsiString& name);
    double GrandTotal(const AnsiString& name);
    AnsiString FieldText(TField* field) const;
    AnsiString FormattedTotal(const TReportCell& cell, double sum);
    bool GrandTotalShown() const;

    TPageFiles pageFiles_;
    TPagePlan plan_;              // the plan of the build
    TRunFolder runFolder_;       // the run's own page-file folder, taken at its first use
    bool pagesFailed_ = false;   // the last build reported an error
    // Takes the run's own folder for its page files when it has none; false (after the folder
    // message, when `report`) when it cannot be made.
    bool OwnPageFolder(bool report);
    size_t blockIndex_ = 0;       // the block being built
    int32_t pagesWritten_ = 0;
    int32_t firstDataLineOnPage_ = -1;  // page-line index of the first detail row's data lines
    int32_t voucherStart_ = 0, voucherEnd_ = 0;  // the current master record's STARTREC/ENDREC
    std::vector<int32_t> voucherStarts_;          // STARTREC of each voucher of Groups
    // Prefix sums of a detail field: prefix[k] is the sum of rows 1..k, a row that cannot be
    // read counting 0; failRows are those rows in ascending order, with their error texts.
    struct FieldSums {
        std::vector<double> prefix;
        std::vector<int32_t> failRows;
        std::vector<AnsiString> failTexts;
        bool unsupported = false;
    };
    const FieldSums& PrefixSums(const AnsiString& name);
    std::map<AnsiString, FieldSums> sums_;
    std::set<AnsiString> reportedUnsupported_;
};
