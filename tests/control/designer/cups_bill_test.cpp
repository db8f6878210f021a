// The sample bill printed through the designer on the private CUPS queue (cups-pdf), on A4 and
// on a custom paper; skipped when scripts/cups-test-server.sh has not started a server.
#include <gtest/gtest.h>

#include "control/designer/C_design.h"
#include "engine/printer/CPrinters.h"
#include "engine/grid/ReportControl.h"
#include "engine/styles/StyleDatabase.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/print/printing.h"
#include "sample/SampleBill.h"
#include "common/cups_queue.h"
#include "common/recording_presenter.h"

namespace {

class CupsBill : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = testing_support::ReadCupsEnv();
        if (const std::string why = testing_support::UseCupsQueue(env_); !why.empty()) GTEST_SKIP() << why;
        queue_ = env_["VELORA_CUPS_QUEUE"];
        FreePrinter();
        plat::CreateDir(plat::NativeName(GetDataPath()));
        presenter_.dialogHandler = [](QDialog&, const std::string& name) {
            return name == "TDlgPageRange" ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    void TearDown() override {
        FreeDesignForm();
        FreePrinter();
        plat::SetCupsServer("");
    }
    // Stores the sample template with the given paper as the report's basic style, prints the
    // bill on the queue and returns the PDF cups-pdf wrote.
    std::string PrintBill(const char* paper, int32_t widthMM, int32_t heightMM, int rows) {
        TdesignForm* d = CreateDesignForm();
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        d->Main_RPT->LoadFromStream(bill);
        d->Main_RPT->PaperName = G(paper);
        d->Main_RPT->PageWidthMM = widthMM;
        d->Main_RPT->PageHeightMM = heightMM;
        d->Main_RPT->RowsPerPage = 8;
        TMemoryStream stored;
        d->Main_RPT->SaveToStream(stored);
        TStyleDatabase db;
        EXPECT_TRUE(db.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), stored));
        const TDataPacketBytes master = sample::MasterPacket(), detail = sample::DetailPacket(rows);
        d->OpenReport(&master, &detail, sample::ReportName() + ".kfl", true);
        TPrinter* p = Printer();
        const auto& printers = p->GetPrinters();
        const auto at = std::find(printers.begin(), printers.end(), AnsiString(queue_));
        if (at == printers.end()) {
            ADD_FAILURE() << "queue " << queue_ << " not listed";
            return {};
        }
        p->SetPrinterIndex(static_cast<int32_t>(at - printers.begin()));
        const auto before = testing_support::FilesIn(env_["VELORA_CUPS_OUT"]);
        EXPECT_TRUE(d->PrintDirect());
        return testing_support::WaitForQueuePdf(queue_, env_["VELORA_CUPS_OUT"], "", before);
    }
    std::map<std::string, std::string> env_;
    AnsiString queue_;
    testing_support::RecordingPresenter presenter_;
};

}  // namespace

TEST_F(CupsBill, PrintsOnA4) {
    const std::string pdf = PrintBill("A4", 2100, 2970, 20);  // 8 rows a page: 3 pages
    ASSERT_FALSE(pdf.empty());
    const auto info = testing_support::PdfInfo(pdf);
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.width, 595, 2);
    EXPECT_NEAR(info.height, 842, 2);
}

TEST_F(CupsBill, PrintsOnACustomPaper) {
    const std::string pdf = PrintBill("自定义纸张", 2410, 1400, 6);  // 241 x 140 mm continuous form
    ASSERT_FALSE(pdf.empty());
    const auto info = testing_support::PdfInfo(pdf);
    EXPECT_EQ(info.pages, 1);
    const double w = 241 / 25.4 * 72, h = 140 / 25.4 * 72;
    // cups-pdf may turn a wide sheet; the sheet's two sides are what matters.
    EXPECT_NEAR(std::max(info.width, info.height), std::max(w, h), 3);
    EXPECT_NEAR(std::min(info.width, info.height), std::min(w, h), 3);
}
