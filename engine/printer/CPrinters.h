// The printer unit: one printer object over the printing layer (CUPS queues and the built-in
// PDF printer), its paper list with the custom row, jobs with pages, readiness and conversions.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/base/text.h"

namespace plat {
class PrintJob;
class OwnedContext;
struct PrinterPapers;
struct JobSettings;
}  // namespace plat

// Misuse of the printer object.
class EPrinter : public Exception {
    using Exception::Exception;
};

// The print-setup record the setup dialog fills.
struct TCPrinterInfo {
    AnsiString PaperName;     // a name of PaperNames; "自定义纸张" means the custom size
    int32_t Width = 0;        // tenths of a millimetre
    int32_t Height = 0;
    int32_t FromPage = 0;     // -999 means all pages
    int32_t ToPage = 0;
    uint8_t Orientation = 0;  // 0 portrait, anything else landscape
};

// One row of a paper table.
struct TPaperInfo {
    int32_t Code;
    AnsiString Name;
    int32_t Width;   // tenths of a millimetre
    int32_t Height;
};
// The custom paper: code 256, "自定义纸张", 2970 x 2100.
const TPaperInfo& CustomPaperInfo();
// "自定义纸张" as GBK.
const AnsiString& CustomPaperName();

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter {
public:
    TPrinter();
    virtual ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    AnsiString Title;  // the job name; set before BeginDoc

    // ---- jobs ----
    void BeginDoc();
    void EndDoc();
    void NewPage();
    // Drops the running job: nothing of it is printed and no job stays open.
    void Abort();
    bool Printing() const { return printing_; }
    bool Aborted() const { return aborted_; }
    int32_t PageNumber() const { return pageNumber_; }

    // The device context: the job's while printing, else one that measures as the printer does.
    plat::DeviceContext& GetHandle();
    // Printable width and height in device pixels.
    int32_t GetPageWidth();
    int32_t GetPageHeight();
    // Device pixels per inch.
    int32_t GetLogPixels();

    // ---- printers ----
    const std::vector<AnsiString>& GetPrinters();
    int32_t GetPrinterIndex();
    void SetPrinterIndex(int32_t index);
    // The selected printer's name (binds the default printer when none is selected).
    AnsiString GetPrinter();
    // Binds a printer by name; without settings the printer's defaults come into force.
    void SetPrinter(const AnsiString& device, bool keepSettings = false);
    void SetToDefaultPrinter();
    void SetNumCopies(int32_t copies);
    TPrinterOrientation GetOrientation();
    void SetOrientation(TPrinterOrientation orientation);

    // ---- papers ----
    std::vector<AnsiString>& GetPaperNames() { return paperNames_; }
    std::vector<AnsiString>& GetPaperWidths() { return paperWidths_; }
    std::vector<AnsiString>& GetPaperHeights() { return paperHeights_; }
    void LoadPaperInfo();
    bool ReloadPaperInfo();
    void SetPaper(int32_t paperCode, int32_t width, int32_t height, uint8_t orientation, int32_t copies,
                  int32_t scale);
    void ApplyPaperSettings();
    // A custom paper of that size (tenths of a millimetre) on the selected printer. A size the
    // printer does not accept raises EPrinter and the paper in force stays.
    void SetCustomPaperSize(int32_t width, int32_t height);
    int32_t PaperCodeAt(int32_t index) const;
    int32_t IndexOfPaperCode(int32_t code) const;
    // Position of PaperCode in the paper list; A4's position when absent, else 0; -1 with no papers.
    int32_t CurrentPaperIndex() const;
    // Position of a paper name (case ignored), else of a printer paper of the size a common name
    // ("A4", "B5", "Letter") stands for; -1 when neither.
    int32_t IndexOfPaperName(const AnsiString& name) const;
    // The paper rule shared by the report run and the grid: "自定义纸张" sets the custom size
    // width x height; another name is looked up in the paper list and set with SetPaper (copies 1,
    // scale 100); a name not found gives code 9 and width, height 2100 x 2970. Returns the code set
    // (256 for the custom size).
    int32_t SelectPaperByName(const AnsiString& name, int32_t& width, int32_t& height, uint8_t orientation);
    int32_t PaperCode() const { return paperCode_; }
    int32_t PaperCount() const { return static_cast<int32_t>(paperCodes_.size()); }
    int32_t PaperWidth() const { return paperWidth_; }
    int32_t PaperHeight() const { return paperHeight_; }
    int32_t Copies() const { return copies_; }
    int32_t Scale() const { return scale_; }

    // ---- state and conversions ----
    bool CheckPrinterInstalled();
    bool IsPrinterReady();
    void GetPageSizeInScreenPixels(TPoint& size);
    static void ScreenPixelsToPaper(const TPoint& size, TPoint& paper);
    // No driver dialog exists for these printers: the settings in force stay.
    void ShowPrinterProperties();

private:
    // The settings in force for the bound printer.
    struct Settings {
        int32_t paperCode = 9;
        int32_t width = 2100, height = 2970;
        bool custom = false;
        bool landscape = false;
        int32_t copies = 1;
        bool manualFeed = false;  // paper source: sheets fed by hand
    };
    void CheckPrinting(bool value) const;
    const plat::PrinterPapers& PapersOf(const AnsiString& name);
    plat::JobSettings JobSettingsInForce();
    Settings& RequireSettings();
    void DropContext();
    void FinishFailed();

    std::vector<AnsiString> printers_;
    bool printersLoaded_ = false;
    int32_t printerIndex_ = -1;
    AnsiString device_;
    std::optional<Settings> settings_;

    std::vector<AnsiString> paperNames_, paperWidths_, paperHeights_;
    std::vector<int32_t> paperCodes_;
    int32_t paperCode_ = 9;
    int32_t paperWidth_ = 2100, paperHeight_ = 2970;
    int32_t copies_ = 1;
    int32_t scale_ = 100;
    bool landscape_ = false;

    std::map<AnsiString, std::shared_ptr<plat::PrinterPapers>> papersCache_;
    std::unique_ptr<plat::PrintJob> job_;
    std::unique_ptr<plat::OwnedContext> info_;
    int32_t jobPageWidth_ = 0, jobPageHeight_ = 0, jobDpi_ = 600;
    bool printing_ = false;
    bool aborted_ = false;
    AnsiString announcedMissing_;  // the user's printer already reported as not available
    AnsiString announcedServer_;   // the print server already reported as not answering
    int32_t pageNumber_ = 0;
};

// The process's one printer object: this unit owns it; the first Printer() creates it, and it
// lives until FreePrinter or the end of the process. Every print job, paper choice and page
// size goes through it. User-interface thread only.
TPrinter* Printer();
// Frees the printer object (the next Printer() makes a new one).
void FreePrinter();
// Makes the printer selected in Printer() the user's default printer.
void SetAsDefaultPrinter();

// Aborts the printer's job when it is still running as the guard goes: put one right after
// BeginDoc so that an error before EndDoc leaves no job open.
class TPrintJobGuard {
public:
    explicit TPrintJobGuard(TPrinter& printer) : printer_(printer) {}
    ~TPrintJobGuard();
    TPrintJobGuard(const TPrintJobGuard&) = delete;
    TPrintJobGuard& operator=(const TPrintJobGuard&) = delete;

private:
    TPrinter& printer_;
};
