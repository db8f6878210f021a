// The designer form over the sample bill's stored basic style, printing on the built-in PDF
// printer into a folder of the module folder, with the PDFs read back by poppler's tools.
#pragma once
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <string>

#include "common/cups_queue.h"
#include "common/recording_presenter.h"
#include "control/designer/C_design.h"
#include "engine/printer/CPrinters.h"
#include "engine/styles/StyleDatabase.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "sample/SampleBill.h"

namespace designer_pdf {

class DesignerPdfTest : public ::testing::Test {
protected:
    // folder: the PDF folder's name inside the module folder.
    explicit DesignerPdfTest(const char* folder) : folderName_(folder) {}

    void SetUp() override {
        pdfFolder_ = plat::JoinPath(plat::ModuleFolder(), folderName_);
        QDir(QString::fromStdString(pdfFolder_)).removeRecursively();
        plat::CreateDir(pdfFolder_);
        plat::Registry::WriteString(kPrinting, "DefaultPrinter", "Velora PDF");
        plat::Registry::WriteString(kPrinting, "PdfOutputFolder", pdfFolder_);
        FreePrinter();
        plat::CreateDir(plat::NativeName(GetDataPath()));
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        TStyleDatabase db;
        ASSERT_TRUE(db.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), bill));
    }
    void TearDown() override {
        FreeDesignForm();
        plat::Registry::DeleteValue(kPrinting, "DefaultPrinter");
        FreePrinter();
    }

    static AnsiString Report() { return sample::ReportName() + ".kfl"; }
    // The one PDF of the folder; empty unless exactly one is there.
    std::string OnlyPdf() const {
        auto files = plat::ListFiles(pdfFolder_);
        return files.size() == 1 ? plat::JoinPath(pdfFolder_, files[0]) : std::string();
    }
    static std::string PdfText(const std::string& pdf) {
        return pdf.empty() ? std::string() : testing_support::RunCommand("pdftotext -layout '" + pdf + "' -");
    }
    // Prints the stored style of the report with that many detail rows through a fresh
    // designer form, the page-range dialog answered with all pages; returns the PDF's path.
    std::string PrintStored(int detailRows) {
        for (const std::string& f : plat::ListFiles(pdfFolder_)) plat::DeleteFile(plat::JoinPath(pdfFolder_, f));
        const TDataPacketBytes master = sample::MasterPacket();
        const TDataPacketBytes detail = sample::DetailPacket(detailRows);
        FreeDesignForm();
        TdesignForm* d = CreateDesignForm();
        EXPECT_TRUE(d->OpenReport(&master, &detail, Report(), true));
        presenter.dialogHandler = [](QDialog&, const std::string& name) {
            return name == "TDlgPageRange" ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        EXPECT_TRUE(d->PrintDirect());
        FreeDesignForm();
        return OnlyPdf();
    }

    static constexpr const char* kPrinting = "Software\\Velora\\Printing";
    std::string pdfFolder_;
    testing_support::RecordingPresenter presenter;

private:
    const char* folderName_;
};

}  // namespace designer_pdf
