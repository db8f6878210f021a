// Shared pieces of the preview and page-printing tests: built pages of a bill, PDF output read
// back with poppler, the presenter answering dialogs by name, and a printer set that records
// its jobs while writing them as PDFs (or painting them into images).
#pragma once
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/printer/CPrinters.h"
#include "engine/run/ReportRun.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/print/printing.h"
#include "platform/base/registry.h"
#include "engine/run/run_fixture.h"
#include "common/cups_queue.h"
#include "common/recording_presenter.h"

namespace preview_test {

using testing_support::RunCommand;

inline std::string PdfText(const std::string& file) { return RunCommand("pdftotext '" + file + "' - 2>/dev/null"); }

using PdfInfo = testing_support::PdfPage;
inline PdfInfo ReadPdfInfo(const std::string& file) { return testing_support::PdfInfo(file); }

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The head line of page n of m reads "第n/m页" in its third cell.
inline std::string PageMark(int page, int pages) {
    return "第" + std::to_string(page) + "/" + std::to_string(pages) + "页";
}

// Answers dialogs by their presenter names; a dialog without an answer is rejected.
class DialogAnswers {
public:
    explicit DialogAnswers(testing_support::RecordingPresenter& presenter) {
        presenter.dialogHandler = [this](QDialog& dialog, const std::string& name) {
            auto it = answers.find(name);
            return it == answers.end() ? int(QDialog::Rejected) : it->second(dialog);
        };
    }
    std::map<std::string, std::function<int(QDialog&)>> answers;
};

// A bill run: 10 rows a page, so rows give pages of ten.
inline int BuildBill(TReportRun& run, int rows, const std::function<void(runtest::TemplateLayout&)>& adjust = {}) {
    runtest::TemplateLayout layout = runtest::BillTemplate();
    if (adjust) adjust(layout);
    runtest::Load(run, layout);
    TDataPacketBytes master = runtest::Master({"A001"}), detail = runtest::Detail(rows);
    run.PrepareData(&master, &detail, nullptr);
    return run.BuildPages();
}

// What happened to one job of the recording printer.
struct JobLog {
    plat::JobSettings settings;
    int newPages = 0;
    bool finished = false;
    bool aborted = false;
    std::string file;  // the PDF, when jobs are written as PDFs
    QImage image;      // the last page, when jobs are painted into images
};

// The built-in printer's papers (without the B5 sizes when asked) under the PDF printer's name;
// each job is logged and written to a PDF of its own, or painted into an image.
class RecordingPdfBackend : public plat::PrinterBackend {
public:
    std::string folder;
    bool installed = true;
    bool ready = true;
    bool withoutB5 = false;
    bool imageJobs = false;  // paint into images at imageDpi instead of writing PDFs
    int imageDpi = 100;
    std::vector<std::shared_ptr<JobLog>> jobs;

    RecordingPdfBackend() { previous_ = plat::SetPrinterBackend(this); }
    ~RecordingPdfBackend() override { plat::SetPrinterBackend(previous_); }

    std::vector<AnsiString> Printers() override {
        return installed ? std::vector<AnsiString>{plat::kPdfPrinterName} : std::vector<AnsiString>{};
    }
    AnsiString DefaultPrinter() override { return installed ? AnsiString(plat::kPdfPrinterName) : AnsiString(); }
    void SetDefaultPrinter(const AnsiString&) override {}
    std::optional<plat::PrinterStatus> Status(const AnsiString&) override {
        plat::PrinterStatus s;
        if (!ready) s.state = plat::kPrinterStopped;
        return s;
    }
    plat::PrinterPapers Papers(const AnsiString&) override {
        plat::PrinterPapers papers = plat::PdfPrinterPapers();
        if (withoutB5)
            std::erase_if(papers.papers, [](const plat::PaperEntry& p) {
                return p.name.find("B5") != AnsiString::npos || (p.width == 1760 && p.height == 2500) ||
                       (p.width == 1820 && p.height == 2570);
            });
        if (imageJobs) papers.dpi = imageDpi;
        return papers;
    }
    std::unique_ptr<plat::PrintJob> StartJob(const AnsiString&, const plat::JobSettings& settings) override;

private:
    plat::PrinterBackend* previous_ = nullptr;
};

class LoggedJob : public plat::PrintJob {
public:
    LoggedJob(std::shared_ptr<JobLog> log, std::unique_ptr<plat::PrintJob> inner)
        : log_(std::move(log)), inner_(std::move(inner)) {}
    // A job painted into an image of the printable area.
    explicit LoggedJob(std::shared_ptr<JobLog> log) : log_(std::move(log)) {
        const plat::PageGeometry g = plat::ComputePageGeometry(log_->settings);
        log_->image = QImage(g.printableWidth, g.printableHeight, QImage::Format_RGB32);
        log_->image.fill(Qt::white);
        painter_ = std::make_unique<QPainter>(&log_->image);
        dc_ = plat::CreatePainterDC(*painter_, log_->settings.dpi, true);
    }
    ~LoggedJob() override {
        dc_.reset();
        painter_.reset();
    }
    plat::DeviceContext& Canvas() override { return inner_ ? inner_->Canvas() : *dc_; }
    void NewPage() override {
        ++log_->newPages;
        if (inner_) inner_->NewPage();
    }
    void Finish(const std::function<bool()>& keepGoing) override {
        if (inner_) inner_->Finish(keepGoing);
        dc_.reset();
        painter_.reset();
        log_->finished = true;
    }
    void Abort() override {
        if (inner_) inner_->Abort();
        log_->aborted = true;
    }

private:
    std::shared_ptr<JobLog> log_;
    std::unique_ptr<plat::PrintJob> inner_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<plat::DeviceContext> dc_;
};

inline std::unique_ptr<plat::PrintJob> RecordingPdfBackend::StartJob(const AnsiString&, const plat::JobSettings& settings) {
    auto log = std::make_shared<JobLog>();
    log->settings = settings;
    jobs.push_back(log);
    if (imageJobs) return std::make_unique<LoggedJob>(log);
    log->file = folder + "/job" + std::to_string(jobs.size()) + ".pdf";
    return std::make_unique<LoggedJob>(log, plat::StartPdfJob(log->file, settings));
}

// The built-in PDF printer as the only printer, writing into a folder of the test.
class BuiltInPdfPrinter {
public:
    BuiltInPdfPrinter() {
        plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", out.path().toStdString());
        plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "HidePdfPrinter");
        plat::SetCupsServer(out.path().toStdString() + "/no-server.sock");  // no CUPS printers
        FreePrinter();
    }
    ~BuiltInPdfPrinter() {
        FreePrinter();
        plat::SetCupsServer("");
    }
    // The PDFs written so far, oldest first.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const QFileInfo& f : QDir(out.path()).entryInfoList({"*.pdf"}, QDir::Files, QDir::Time | QDir::Reversed))
            files.push_back(f.absoluteFilePath().toStdString());
        return files;
    }
    QTemporaryDir out;
};

}  // namespace preview_test
