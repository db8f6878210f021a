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
#include "platform/data/sqlite.h"
#include "sample/SampleBill.h"
#include "common/cups_queue.h"
#include "common/recording_presenter.h"

namespace {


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
    const std::string info = testing_support::RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const std::string text = testing_support::RunCommand("pdftotext -layout '" + pdf + "' -");
    for (const char* expected : {"示例贸易有限公司", "XS-2026-0001", "第1/3页", "第3/3页", "复印纸A4", "金额大写"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // The run's page files go with the print, its own folder with the run.
    FreeDesignForm();
    const std::string temp = plat::NativeName(TPageFiles().Folder());
    EXPECT_EQ(plat::ListFiles(temp).size(), 0u);
    EXPECT_EQ(plat::ListFolders(temp).size(), 0u);
}

// A stored template the run refuses (another version): the format message, and no page of an
// empty template is printed.
TEST_F(PrintToPdf, ARefusedTemplatePrintsNothing) {
    TMemoryStream refused;
    const uint8_t bytes[] = {0x65, 0xAB, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    refused.WriteBuffer(bytes, sizeof bytes);
    ASSERT_TRUE(TStyleDatabase().WriteRPTMode(0, "refused.KFL", AnsiString(), refused));
    const TDataPacketBytes master = sample::MasterPacket();
    const TDataPacketBytes detail = sample::DetailPacket(45);
    TdesignForm* d = CreateDesignForm();
    try {
        d->OpenReport(&master, &detail, "refused.kfl", false);
    } catch (const std::exception&) {
    }
    presenter.messages.clear();
    presenter.dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
    EXPECT_FALSE(d->PrintDirect());
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(presenter.messages[0].text.find("错误的文件格式"), std::string::npos) << presenter.messages[0].text;
    EXPECT_TRUE(plat::ListFiles(pdfFolder_).empty());
    EXPECT_TRUE(presenter.dialogs.empty());
}

// The last used style has no row (a gap in the style numbers): the message names the style
// that was not found, and nothing is printed.
TEST_F(PrintToPdf, AMissingStyleIsNamed) {
    TMemoryStream bill;
    sample::WriteBillTemplate(bill);
    {
        TStyleDatabase db;
        ASSERT_TRUE(db.WriteRPTMode(1, MakeStyleFileName(sample::BasicStyleFile(), "KFL", 1), G("2:甲"), bill));
        ASSERT_TRUE(db.WriteRPTMode(2, MakeStyleFileName(sample::BasicStyleFile(), "KFL", 2), G("3:乙"), bill));
    }
    {
        plat::SqliteDatabase raw;
        raw.Open(plat::NativeName(GetDataPath() + "/RPDB.mdb"), 1000);
        raw.Execute("DELETE FROM printmode WHERE FtypeID=1");
        raw.Execute("UPDATE printkfl SET FSetId=2");
    }
    const TDataPacketBytes master = sample::MasterPacket();
    const TDataPacketBytes detail = sample::DetailPacket(45);
    TdesignForm* d = CreateDesignForm();
    presenter.messages.clear();
    d->OpenReport(&master, &detail, sample::ReportName() + ".kfl", true);
    ASSERT_FALSE(presenter.messages.empty());
    const std::string missing = plat::FromGbk(MakeStyleFileName(sample::BasicStyleFile(), "KFL", 1));
    EXPECT_NE(presenter.messages[0].text.find(missing), std::string::npos) << presenter.messages[0].text;
    EXPECT_EQ(presenter.messages[0].text.find("Stream read error"), std::string::npos);
    EXPECT_FALSE(d->PrintDirect());
    EXPECT_TRUE(plat::ListFiles(pdfFolder_).empty());
}
