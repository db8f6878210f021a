// Printers over CUPS plus a built-in PDF printer that needs no print server.
// Papers carry Windows paper codes; sizes are in tenths of a millimetre.
// The backend is an interface so tests can put a printer set of their own in its place.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/base/text.h"

namespace plat {

// Raised by the printing layer when CUPS or the PDF writer fails.
class EPrintFailure : public Exception {
    using Exception::Exception;
};

// Name of the built-in PDF printer.
extern const char* const kPdfPrinterName;
// Registry key of the printing settings: values "PdfOutputFolder" (string) and
// "HidePdfPrinter" (integer, 1 hides the built-in printer; VELORA_HIDE_PDF_PRINTER=1 does too).
extern const char* const kPrintingRegistryKey;
// Codes given to papers that have no Windows code start here.
constexpr int kFirstOwnPaperCode = 257;
// Windows DMPAPER_USER.
constexpr int kUserPaperCode = 256;
// At most this many papers are kept per printer.
constexpr int kMaxPapers = 300;

// One paper of a printer, portrait, as the printer lists it.
struct PaperEntry {
    int code = 0;        // Windows paper code, or kFirstOwnPaperCode and up
    AnsiString name;     // GBK
    int width = 0;       // tenths of a millimetre
    int height = 0;
    std::string media;   // the printer's media keyword (PWG name); empty for the built-in printer's own
    // Unprintable margins, tenths of a millimetre, of the portrait sheet.
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Custom sizes the printer accepts (tenths of a millimetre, portrait width and height).
struct CustomSizeRange {
    bool supported = false;
    int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    bool Accepts(int width, int height) const {
        return supported && width >= minWidth && width <= maxWidth && height >= minHeight && height <= maxHeight;
    }
};

struct PrinterPapers {
    std::vector<PaperEntry> papers;
    int defaultIndex = -1;   // the paper in force by default; -1 when the printer names none
    bool landscape = false;  // default orientation
    int dpi = 600;           // device pixels per inch of a job
    CustomSizeRange custom;
    // Margins used for custom sizes.
    int customLeft = 0, customTop = 0, customRight = 0, customBottom = 0;
    // The printer takes sheets fed by hand (IPP media-source "manual", which CUPS also offers
    // for a PPD's manual input slot).
    bool manualFeed = false;
};

// IPP printer-state values.
enum : int { kPrinterIdle = 3, kPrinterProcessing = 4, kPrinterStopped = 5 };

struct PrinterStatus {
    int state = kPrinterIdle;
    bool accepting = true;
};
// Idle and processing printers that accept jobs are ready; stopped ones or ones refusing jobs are not.
inline bool IsReadyStatus(const PrinterStatus& s) {
    return s.accepting && (s.state == kPrinterIdle || s.state == kPrinterProcessing);
}

// What a job prints on. The sheet is width x height (portrait, tenths of a millimetre);
// landscape turns it. media empty means a custom size.
struct JobSettings {
    AnsiString title;
    std::string media;
    int width = 2100;
    int height = 2970;
    int left = 0, top = 0, right = 0, bottom = 0;  // margins of the portrait sheet
    bool landscape = false;
    int copies = 1;
    int dpi = 600;
    bool manualFeed = false;  // ask for the manual feed; only set for printers that offer it
};

// The IPP options a CUPS job carries for these settings, in the order they are sent.
std::vector<std::pair<std::string, std::string>> CupsJobOptions(const JobSettings& settings);

// Device-pixel geometry of a job's page: the whole sheet and the printable area inside it.
struct PageGeometry {
    int sheetWidth = 0, sheetHeight = 0;
    int printableLeft = 0, printableTop = 0, printableWidth = 0, printableHeight = 0;
};
PageGeometry ComputePageGeometry(const JobSettings& settings);

// A device context that owns what it draws on.
class OwnedContext {
public:
    virtual ~OwnedContext() = default;
    virtual DeviceContext& DC() = 0;
};
// A context that measures as a printer of dpi pixels per inch would; drawing on it goes nowhere.
std::unique_ptr<OwnedContext> CreateInfoContext(int dpi);

// A running job: paint on Canvas (origin at the printable area's top-left, device pixels).
class PrintJob {
public:
    virtual ~PrintJob() = default;
    virtual DeviceContext& Canvas() = 0;
    virtual void NewPage() = 0;
    // Ends the document and hands it over; raises EPrintFailure. keepGoing is asked while
    // the document is handed over; false cancels it.
    virtual void Finish(const std::function<bool()>& keepGoing) = 0;
    // Drops the document; no job is left behind.
    virtual void Abort() = 0;
};

class PrinterBackend {
public:
    virtual ~PrinterBackend() = default;
    // Installed printers, GBK names.
    virtual std::vector<AnsiString> Printers() = 0;
    // The user's default printer; empty when there is none.
    virtual AnsiString DefaultPrinter() = 0;
    // The printer the user chose outside the program (LPDEST, PRINTER, the lpoptions default);
    // empty when none. It may be missing from Printers() when it is gone or the server is down.
    virtual AnsiString ChosenPrinter() { return {}; }
    // The print server, when it is there but its last request went unanswered (it is hung, or
    // broke the connection off); empty when it answers or none is reachable at all.
    virtual AnsiString UnansweredServer() { return {}; }
    // Makes the printer the user's default; raises EPrintFailure.
    virtual void SetDefaultPrinter(const AnsiString& name) = 0;
    // The printer's state; nullopt when it cannot be asked.
    virtual std::optional<PrinterStatus> Status(const AnsiString& name) = 0;
    // The printer's papers; raises EPrintFailure.
    virtual PrinterPapers Papers(const AnsiString& name) = 0;
    virtual std::unique_ptr<PrintJob> StartJob(const AnsiString& printer, const JobSettings& settings) = 0;
};

// The backend in force: CUPS destinations and the built-in PDF printer unless a test replaced it.
PrinterBackend& CurrentPrinterBackend();
// Replaces the backend (nullptr puts the system one back); returns the previous replacement.
PrinterBackend* SetPrinterBackend(PrinterBackend* backend);
std::unique_ptr<PrinterBackend> MakeSystemPrinterBackend();

// Papers and PDF jobs of the built-in printer (also usable by a test backend).
PrinterPapers PdfPrinterPapers();
std::unique_ptr<PrintJob> StartPdfJob(const std::string& outputFile, const JobSettings& settings);
// The built-in printer's output folder (UTF-8 path): the registry's "PdfOutputFolder", else
// Velora-PDF in the user's home folder (HomeFolder: $HOME, else the user database); empty when
// the user has no home folder.
std::string PdfOutputFolder();
bool PdfPrinterHidden();

// The Windows code of a paper size (tenths of a millimetre); 0 when it has none.
int WindowsPaperCode(int width, int height);
// Size of a Windows paper code; nullopt when unknown.
std::optional<std::pair<int, int>> WindowsPaperSize(int code);
// Size of a common paper name ("A4", "b5", "Letter"; case ignored); nullopt when unknown.
std::optional<std::pair<int, int>> StandardPaperSize(const AnsiString& name);

// The PDF written by the last job of the built-in printer, and the id of the last CUPS job.
std::string LastPdfOutputFile();
int LastCupsJobId();
// IPP job-state of a CUPS job (9 completed, 7 canceled, 8 aborted, ...); -1 when unknown.
int CupsJobState(const AnsiString& printer, int jobId);
// Points libcups at another server (a local socket path or host:port).
void SetCupsServer(const std::string& server);

}  // namespace plat
