// Shared pieces of the preview and page-printing tests: built pages of a bill, PDF output read
// back with poppler, the presenter answering dialogs by name, and the fake printer set as the
// PDF printer, recording its jobs while writing them as PDFs (or painting them into images).
#pragma once
#include <gtest/gtest.h>

#include <QDir>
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
#include "platform/print/printing.h"
#include "platform/base/registry.h"
#include "engine/run/run_fixture.h"
#include "common/cups_queue.h"
#include "common/fake_printers.h"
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

using JobLog = testing_support::FakeJobRecord;

// The built-in printer's papers under the PDF printer's name as the only printer, each job
// recorded and written to a PDF of its own in folder.
inline void UsePdfPrinter(testing_support::FakePrinters& b, const std::string& folder) {
    b.printers = {plat::kPdfPrinterName};
    b.defaultPrinter = plat::kPdfPrinterName;
    b.papers[plat::kPdfPrinterName] = plat::PdfPrinterPapers();
    b.output = testing_support::JobOutput::Pdf;
    b.pdfFolder = folder;
}

// The PDF printer installed and ready, or not.
inline void SetPdfPrinterState(testing_support::FakePrinters& b, bool installed, bool ready) {
    b.printers.clear();
    b.defaultPrinter.clear();
    if (installed) {
        b.printers = {plat::kPdfPrinterName};
        b.defaultPrinter = plat::kPdfPrinterName;
    }
    plat::PrinterStatus s;
    if (!ready) s.state = plat::kPrinterStopped;
    b.status[plat::kPdfPrinterName] = s;
}

// The PDF printer without the B5 sizes.
inline void DropB5Papers(testing_support::FakePrinters& b) {
    std::erase_if(b.papers[plat::kPdfPrinterName].papers, [](const plat::PaperEntry& p) {
        return p.name.find("B5") != AnsiString::npos || (p.width == 1760 && p.height == 2500) ||
               (p.width == 1820 && p.height == 2570);
    });
}

// Jobs painted into images at dpi instead of written as PDFs.
inline void PaintJobsIntoImages(testing_support::FakePrinters& b, int dpi) {
    b.papers[plat::kPdfPrinterName].dpi = dpi;
    b.output = testing_support::JobOutput::Image;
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
