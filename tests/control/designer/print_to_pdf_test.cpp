// The whole road: a stored style and its data printed through the designer on the built-in PDF
// printer, and the PDF read back.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "control/designer_pdf.h"
#include "engine/support/Utils.h"
#include "engine/grid/ReportControl.h"
#include "platform/data/sqlite.h"

namespace {

class PrintToPdf : public designer_pdf::DesignerPdfTest {
protected:
    PrintToPdf() : DesignerPdfTest("pdf-out") {}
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
    const std::string temp = plat::NativeName(GetDataPath() + "/temp");
    EXPECT_EQ(plat::ListFiles(temp).size(), 0u);
    EXPECT_EQ(plat::ListFolders(temp).size(), 0u);
}

// A stored template the run refuses (another version): the format message, and no page of an
// empty template is printed.
// The sample bill's margins agree in both units: the designer shows and edits the millimetres
// that the printed page's pixel margins come from.
TEST_F(PrintToPdf, SampleBillMarginsReadBackInBothUnits) {
    const TDataPacketBytes master = sample::MasterPacket();
    const TDataPacketBytes detail = sample::DetailPacket(3);
    TdesignForm* d = CreateDesignForm();
    ASSERT_TRUE(d->OpenReport(&master, &detail, sample::ReportName() + ".kfl", true));
    const TReportControl& grid = *d->Main_RPT;
    TRect mm;
    grid.GetMargins(mm);
    EXPECT_EQ(mm, (TRect{20, 20, 20, 20}));
    // 20 mm at the screen's 96 dots per inch, as the designer's margin setting converts them.
    EXPECT_EQ((TRect{grid.LeftMarginPx, grid.TopMarginPx, grid.RightMarginPx, grid.BottomMarginPx}), (TRect{76, 76, 76, 76}));
}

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
    EXPECT_EQ(presenter.messages[0].text.find(plat::FromGbk(StreamReadErrorText())), std::string::npos);
    EXPECT_FALSE(d->PrintDirect());
    EXPECT_TRUE(plat::ListFiles(pdfFolder_).empty());
}

// The report-settings command of the shown window: 5 rows a page instead of the bill's 20,
// stored by the command's save, and the next print of the style has the pages that makes.
TEST_F(PrintToPdf, RowsPerPageSetInTheReportSettingsDialogChangeThePrintedPages) {
    std::ofstream(plat::JoinPath(plat::ModuleFolder(), "CONFIG.CFG")) << "CANSAVETO1=YES\r\nEND\r\n";
    EXPECT_EQ(testing_support::PdfInfo(PrintStored(12)).pages, 1);

    const TDataPacketBytes master = sample::MasterPacket();
    const TDataPacketBytes detail = sample::DetailPacket(12);
    TdesignForm* d = CreateDesignForm();
    ASSERT_TRUE(d->OpenReport(&master, &detail, Report(), true));
    d->show();
    presenter.dialogs.clear();
    presenter.dialogHandler = [](QDialog& dialog, const std::string& name) {
        if (name != "TMarginForm") return int(QDialog::Rejected);
        dialog.show();
        auto* rows = dialog.findChild<QSpinBox*>("LineCountEdit");
        EXPECT_EQ(rows->value(), 20);
        rows->selectAll();
        QTest::keyClicks(rows, "5");
        QTest::mouseClick(dialog.findChild<QPushButton*>("BtnOk"), Qt::LeftButton);
        return dialog.result();
    };
    presenter.boxAnswers = {plat::IDNO};  // the margins' question: keep the cell widths
    QTest::mouseClick(d->findChild<QToolButton*>("SpeedButton21"), Qt::LeftButton);
    EXPECT_EQ(presenter.dialogs, std::vector<std::string>{"TMarginForm"});
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "你是否需要根据打印纸张大小对报表单元格大小进行自动调整？");
    EXPECT_FALSE(d->GridChanged()) << "stored by the command";
    FreeDesignForm();

    const std::string pdf = PrintStored(12);
    EXPECT_EQ(testing_support::PdfInfo(pdf).pages, 3);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("第3/3页"), std::string::npos) << text;
}
