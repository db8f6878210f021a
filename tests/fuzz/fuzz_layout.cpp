// Feeds arbitrary bytes as a template stream to the two readers that lay a template out: the
// report run's (page tops, line heights, merged blocks) and the designer grid's (which measures
// every cell and maps it onto the widget). They may refuse, never overflow or crash.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/grid/ReportControl.h"
#include "engine/run/ReportRun.h"
#include "platform/print/printing.h"
#include "platform/ui/ui.h"

namespace {

// Message boxes are answered at once: a refused template shows one.
class SilentPresenter : public plat::Presenter {
public:
    int MessageBox(const AnsiString&, const AnsiString&, unsigned) override { return plat::IDOK; }
    int ExecDialog(QDialog&, const std::string&) override { return 0; }
};

// No printers: the grid's paper lookup must not reach a print server for every input.
class NoPrinterBackend : public plat::PrinterBackend {
public:
    std::vector<AnsiString> Printers() override { return {}; }
    AnsiString DefaultPrinter() override { return {}; }
    void SetDefaultPrinter(const AnsiString&) override {}
    std::optional<plat::PrinterStatus> Status(const AnsiString&) override { return std::nullopt; }
    plat::PrinterPapers Papers(const AnsiString&) override { throw plat::EPrintFailure("no printer"); }
    std::unique_ptr<plat::PrintJob> StartJob(const AnsiString&, const plat::JobSettings&) override {
        throw plat::EPrintFailure("no printer");
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(*argc, *argv);
    static SilentPresenter presenter;
    static NoPrinterBackend printers;
    plat::SetPresenter(&presenter);
    plat::SetPrinterBackend(&printers);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    {
        TMemoryStream s(bytes);
        TReportRun run;
        try {
            run.LoadReportStream(s);
        } catch (const Exception&) {
        }
    }
    {
        TMemoryStream s(bytes);
        TReportControl grid;
        try {
            grid.LoadFromStream(s);
        } catch (const Exception&) {
        }
    }
    return 0;
}
