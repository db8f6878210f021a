/*
 * Implements the one printer object: choosing a printer, the paper list with its custom row, the
 * settings in force, and print jobs with pages. A printer is bound by index or name, or on first
 * use the default printer is bound; its settings are built lazily from the printer's paper table,
 * which is cached by name. JobSettingsInForce merges those settings with the table into the job
 * settings that BeginDoc starts a job with. The cached measuring context is dropped whenever
 * settings change. While printing_ is true, the page size and dpi come from the values captured at
 * BeginDoc.
 */
#include "engine/printer/CPrinters.h"

#include <cmath>
#include <cstdlib>

#include "platform/base/numfmt.h"
#include "platform/print/printing.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_thread.h"

namespace {

// ApplyPaperSettings and SetCustomPaperSize recognise kNotSupported by comparing its text, so
// changing the text changes which failures they recover from.
const char* const kNoDefaultPrinter = "There is no default printer currently selected";
const char* const kNotSupported = "Operation not supported on selected printer";

std::unique_ptr<TPrinter> g_printer;

AnsiString IntText(int32_t v) { return std::to_string(v); }

// Sizes match within 2 tenths of a millimetre in each direction: 2100 x 2970 matches 2099 x 2972,
// but not 2100 x 2967.
bool SameSize(int w1, int h1, int w2, int h2) { return std::abs(w1 - w2) <= 2 && std::abs(h1 - h2) <= 2; }

}  // namespace

// LoadPaperInfo appends this row's name, width and height but not its code, so the name lists are
// one longer than paperCodes_, and PaperCount leaves the custom row out.
const TPaperInfo& CustomPaperInfo() {
    static const TPaperInfo info{256, G("自定义纸张"), 2970, 2100};
    return info;
}

const AnsiString& CustomPaperName() { return CustomPaperInfo().Name; }

TPrinter::TPrinter() = default;

// A job still running is finished; if EndDoc throws, FinishFailed drops the job so that nothing
// escapes the destructor.
TPrinter::~TPrinter() {
    if (printing_) {
        try {
            EndDoc();
        } catch (...) {
            FinishFailed();
        }
    }
}

// value is the printing state the caller requires; any other state raises EPrinter.
void TPrinter::CheckPrinting(bool value) const {
    if (printing_ != value) throw EPrinter(value ? "Printer is not currently printing" : "Printing in progress");
}

void TPrinter::DropContext() { info_.reset(); }

// Abort errors are swallowed because this runs during error handling; aborted_ stays set so
// Aborted() reports the failed job.
void TPrinter::FinishFailed() {
    if (job_) {
        try {
            job_->Abort();
        } catch (...) {
        }
        job_.reset();
    }
    printing_ = false;
    aborted_ = true;
    pageNumber_ = 0;
}

// ---- jobs ----

void TPrinter::BeginDoc() {
    // The job is started before any member changes, so a StartJob that throws leaves the printer
    // not printing. The captured geometry and dpi answer GetPageWidth, GetPageHeight and
    // GetLogPixels until the job ends.
    CheckPrinting(false);
    AnsiString name = GetPrinter();
    plat::JobSettings settings = JobSettingsInForce();
    std::unique_ptr<plat::PrintJob> job = plat::CurrentPrinterBackend().StartJob(name, settings);
    plat::PageGeometry g = plat::ComputePageGeometry(settings);
    jobPageWidth_ = g.printableWidth;
    jobPageHeight_ = g.printableHeight;
    jobDpi_ = settings.dpi;
    DropContext();
    job_ = std::move(job);
    printing_ = true;
    aborted_ = false;
    pageNumber_ = 1;
}

void TPrinter::NewPage() {
    CheckPrinting(true);
    // Event handlers run here can call Abort, which clears printing_ and job_, so both are checked
    // again before the page is added.
    plat::ProcessMessages();  // the abort procedure: events are handled while pages are spooled
    if (!printing_ || !job_) throw EPrinter("Printer is not currently printing");
    try {
        job_->NewPage();
    } catch (...) {
        // The job is dropped and printing_ cleared before rethrowing, so the caller finds no job
        // open.
        FinishFailed();
        throw;
    }
    // BeginDoc sets the number to 1, and each NewPage adds one: after two NewPage calls the job is
    // on page 3.
    ++pageNumber_;
}

void TPrinter::EndDoc() {
    CheckPrinting(true);
    // The job is moved out first, so job_ is empty however this ends. The Finish callback handles
    // events and returns false once aborted_ is set, for example by an Abort from a handler, which
    // then finds job_ empty.
    std::unique_ptr<plat::PrintJob> job = std::move(job_);
    try {
        if (job) {
            if (aborted_)
                job->Abort();
            else
                job->Finish([this] {
                    plat::ProcessMessages();
                    return !aborted_;
                });
        }
    } catch (...) {
        // A failing finish aborts the job and clears the state before the exception goes on.
        if (job) job->Abort();
        printing_ = false;
        pageNumber_ = 0;
        throw;
    }
    printing_ = false;
    pageNumber_ = 0;
}

// aborted_ stays true until the next BeginDoc.
void TPrinter::Abort() {
    CheckPrinting(true);
    aborted_ = true;
    if (job_) {
        job_->Abort();
        job_.reset();
    }
    printing_ = false;
    pageNumber_ = 0;
}

// Outside a job, a context built at the printer's dpi is cached in info_ until DropContext clears
// it.
plat::DeviceContext& TPrinter::GetHandle() {
    if (printing_ && job_) return job_->Canvas();
    if (!info_) {
        int dpi = GetLogPixels();
        info_ = plat::CreateInfoContext(dpi);
    }
    return info_->DC();
}

// EPrinter must be caught before Exception, because it derives from it; only other failures become
// "Printer selected is not valid".
int32_t TPrinter::GetLogPixels() {
    if (printing_) return jobDpi_;
    try {
        return PapersOf(GetPrinter()).dpi;
    } catch (const EPrinter&) {
        throw;
    } catch (const Exception&) {
        throw EPrinter("Printer selected is not valid");
    }
}

int32_t TPrinter::GetPageWidth() {
    if (printing_) return jobPageWidth_;
    try {
        return plat::ComputePageGeometry(JobSettingsInForce()).printableWidth;
    } catch (const EPrinter&) {
        throw;
    } catch (const Exception&) {
        throw EPrinter("Printer selected is not valid");
    }
}

int32_t TPrinter::GetPageHeight() {
    if (printing_) return jobPageHeight_;
    try {
        return plat::ComputePageGeometry(JobSettingsInForce()).printableHeight;
    } catch (const EPrinter&) {
        throw;
    } catch (const Exception&) {
        throw EPrinter("Printer selected is not valid");
    }
}

// ---- printers ----

const std::vector<AnsiString>& TPrinter::GetPrinters() {
    // The backend is asked once per printer object; SetPrinter may later append names it was not
    // given.
    if (!printersLoaded_) {
        printers_ = plat::CurrentPrinterBackend().Printers();
        printersLoaded_ = true;
    }
    return printers_;
}

int32_t TPrinter::GetPrinterIndex() {
    // -1 means no printer is bound, so the first read binds the default printer, which can raise
    // EPrinter.
    if (printerIndex_ == -1) SetToDefaultPrinter();
    return printerIndex_;
}

void TPrinter::SetPrinterIndex(int32_t index) {
    CheckPrinting(false);
    // Clearing settings_ makes the next RequireSettings rebuild them from the default printer's
    // table.
    if (index == -1) {
        // The default printer with its own settings, bound when next needed.
        printerIndex_ = -1;
        device_.clear();
        settings_.reset();
        DropContext();
        return;
    }
    // GetPrinters is called before the range test, so printers_ is filled before it is indexed.
    if (index < 0 || index >= static_cast<int32_t>(GetPrinters().size())) throw EPrinter("Printer index out of range");
    printerIndex_ = index;
    device_ = printers_[index];
    DropContext();
}

AnsiString TPrinter::GetPrinter() {
    GetPrinterIndex();
    return device_;
}

void TPrinter::SetPrinter(const AnsiString& device, bool keepSettings) {
    CheckPrinting(false);
    DropContext();
    const auto& list = GetPrinters();
    int32_t found = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == device) {
            found = static_cast<int32_t>(i);
            break;
        }
    // An unlisted name is appended, so printerIndex_ always indexes printers_.
    if (found < 0) {
        printers_.push_back(device);
        found = static_cast<int32_t>(printers_.size()) - 1;
    }
    printerIndex_ = found;
    device_ = device;
    if (!keepSettings) settings_.reset();
}

void TPrinter::SetToDefaultPrinter() {
    plat::PrinterBackend& backend = plat::CurrentPrinterBackend();
    AnsiString name = backend.DefaultPrinter();
    // The user's own choice is not available: say so before another printer takes its place.
    const AnsiString chosen = backend.ChosenPrinter();
    // Names are compared as ASCII with case ignored; announcedMissing_ limits the message to once
    // per chosen name.
    if (!chosen.empty() && !plat::SameTextAscii(chosen, name) && chosen != announcedMissing_) {
        announcedMissing_ = chosen;  // once for the printer object, not at every binding
        plat::CurrentPresenter().MessageBox(
            plat::Format(G("找不到所选的打印机【%s】，或打印服务器没有应答。"), {chosen}) +
                (name.empty() ? AnsiString() : plat::Format(G("将改用打印机【%s】。"), {name})),
            G("Velora系统提示！"), plat::MB_ICONWARNING);
    } else if (chosen.empty()) {
        // No printer named: the server's default was wanted, and a server that did not answer
        // could not name it.
        const AnsiString server = backend.UnansweredServer();
        if (!server.empty() && server != announcedServer_) {
            announcedServer_ = server;
            plat::CurrentPresenter().MessageBox(
                plat::Format(G("打印服务器【%s】没有应答，无法取得默认打印机。"), {server}) +
                    (name.empty() ? AnsiString() : plat::Format(G("将改用打印机【%s】。"), {name})),
                G("Velora系统提示！"), plat::MB_ICONWARNING);
        }
    }
    // Both an empty default and a default absent from the list raise kNoDefaultPrinter.
    if (name.empty()) throw EPrinter(kNoDefaultPrinter);
    const auto& list = GetPrinters();
    for (const AnsiString& entry : list)
        if (plat::SameTextAscii(entry, name)) {
            // The entry's own spelling is bound, and settings are reset to that printer's
            // defaults.
            SetPrinter(entry);
            return;
        }
    throw EPrinter(kNoDefaultPrinter);
}

const plat::PrinterPapers& TPrinter::PapersOf(const AnsiString& name) {
    // LoadPaperInfo erases the entry first, so the backend is asked again when the list is
    // reloaded.
    auto it = papersCache_.find(name);
    if (it == papersCache_.end())
        it = papersCache_
                 .emplace(name, std::make_shared<plat::PrinterPapers>(plat::CurrentPrinterBackend().Papers(name)))
                 .first;
    return *it->second;
}

TPrinter::Settings& TPrinter::RequireSettings() {
    AnsiString name = GetPrinter();
    if (!settings_) {
        Settings s;
        try {
            const plat::PrinterPapers& p = PapersOf(name);
            // The default paper is the printer's default row, else its first row; with no rows the
            // Settings defaults (code 9, 2100 x 2970) stay.
            int def = p.defaultIndex >= 0 ? p.defaultIndex : (p.papers.empty() ? -1 : 0);
            if (def >= 0) {
                s.paperCode = p.papers[def].code;
                s.width = p.papers[def].width;
                s.height = p.papers[def].height;
            }
            s.landscape = p.landscape;
        } catch (const Exception&) {
            // Every query failure becomes kNotSupported, the text the paper setters test for.
            throw EPrinter(kNotSupported);
        }
        settings_ = s;
    }
    return *settings_;
}

void TPrinter::SetNumCopies(int32_t copies) {
    CheckPrinting(false);
    RequireSettings().copies = copies;
    DropContext();
}

TPrinterOrientation TPrinter::GetOrientation() { return RequireSettings().landscape ? poLandscape : poPortrait; }

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
    CheckPrinting(false);
    RequireSettings().landscape = orientation == poLandscape;
    landscape_ = orientation == poLandscape;
    DropContext();
}

// ---- papers ----

void TPrinter::LoadPaperInfo() {
    if (!CheckPrinterInstalled()) return;
    // On every exit from here, exceptions included, the printer is unbound unless a job runs, so
    // the next use binds the default printer with fresh settings.
    struct Reselect {
        TPrinter* p;
        ~Reselect() {
            if (!p->printing_) p->SetPrinterIndex(-1);
        }
    } reselect{this};
    AnsiString name = GetPrinter();
    papersCache_.erase(name);
    const plat::PrinterPapers& p = PapersOf(name);

    if (p.defaultIndex >= 0) {
        const plat::PaperEntry& def = p.papers[p.defaultIndex];
        paperCode_ = def.code;
        paperWidth_ = def.width;
        paperHeight_ = def.height;
    }
    paperNames_.clear();
    paperWidths_.clear();
    paperHeights_.clear();
    paperCodes_.clear();
    for (const plat::PaperEntry& e : p.papers) {
        // At most kMaxPapers printer rows are listed; the custom row is added after the cap.
        if (static_cast<int>(paperCodes_.size()) >= plat::kMaxPapers) break;
        paperNames_.push_back(e.name);
        paperWidths_.push_back(IntText(e.width));
        paperHeights_.push_back(IntText(e.height));
        paperCodes_.push_back(e.code);
    }
    const TPaperInfo& custom = CustomPaperInfo();
    paperNames_.push_back(custom.Name);
    paperWidths_.push_back(IntText(custom.Width));
    paperHeights_.push_back(IntText(custom.Height));
    landscape_ = p.landscape;
    // Settings already built take the table's orientation, so they agree with landscape_.
    if (settings_) settings_->landscape = p.landscape;
}

bool TPrinter::ReloadPaperInfo() {
    LoadPaperInfo();
    return true;
}

void TPrinter::SetPaper(int32_t paperCode, int32_t width, int32_t height, uint8_t orientation, int32_t copies,
                        int32_t scale) {
    CheckPrinting(false);
    // A negative code becomes 9, the code CurrentPaperIndex falls back to.
    if (paperCode < 0) paperCode = 9;
    paperCode_ = paperCode;
    paperWidth_ = width;
    paperHeight_ = height;
    landscape_ = orientation != 0;
    copies_ = copies;
    scale_ = scale;
    ApplyPaperSettings();
}

void TPrinter::ApplyPaperSettings() {
    Settings* s = nullptr;
    try {
        s = &RequireSettings();
    } catch (const EPrinter& e) {
        // Only the kNotSupported failure is retried, by binding the default printer; a second
        // failure propagates.
        if (std::string(e.what()) != kNotSupported) throw;
        SetPrinterIndex(-1);
        s = &RequireSettings();
    }
    s->paperCode = paperCode_;
    // Code 0 and codes from kUserPaperCode up are sizes, not rows of the printer's table.
    s->custom = paperCode_ == 0 || paperCode_ >= plat::kUserPaperCode;
    s->width = paperWidth_;
    s->height = paperHeight_;
    s->landscape = landscape_;
    s->copies = copies_;
    // Manual feed is always asked for; JobSettingsInForce keeps it only when the printer has one.
    s->manualFeed = true;
    DropContext();
}

void TPrinter::SetCustomPaperSize(int32_t width, int32_t height) {
    CheckPrinting(false);
    AnsiString name = GetPrinter();
    paperWidth_ = width;
    paperHeight_ = height;
    Settings* s = nullptr;
    try {
        s = &RequireSettings();
    } catch (const EPrinter& e) {
        if (std::string(e.what()) != kNotSupported) throw;
        // Only paperWidth_ and paperHeight_ keep the size; the printer's settings are unchanged.
        return;  // no settings for this printer: the size is only kept
    }
    const plat::PrinterPapers& p = PapersOf(name);
    bool listed = false;
    for (const plat::PaperEntry& e : p.papers)
        if (SameSize(e.width, e.height, width, height)) listed = true;
    if (!listed && !p.custom.Accepts(width, height))
        throw EPrinter(G("打印机") + name + G("不支持自定义纸张尺寸 ") + IntText(width) + " x " + IntText(height) +
                       G(" (0.1毫米)"));
    s->custom = true;
    s->paperCode = plat::kUserPaperCode;
    s->width = width;
    s->height = height;
    DropContext();
}

// The paper is resolved in order: by code in the printer's table (skipped for custom); otherwise w
// and h become the standard size of the code, when there is one; then by size in the table. A
// matched row gives media, size and margins; an unmatched size uses the custom margins, and a size
// that is not positive raises EPrinter.
plat::JobSettings TPrinter::JobSettingsInForce() {
    Settings& s = RequireSettings();
    const plat::PrinterPapers& p = PapersOf(device_);
    plat::JobSettings j;
    j.title = Title;
    j.landscape = s.landscape;
    // A copy count below 1 is sent as 1.
    j.copies = s.copies < 1 ? 1 : s.copies;
    j.dpi = p.dpi;
    j.manualFeed = s.manualFeed && p.manualFeed;  // a printer without a manual feed prints as it is
    const plat::PaperEntry* paper = nullptr;
    int w = s.width, h = s.height;
    if (!s.custom) {
        for (const plat::PaperEntry& e : p.papers)
            if (e.code == s.paperCode) {
                paper = &e;
                break;
            }
        if (!paper)
            if (auto size = plat::WindowsPaperSize(s.paperCode)) w = size->first, h = size->second;
    }
    if (!paper)
        for (const plat::PaperEntry& e : p.papers)
            if (SameSize(e.width, e.height, w, h)) {
                paper = &e;
                break;
            }
    if (paper) {
        j.media = paper->media;
        j.width = paper->width;
        j.height = paper->height;
        j.left = paper->left, j.top = paper->top, j.right = paper->right, j.bottom = paper->bottom;
    } else {
        if (w <= 0 || h <= 0) throw EPrinter("Printer selected is not valid");
        j.width = w;
        j.height = h;
        j.left = p.customLeft, j.top = p.customTop, j.right = p.customRight, j.bottom = p.customBottom;
    }
    return j;
}

int32_t TPrinter::PaperCodeAt(int32_t index) const {
    // An index outside the coded rows gives code 0.
    return index >= 0 && index < PaperCount() ? paperCodes_[index] : 0;
}

int32_t TPrinter::IndexOfPaperCode(int32_t code) const {
    for (int32_t i = 0; i < PaperCount(); ++i)
        if (paperCodes_[i] == code) return i;
    // An absent code gives the last coded row, and -1 when there are no papers.
    return PaperCount() - 1;
}

int32_t TPrinter::CurrentPaperIndex() const {
    for (int32_t i = 0; i < PaperCount(); ++i)
        if (paperCodes_[i] == paperCode_) return i;
    for (int32_t i = 0; i < PaperCount(); ++i)
        if (paperCodes_[i] == 9) return i;
    return PaperCount() > 0 ? 0 : -1;
}

int32_t TPrinter::IndexOfPaperName(const AnsiString& name) const {
    for (int32_t i = 0; i < PaperCount(); ++i)
        if (plat::SameTextAscii(paperNames_[i], name)) return i;
    // The widths and heights are stored as text, so they are parsed back for the size match.
    if (auto size = plat::StandardPaperSize(name))
        for (int32_t i = 0; i < PaperCount(); ++i)
            if (SameSize(std::atoi(paperWidths_[i].c_str()), std::atoi(paperHeights_[i].c_str()), size->first,
                         size->second))
                return i;
    return -1;
}

int32_t TPrinter::SelectPaperByName(const AnsiString& name, int32_t& width, int32_t& height, uint8_t orientation) {
    // The custom name keeps the caller's width and height and returns kUserPaperCode.
    if (name == CustomPaperName()) {
        SetCustomPaperSize(width, height);
        return plat::kUserPaperCode;
    }
    int32_t index = IndexOfPaperName(name);
    int32_t code = 9;
    // An unknown name writes 2100 x 2970 back through the caller's references and uses code 9.
    if (index < 0) {
        width = 2100;
        height = 2970;
    } else {
        code = PaperCodeAt(index);
    }
    SetPaper(code, width, height, orientation, 1, 100);
    return code;
}

// ---- state and conversions ----

bool TPrinter::CheckPrinterInstalled() {
    if (!GetPrinters().empty()) return true;
    plat::CurrentPresenter().MessageBox(G("未安装打印机,请到控制面板下面添加打印机！"), G("Velora系统提示！"),
                                        plat::MB_ICONSTOP);
    return false;
}

bool TPrinter::IsPrinterReady() {
    bool answer = !GetPrinters().empty();
    AnsiString name = GetPrinter();
    // A status from the backend decides readiness; without one, any listed printer counts as
    // ready.
    if (auto status = plat::CurrentPrinterBackend().Status(name)) return plat::IsReadyStatus(*status);
    return answer;
}

void TPrinter::GetPageSizeInScreenPixels(TPoint& size) {
    double width = GetPageWidth(), height = GetPageHeight(), dpi = GetLogPixels();
    // Device pixels divided by dpi give inches, scaled to screen pixels; adding 0.5 before
    // truncation rounds positive sizes to the nearest pixel.
    size.X = static_cast<int32_t>(std::trunc(width / dpi * plat::kScreenPixelsPerInch + 0.5));
    size.Y = static_cast<int32_t>(std::trunc(height / dpi * plat::kScreenPixelsPerInch + 0.5));
}

void TPrinter::ScreenPixelsToPaper(const TPoint& size, TPoint& paper) {
    // 254 tenths of a millimetre make an inch; X has one subtracted before truncation, Y does not.
    paper.X = static_cast<int32_t>(std::trunc(size.X / double(plat::kScreenPixelsPerInch) * 254 - 1));
    paper.Y = static_cast<int32_t>(std::trunc(size.Y / double(plat::kScreenPixelsPerInch) * 254));
}

// It only ensures settings exist, which may bind the default printer or raise EPrinter.
void TPrinter::ShowPrinterProperties() { RequireSettings(); }

// ---- globals ----

TPrinter* Printer() {
    plat::AssertUiThread("Printer()");
    if (!g_printer) {
        g_printer = std::make_unique<TPrinter>();
        try {
            // A failed load is swallowed so that the object is still returned with empty lists.
            g_printer->ReloadPaperInfo();
        } catch (const Exception&) {
            // The lists stay empty; the next paper load reports the problem.
        }
    }
    return g_printer.get();
}

void FreePrinter() {
    plat::AssertUiThread("Printer()");
    // Resetting runs the destructor, which finishes a job still running.
    g_printer.reset();
}

void SetAsDefaultPrinter() {
    TPrinter* p = Printer();
    // Reading the index binds the default when nothing is bound; setting it again raises EPrinter
    // while printing and drops the measuring context.
    int32_t index = p->GetPrinterIndex();
    p->SetPrinterIndex(index);
    AnsiString name = p->GetPrinters()[index];
    // Text from " on " is cut off: "Office on host" becomes "Office".
    size_t on = name.find(" on ");
    if (on != AnsiString::npos) name.resize(on);
    plat::CurrentPrinterBackend().SetDefaultPrinter(name);
}

TPrintJobGuard::~TPrintJobGuard() {
    // The abort is silent, because this runs while the stack unwinds from an error.
    if (printer_.Printing()) {
        try {
            printer_.Abort();
        } catch (...) {
        }
    }
}
