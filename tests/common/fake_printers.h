// The printer set of the tests: printers, papers and states given by the test, every job
// recorded, its pages thrown away, painted into an image or written as a PDF. It replaces the
// system backend for as long as it lives.
#pragma once
#include <QImage>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/printing.h"

namespace testing_support {

// What happened to one job.
struct FakeJobRecord {
    AnsiString printer;
    plat::JobSettings settings;
    int newPages = 0;  // NewPage calls; the first page comes with the job
    bool finished = false;
    bool aborted = false;
    int aborts = 0;    // Abort calls
    std::string file;  // the PDF, with JobOutput::Pdf
    QImage image;      // the printable area (all pages drawn over each other), with JobOutput::Image
};

enum class JobOutput {
    Sink,   // painted into a small image that is thrown away
    Image,  // painted into the record's image of the printable area, white at the start
    Pdf,    // written by the built-in printer's PDF writer to pdfFolder/job<n>.pdf
};

class FakePrinters : public plat::PrinterBackend {
public:
    std::vector<AnsiString> printers;
    AnsiString defaultPrinter;
    // Papers per printer; a printer missing here raises EPrintFailure.
    std::map<AnsiString, plat::PrinterPapers> papers;
    // State per printer; the rest report otherStatus.
    std::map<AnsiString, std::optional<plat::PrinterStatus>> status;
    std::optional<plat::PrinterStatus> otherStatus = plat::PrinterStatus{};
    std::vector<AnsiString> defaultsSet;  // SetDefaultPrinter calls, in order

    JobOutput output = JobOutput::Sink;
    std::string pdfFolder;
    std::vector<std::shared_ptr<FakeJobRecord>> jobs;  // every started job, in order

    // Failures on demand.
    bool failStart = false;
    bool failCanvas = false;
    bool failNewPage = false;
    bool failFinish = false;

    FakePrinters();
    ~FakePrinters() override;
    FakePrinters(const FakePrinters&) = delete;
    FakePrinters& operator=(const FakePrinters&) = delete;

    // A machine without printers: no list, no default, no papers, no state, no jobs.
    void RemoveAll();

    // The jobs that were handed over, in order.
    std::vector<std::shared_ptr<FakeJobRecord>> Finished() const;
    // Abort calls over all jobs.
    int Aborts() const;

    std::vector<AnsiString> Printers() override { return printers; }
    AnsiString DefaultPrinter() override { return defaultPrinter; }
    void SetDefaultPrinter(const AnsiString& name) override;
    std::optional<plat::PrinterStatus> Status(const AnsiString& name) override;
    plat::PrinterPapers Papers(const AnsiString& name) override;
    std::unique_ptr<plat::PrintJob> StartJob(const AnsiString& printer, const plat::JobSettings& settings) override;

private:
    plat::PrinterBackend* previous_ = nullptr;
};

// A paper entry of a fake printer.
plat::PaperEntry FakePaper(int code, const char* name, int width, int height, const char* media = "");

// No printers at all for as long as the object lives, with a fresh printer object at both ends.
class NoPrinters {
public:
    NoPrinters();
    ~NoPrinters();
    FakePrinters backend;
};

}  // namespace testing_support
