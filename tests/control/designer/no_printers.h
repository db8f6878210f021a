// A machine without printers, for as long as the object lives.
#pragma once
#include "engine/printer/CPrinters.h"
#include "platform/print/printing.h"

namespace {

// Replaces the platform's printer backend with itself for as long as it lives, reporting no
// printers, no default printer and no status, and throwing EPrintFailure on any request for papers
// or a print job.
class NoPrinters : public plat::PrinterBackend {
public:
    NoPrinters() {
        // SetPrinterBackend returns the backend it replaces, which is kept so the destructor can
        // put it back; FreePrinter is called after the swap both here and in the destructor.
        previous_ = plat::SetPrinterBackend(this);
        FreePrinter();
    }
    ~NoPrinters() override {
        plat::SetPrinterBackend(previous_);
        FreePrinter();
    }
    std::vector<AnsiString> Printers() override { return {}; }
    AnsiString DefaultPrinter() override { return {}; }
    void SetDefaultPrinter(const AnsiString&) override {}
    std::optional<plat::PrinterStatus> Status(const AnsiString&) override { return std::nullopt; }
    plat::PrinterPapers Papers(const AnsiString&) override { throw plat::EPrintFailure("none"); }
    std::unique_ptr<plat::PrintJob> StartJob(const AnsiString&, const plat::JobSettings&) override {
        throw plat::EPrintFailure("none");
    }

private:
    // Stays null until the constructor stores the backend that was installed before this one.
    plat::PrinterBackend* previous_ = nullptr;
};

}  // namespace
