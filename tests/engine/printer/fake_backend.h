// A printer set without CUPS: printers with papers and states, a default, and jobs that paint
// into images and record what happened to them.
#pragma once
#include <QImage>
#include <QPainter>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/printer/CPrinters.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/print/printing.h"
#include "common/recording_presenter.h"

namespace printer_test {

// What one job went through, held by both the backend's list and the job, so a test can read it
// after the job is gone; pages starts at 1 for the first page and each NewPage adds one.
struct JobRecord {
    AnsiString printer;
    plat::JobSettings settings;
    int pages = 1;
    bool finished = false;
    bool aborted = false;
};

// While it lives it is the printer backend, and the one before it comes back when it goes; the
// public fields are what a test sets up and reads back.
class FakeBackend : public plat::PrinterBackend {
public:
    std::vector<AnsiString> printers;
    AnsiString defaultPrinter;
    std::map<AnsiString, plat::PrinterPapers> papers;
    // A printer missing here reports a default status; one present with no value reports none.
    std::map<AnsiString, std::optional<plat::PrinterStatus>> status;
    std::vector<std::shared_ptr<JobRecord>> jobs;
    // Every name made default, in order, repeats included.
    std::vector<AnsiString> defaultsSet;
    // Make NewPage and Finish throw EPrintFailure, leaving the job's record as it was.
    bool failNewPage = false;
    bool failFinish = false;

    // Each backend puts back the one it found, so several must end in the reverse order of their
    // making.
    FakeBackend() { previous_ = plat::SetPrinterBackend(this); }
    ~FakeBackend() override { plat::SetPrinterBackend(previous_); }

    std::vector<AnsiString> Printers() override { return printers; }
    AnsiString DefaultPrinter() override { return defaultPrinter; }
    void SetDefaultPrinter(const AnsiString& name) override {
        defaultsSet.push_back(name);
        defaultPrinter = name;
    }
    std::optional<plat::PrinterStatus> Status(const AnsiString& name) override {
        auto it = status.find(name);
        return it == status.end() ? std::optional<plat::PrinterStatus>(plat::PrinterStatus{}) : it->second;
    }
    // Unlike Status, a printer with no entry here fails: Papers("Nobody") throws "no papers for
    // Nobody".
    plat::PrinterPapers Papers(const AnsiString& name) override {
        auto it = papers.find(name);
        if (it == papers.end()) throw plat::EPrintFailure("no papers for " + name);
        return it->second;
    }
    std::unique_ptr<plat::PrintJob> StartJob(const AnsiString& printer, const plat::JobSettings& settings) override;

private:
    plat::PrinterBackend* previous_ = nullptr;
};

class FakeJob : public plat::PrintJob {
public:
    FakeJob(std::shared_ptr<JobRecord> record, FakeBackend& backend) : record_(std::move(record)), backend_(backend) {
        plat::PageGeometry g = plat::ComputePageGeometry(record_->settings);
        // A tenth of the printable area each way, at least 1 by 1: a printable 2100 by 2970 gives
        // an image of 210 by 297, which the device context paints into through painter_.
        image_ = QImage(std::max(1, g.printableWidth / 10), std::max(1, g.printableHeight / 10), QImage::Format_RGB32);
        painter_.begin(&image_);
        dc_ = plat::CreatePainterDC(painter_, record_->settings.dpi, true);
    }
    // The device context paints through the painter, so it goes before the painter is ended.
    ~FakeJob() override {
        dc_.reset();
        painter_.end();
    }
    plat::DeviceContext& Canvas() override { return *dc_; }
    void NewPage() override {
        if (backend_.failNewPage) throw plat::EPrintFailure("page failed");
        ++record_->pages;
    }
    // A failure is thrown before either flag is set; a keepGoing that answers false marks the job
    // aborted, not finished; an empty one finishes it.
    void Finish(const std::function<bool()>& keepGoing) override {
        if (backend_.failFinish) throw plat::EPrintFailure("spooler failed");
        if (keepGoing && !keepGoing()) {
            record_->aborted = true;
            return;
        }
        record_->finished = true;
    }
    void Abort() override { record_->aborted = true; }

private:
    std::shared_ptr<JobRecord> record_;
    FakeBackend& backend_;
    QImage image_;
    QPainter painter_;
    std::unique_ptr<plat::DeviceContext> dc_;
};

// The record is in jobs before the job is handed out, so it shows even for a job never finished.
inline std::unique_ptr<plat::PrintJob> FakeBackend::StartJob(const AnsiString& printer,
                                                             const plat::JobSettings& settings) {
    auto record = std::make_shared<JobRecord>();
    record->printer = printer;
    record->settings = settings;
    jobs.push_back(record);
    return std::make_unique<FakeJob>(record, *this);
}

// Sizes are in tenths of a millimetre, as A4's 2100 by 2970 beside its media name 210x297mm shows.
inline plat::PaperEntry Paper(int code, const char* name, int w, int h, const char* media = "") {
    plat::PaperEntry p;
    p.code = code;
    p.name = G(name);
    p.width = w;
    p.height = h;
    p.media = media;
    return p;
}

// Two printers: "Laser" (default; Letter, A4, A5, B5 JIS; custom 100..3000 x 100..5000) and
// "Office" (A4, A3, its own "Roll 80"; no custom sizes).
inline void AddStandardPrinters(FakeBackend& b) {
    b.printers = {"Laser", "Office"};
    b.defaultPrinter = "Laser";
    plat::PrinterPapers laser;
    laser.papers = {Paper(1, "Letter", 2159, 2794, "na_letter_8.5x11in"), Paper(9, "A4", 2100, 2970, "iso_a4_210x297mm"),
                    Paper(11, "A5", 1480, 2100, "iso_a5_148x210mm"), Paper(13, "B5 (JIS)", 1820, 2570, "jis_b5_182x257mm")};
    // Index 1 of Laser's papers: A4, not Letter.
    laser.defaultIndex = 1;
    laser.custom = plat::CustomSizeRange{true, 100, 3000, 100, 5000};
    b.papers["Laser"] = laser;
    plat::PrinterPapers office;
    office.papers = {Paper(9, "ISO A4", 2100, 2970, "iso_a4_210x297mm"), Paper(8, "A3", 2970, 4200, "iso_a3_297x420mm"),
                     Paper(257, "Roll 80", 800, 2000, "roll_80x200mm")};
    // Index 1 of Office's papers: A3.
    office.defaultIndex = 1;
    office.landscape = true;
    b.papers["Office"] = office;
}

// Installs the fake printers and a recording presenter, and gives each test a fresh printer object.
class PrinterFixture : public ::testing::Test {
protected:
    // The printer object goes before the printers are set, so each test starts from a fresh one
    // made against these fakes.
    void SetUp() override {
        FreePrinter();
        AddStandardPrinters(backend);
    }
    void TearDown() override { FreePrinter(); }
    testing_support::RecordingPresenter presenter;
    FakeBackend backend;
};

}  // namespace printer_test
