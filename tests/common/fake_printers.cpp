#include "common/fake_printers.h"

#include <QPainter>

#include <algorithm>

#include "engine/printer/CPrinters.h"
#include "platform/gdi/gdi_qt.h"

namespace testing_support {

namespace {

class FakeJob : public plat::PrintJob {
public:
    FakeJob(std::shared_ptr<FakeJobRecord> record, FakePrinters& backend, std::unique_ptr<plat::PrintJob> pdf)
        : record_(std::move(record)), backend_(backend), pdf_(std::move(pdf)) {
        if (pdf_) return;
        const plat::PageGeometry g = plat::ComputePageGeometry(record_->settings);
        QImage* target = &sink_;
        if (backend_.output == JobOutput::Image) {
            record_->image = QImage(std::max(1, g.printableWidth), std::max(1, g.printableHeight), QImage::Format_RGB32);
            target = &record_->image;
        } else {
            sink_ = QImage(std::max(1, g.printableWidth / 10), std::max(1, g.printableHeight / 10), QImage::Format_RGB32);
        }
        target->fill(Qt::white);
        painter_ = std::make_unique<QPainter>(target);
        dc_ = plat::CreatePainterDC(*painter_, record_->settings.dpi, true);
    }
    ~FakeJob() override { EndPainting(); }

    plat::DeviceContext& Canvas() override {
        if (backend_.failCanvas) throw plat::EPrintFailure("canvas lost");
        return pdf_ ? pdf_->Canvas() : *dc_;
    }
    void NewPage() override {
        if (backend_.failNewPage) throw plat::EPrintFailure("page failed");
        ++record_->newPages;
        if (pdf_) pdf_->NewPage();
    }
    void Finish(const std::function<bool()>& keepGoing) override {
        if (backend_.failFinish) throw plat::EPrintFailure("spooler failed");
        EndPainting();
        if (pdf_) {
            pdf_->Finish(keepGoing);
        } else if (keepGoing && !keepGoing()) {
            record_->aborted = true;
            return;
        }
        record_->finished = true;
    }
    void Abort() override {
        EndPainting();
        if (pdf_) pdf_->Abort();
        ++record_->aborts;
        record_->aborted = true;
    }

private:
    void EndPainting() {
        dc_.reset();
        painter_.reset();
    }

    std::shared_ptr<FakeJobRecord> record_;
    FakePrinters& backend_;
    std::unique_ptr<plat::PrintJob> pdf_;
    QImage sink_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<plat::DeviceContext> dc_;
};

}  // namespace

FakePrinters::FakePrinters() { previous_ = plat::SetPrinterBackend(this); }

FakePrinters::~FakePrinters() { plat::SetPrinterBackend(previous_); }

void FakePrinters::RemoveAll() {
    printers.clear();
    defaultPrinter.clear();
    papers.clear();
    status.clear();
    otherStatus.reset();
    failStart = true;
}

std::vector<std::shared_ptr<FakeJobRecord>> FakePrinters::Finished() const {
    std::vector<std::shared_ptr<FakeJobRecord>> done;
    for (const auto& job : jobs)
        if (job->finished) done.push_back(job);
    return done;
}

int FakePrinters::Aborts() const {
    int n = 0;
    for (const auto& job : jobs) n += job->aborts;
    return n;
}

void FakePrinters::SetDefaultPrinter(const AnsiString& name) {
    defaultsSet.push_back(name);
    defaultPrinter = name;
}

std::optional<plat::PrinterStatus> FakePrinters::Status(const AnsiString& name) {
    auto it = status.find(name);
    return it == status.end() ? otherStatus : it->second;
}

plat::PrinterPapers FakePrinters::Papers(const AnsiString& name) {
    auto it = papers.find(name);
    if (it == papers.end()) throw plat::EPrintFailure("no papers for " + name);
    return it->second;
}

std::unique_ptr<plat::PrintJob> FakePrinters::StartJob(const AnsiString& printer, const plat::JobSettings& settings) {
    if (failStart) throw plat::EPrintFailure("no printer " + printer);
    auto record = std::make_shared<FakeJobRecord>();
    record->printer = printer;
    record->settings = settings;
    jobs.push_back(record);
    std::unique_ptr<plat::PrintJob> pdf;
    if (output == JobOutput::Pdf) {
        record->file = pdfFolder + "/job" + std::to_string(jobs.size()) + ".pdf";
        pdf = plat::StartPdfJob(record->file, settings);
    }
    return std::make_unique<FakeJob>(record, *this, std::move(pdf));
}

plat::PaperEntry FakePaper(int code, const char* name, int width, int height, const char* media) {
    plat::PaperEntry p;
    p.code = code;
    p.name = G(name);
    p.width = width;
    p.height = height;
    p.media = media;
    return p;
}

NoPrinters::NoPrinters() {
    backend.RemoveAll();
    FreePrinter();
}

NoPrinters::~NoPrinters() { FreePrinter(); }

}  // namespace testing_support
