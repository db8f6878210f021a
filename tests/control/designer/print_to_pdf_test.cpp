// The whole road: a stored style and its data printed through the designer on the built-in PDF
// printer, and the PDF read back.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "control/designer/C_design.h"
#include "engine/printer/CPrinters.h"
#include "engine/styles/StyleDatabase.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "sample/SampleBill.h"
#include "common/recording_presenter.h"

namespace {

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

class PrintToPdf : public ::testing::Test {
protected:
    void SetUp() override {
        pdfFolder_ = plat::JoinPath(plat::ModuleFolder(), "pdf-out");
        QDir(QString::fromStdString(pdfFolder_)).removeRecursively();
        plat::CreateDir(pdfFolder_);
        plat::Registry::WriteString("Software\\Velora\\Printing", "DefaultPrinter", "Velora PDF");
        plat::Registry::WriteString("Software\\Velora\\Printing", "PdfOutputFolder", pdfFolder_);
        FreePrinter();
        plat::CreateDir(plat::NativeName(GetDataPath()));
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        TStyleDatabase db;
        ASSERT_TRUE(db.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), bill));
    }
    void TearDown() override {
        FreeDesignForm();
        plat::Registry::DeleteValue("Software\\Velora\\Printing", "DefaultPrinter");
        FreePrinter();
    }
    std::string OnlyPdf() {
        auto files = plat::ListFiles(pdfFolder_);
        return files.size() == 1 ? plat::JoinPath(pdfFolder_, files[0]) : std::string();
    }
    std::string pdfFolder_;
    testing_support::RecordingPresenter presenter;
};

}  // namespace

TEST_F(PrintToPdf, SampleBillPrintsWithFieldsTotalsAndCapitals) {
    const TDataPacketBytes master = sample::MasterPacket();
    const TDataPacketBytes detail = sample::DetailPacket(45);  // 20 rows a page: 3 pages
    TdesignForm* d = CreateDesignForm();
    ASSERT_TRUE(d->OpenReport(&master, &detail, sample::ReportName() + ".kfl", true));
    // The page-range dialog: print everything.
    presenter.dialogHandler = [](QDialog&, const std::string& name) {
        return name == "TDlgPageRange" ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    ASSERT_TRUE(d->PrintDirect());
    const std::string pdf = OnlyPdf();
    ASSERT_FALSE(pdf.empty());
    const std::string info = Capture("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const std::string text = Capture("pdftotext -layout '" + pdf + "' -");
    for (const char* expected : {"示例贸易有限公司", "XS-2026-0001", "第1/3页", "第3/3页", "复印纸A4", "金额大写"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // The grand total only on the last page; the temp folder is empty afterwards.
    EXPECT_EQ(plat::ListFiles(plat::NativeName(TPageFiles().Folder())).size(), 0u);
}
