// A print through the control whose building or printing fails at any step: the user is told,
// no job is handed over and the action counts as not done (the host's exit status 1). The
// control runs in this process, so that the test's printers and presenter are the ones it uses.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "common/fake_printers.h"
#include "control/Pendrel.h"
#include "control/control_fixture.h"
#include "control/designer/C_design.h"
#include "engine/formats/TemplateFormat.h"
#include "engine/printer/CPrinters.h"

using namespace controltest;

namespace {

// The COM object's part, without COM: no identity to hold and no client site.
class NoOwner : public TPendrelOwner {
public:
    plat::IUnknown* Identity() override { return nullptr; }
    plat::IOleClientSite* ClientSite() override { return nullptr; }
};

constexpr int kRows = 45;  // three pages of 20 rows: the page-range dialog is asked

class FailedPrint : public BillControlTest {
protected:
    FailedPrint() : BillControlTest(kRows) {}
    void SetUp() override {
        BillControlTest::SetUp();
        ASSERT_TRUE(out.isValid());
        for (const QString& f : QDir(out.path()).entryList(QDir::Files)) QFile::remove(out.filePath(f));
        printers.jobs.clear();
        printers.failStart = printers.failNewPage = printers.failFinish = false;
        printers.otherStatus = plat::PrinterStatus{};
        printers.printers = {plat::kPdfPrinterName};
        printers.defaultPrinter = plat::kPdfPrinterName;
        printers.papers[plat::kPdfPrinterName] = plat::PdfPrinterPapers();
        printers.output = testing_support::JobOutput::Pdf;
        printers.pdfFolder = out.path().toStdString();
        FreePrinter();
    }
    void TearDown() override {
        FreePrinter();
        BillControlTest::TearDown();
    }

    // The sample's detail rows with row 7's amount replaced.
    void WriteAmount(double amount) {
        TClientDataSet detail;
        detail.SetData(sample::DetailPacket(kRows));
        detail.SetRecNo(7);
        detail.Edit();
        detail.FieldByName("amount")->SetAsFloat(amount);
        detail.Post();
        detail.SaveToFile(ToGbk(JoinPath(data, "table_m.xml")), dfXML);
    }
    // The sample's detail fields with an amount of another type: every row holds `value`,
    // row 7 holds `row7`.
    void WriteAmountAs(TFieldType type, FieldValue value, FieldValue row7) {
        std::vector<std::vector<FieldValue>> rows;
        for (int i = 1; i <= kRows; ++i)
            rows.push_back({AnsiString("C") + std::to_string(i), G("签字笔"), int64_t{1}, 2.5, i == 7 ? row7 : value,
                            AnsiString()});
        WriteTable("table_m.xml",
                   {{"code", ftString, 12, false, 0}, {G("品名"), ftString, 30, false, 0}, {"qty", ftInteger, 0, false, 0},
                    {"price", ftFloat, 0, false, 0}, {"amount", type, type == ftString ? 20 : 0, false, 0},
                    {G("备注"), ftString, 20, false, 0}},
                   rows);
    }
    // The sample's basic style, changed.
    void WriteStyle(const std::function<void(TemplateDocument&)>& change) {
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        bill.SetPosition(0);
        std::unique_ptr<TemplateDocument> doc = ReadTemplateStream(bill);
        change(*doc);
        std::vector<TReportLine*> lines;
        for (auto& l : doc->Lines) lines.push_back(l.get());
        TMemoryStream changed;
        WriteTemplateStream(changed, TemplateView{doc->Settings, lines, doc->Expressions});
        TStyleDatabase styles(ToGbk(JoinPath(data, "RPDB.mdb")));
        ASSERT_TRUE(styles.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), changed));
    }
    // The bill split by a department field: rows 1-15, 16-30 and 31-45 in three groups. An
    // expression field reads the text field "tag" as a number, which row `bad` cannot give.
    // Totals and capitals are left out, since they would read every row themselves: reading
    // the groups is then the only step that passes that row.
    void WriteSplitBill(int bad) {
        WriteStyle([](TemplateDocument& t) {
            t.Settings.FenDan = 1;
            t.Settings.FenField = "#dept";
            t.Expressions.push_back({"n", "tag", 3});
            for (auto& line : t.Lines)
                for (TReportCell* cell : line->Cells)
                    if (!cell->CellText.empty() && std::strchr("!*^~\\", cell->CellText[0])) cell->CellText.clear();
        });
        std::vector<std::vector<FieldValue>> rows;
        for (int i = 1; i <= kRows; ++i)
            rows.push_back({AnsiString("C") + std::to_string(i), G("签字笔"), int64_t{1}, 2.5, 2.5, AnsiString(),
                            AnsiString(i <= 15 ? "A" : i <= 30 ? "B" : "C"), AnsiString(i == bad ? "x" : "1")});
        WriteTable("table_m.xml",
                   {{"code", ftString, 12, false, 0}, {G("品名"), ftString, 30, false, 0}, {"qty", ftInteger, 0, false, 0},
                    {"price", ftFloat, 0, false, 0}, {"amount", ftFloat, 0, false, 0},
                    {G("备注"), ftString, 20, false, 0}, {"dept", ftString, 4, false, 0},
                    {"tag", ftString, 4, false, 0}},
                   rows);
    }
    // The sample's master record with the fields of a voucher, but without its ENDREC.
    void WriteVoucherMasterWithoutEnd() {
        TClientDataSet master;
        master.SetData(sample::MasterPacket());
        std::vector<TFieldDef> fields;
        std::vector<FieldValue> row;
        for (TField* f : master.FieldList()) {
            fields.push_back({f->FieldName(), f->DataType(), f->DataType() == ftString ? 40 : 0, false, 0});
            row.push_back(f->DataType() == ftInteger ? FieldValue(f->AsLargeInt()) : FieldValue(f->AsString()));
        }
        fields.push_back({"STARTREC", ftInteger, 0, false, 0});
        row.push_back(FieldValue(int64_t{1}));
        WriteTable("table_b.xml", fields, {row});
    }
    // The page files of the run under way.
    QStringList PageFiles() const {
        QStringList files;
        const QDir temp(QString::fromStdString(JoinPath(data, "temp")));
        for (const QString& run : temp.entryList({"run-*"}, QDir::Dirs))
            for (const QString& page : QDir(temp.filePath(run)).entryList({"*.tmp"}, QDir::Files))
                files << temp.filePath(run) + "/" + page;
        return files;
    }

    // Clicks a button of a control made for this click; true when the action counted as done.
    bool Click(const char* button) {
        NoOwner owner;
        TPendrel control(&owner);
        try {
            control.Initialize();
        } catch (const std::exception&) {
            // The control keeps the error and shows it at the click, as it does for a page.
        }
        control.findChild<QPushButton*>(button)->click();
        return control.property("actionSucceeded").toBool();
    }
    std::vector<std::string> Pdfs() const {
        std::vector<std::string> files;
        for (const QString& f : QDir(out.path()).entryList(QDir::Files)) files.push_back(f.toStdString());
        for (const std::string& f : ListFiles(pdf)) files.push_back(f);
        return files;
    }

    QTemporaryDir out;
    testing_support::FakePrinters printers;
};

TEST_F(FailedPrint, AFailureAtAnyStepPublishesNothingAndFailsTheAction) {
    struct Case {
        const char* step;
        std::function<void()> inject;
        const char* said;   // a part of one message shown
        bool built = true;  // the failure comes before the pages are printed: a preview shows none either
    };
    const Case cases[] = {
        {"a master without records", [this] { WriteMaster("table_b.xml", -1, "销售单", false, false); },
         "主表必须有一条记录"},
        {"the page folder", [this] { std::ofstream(JoinPath(data, "temp")) << "x"; }, "创建邻时文件目录"},
        {"an expression field", [this] {
             WriteStyle([](TemplateDocument& t) { t.Expressions.push_back({"x", "1", 9}); });
         }, "添加表达式错误!"},
        {"head lines", [this] {
             // The title becomes the page total in capitals, which that amount overflows.
             WriteStyle([](TemplateDocument& t) { t.Lines.at(1)->Cells.at(0)->CellText = G("!!amount"); });
             WriteAmount(1e17);
         }, "添加报表头时产生错误!"},
        {"a total over a row that cannot be read",
         [this] { WriteAmountAs(ftString, FieldValue(AnsiString("10")), FieldValue(AnsiString("abc"))); },
         "计算页面汇总数据时出错"},
        {"a total over a field it cannot sum",
         [this] { WriteAmountAs(ftBoolean, FieldValue(true), FieldValue(false)); }, "不支持的数据类型"},
        {"tail lines", [this] { WriteAmount(1e17); }, "添加报表尾部数据时产生错误:Integer overflow"},
        {"the vouchers' rows", [this] { WriteVoucherMasterWithoutEnd(); }, "获取凭证打印数据列表信息时出错"},
        // The groups end at the first department; building them alone would print its rows.
        {"the split groups", [this] { WriteSplitBill(20); }, "获取分单数据列表信息时出错"},
        {"the printer not ready",
         [this] {
             plat::PrinterStatus stopped;
             stopped.state = plat::kPrinterStopped;
             printers.otherStatus = stopped;
         },
         "当前打印机没有准备好", false},
        {"the job's start", [this] { printers.failStart = true; }, "no printer", false},
        {"a new page", [this] { printers.failNewPage = true; }, "page failed", false},
        {"handing the job over", [this] { printers.failFinish = true; }, "spooler failed", false},
        {"a page file damaged while the pages are asked",
         [this] {
             boxes->dialogHandler = [this](QDialog&, const std::string& name) {
                 if (name == "TDlgPageRange")
                     for (const QString& page : PageFiles()) {
                         QFile file(page);
                         if (file.open(QIODevice::ReadWrite)) file.write("\x65\xAB", 2);
                     }
                 return int(QDialog::Accepted);
             };
         },
         "已不是本次打印生成的页面", false},
        {"a page file removed while the pages are asked (another program's cleaner)",
         [this] {
             boxes->dialogHandler = [this](QDialog&, const std::string& name) {
                 if (name == "TDlgPageRange") QFile::remove(PageFiles().value(1));
                 return int(QDialog::Accepted);
             };
         },
         "无法打开文件", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        if (&c != cases) {  // a fresh folder, data and printer for each step
            TearDown();
            SetUp();
        }
        boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
        c.inject();
        EXPECT_FALSE(Click("btn_start"));
        EXPECT_TRUE(printers.Finished().empty());
        EXPECT_TRUE(Pdfs().empty());
        const std::vector<std::string> texts = MessageTexts();
        bool told = false;
        for (const std::string& text : texts) told = told || text.find(c.said) != std::string::npos;
        EXPECT_TRUE(told) << ::testing::PrintToString(texts);
        if (c.built) {
            boxes->messages.clear();
            boxes->dialogs.clear();
            EXPECT_FALSE(Click("btn_privew"));
            EXPECT_EQ(std::count(boxes->dialogs.begin(), boxes->dialogs.end(), "TPreviewForm"), 0);
            EXPECT_FALSE(boxes->messages.empty());
        }
        // Nothing of the run stays behind.
        EXPECT_TRUE(PageFiles().isEmpty()) << PageFiles().join(' ').toStdString();
    }
}

// The same bill without a failure prints whole: the cases above fail for their own reason.
TEST_F(FailedPrint, TheBillWithoutAFailurePrints) {
    boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
    EXPECT_TRUE(Click("btn_start"));
    ASSERT_EQ(printers.Finished().size(), 1u);
    EXPECT_EQ(testing_support::PdfInfo(printers.Finished()[0]->file).pages, 3);
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
}

// The split bill of the split-groups case without its unreadable row prints every department,
// each on a page of its own, with all their rows.
TEST_F(FailedPrint, TheSplitBillWithoutAFailurePrintsEveryGroup) {
    WriteSplitBill(0);
    boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
    EXPECT_TRUE(Click("btn_start"));
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
    ASSERT_EQ(printers.Finished().size(), 1u);
    const std::string file = printers.Finished()[0]->file;
    EXPECT_EQ(testing_support::PdfInfo(file).pages, 3);
    const std::string text = testing_support::RunCommand("pdftotext '" + file + "' - 2>/dev/null");
    for (const char* code : {"C15", "C16", "C20", "C31", "C45"}) EXPECT_NE(text.find(code), std::string::npos) << code;
}

}  // namespace
