/*
 * Drives the report designer form directly, with no control or host page around it: opening
 * unknown reports, storing and choosing styles, save rights read from CONFIG.CFG, execute modes,
 * refusals and damaged stored styles. Each test runs in its own folder under VELORA_MODULE_DIR
 * with a freshly created design form, and tests reopen a report by calling FreeDesignForm then
 * CreateDesignForm. A RecordingPresenter stands in for the user: its dialogHandler and boxAnswers
 * give the answers, and the messages and dialog names it records are what the tests check.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLineEdit>
#include <cstdlib>

#include "control/designer/C_design.h"
#include "control/designer/SaveStyleDialog.h"
#include "engine/printer/CPrinters.h"
#include "engine/grid/ReportControl.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/print/printing.h"
#include "platform/data/sqlite.h"
#include "common/recording_presenter.h"
#include "common/fake_printers.h"

namespace {

// Passes each style name through plat::FromGbk so that a list from StyleList compares with the
// UTF-8 literals of the tests.
std::vector<std::string> Utf8(const std::vector<AnsiString>& items) {
    std::vector<std::string> out;
    for (const AnsiString& s : items) out.push_back(plat::FromGbk(s));
    return out;
}

class Designer : public ::testing::Test {
protected:
    // The static counter makes the folders designer1, designer2 and so on, one per test in the
    // run; setenv comes before GetDataPath and CreateDesignForm, so both run with the test's
    // folder in the environment.
    void SetUp() override {
        // Each test its own data folder and database.
        static int n = 0;
        folder_ = plat::JoinPath(getenv("VELORA_MODULE_DIR"), "designer" + std::to_string(++n));
        plat::CreateDir(folder_);
        setenv("VELORA_MODULE_DIR", folder_.c_str(), 1);
        plat::CreateDir(plat::NativeName(GetDataPath()));
        CreateDesignForm();
    }
    // Cutting folder_ at its last '/' gives back the parent (".../designer3" becomes "..."), so
    // the next SetUp makes its folder beside this one rather than inside it.
    void TearDown() override {
        FreeDesignForm();
        std::string parent = folder_.substr(0, folder_.rfind('/'));
        setenv("VELORA_MODULE_DIR", parent.c_str(), 1);
    }
    // Writes the given line followed by an END line, both CRLF-terminated, as CONFIG.CFG in the
    // test's folder, where act_SaveExecute in SavePermissions finds its save rights.
    void WriteConfig(const char* line) {
        TMemoryStream s;
        std::string text = std::string(line) + "\r\nEND\r\n";
        s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        s.SaveToFile(plat::JoinPath(folder_, "CONFIG.CFG"));
    }
    // Answers the save dialog with a slot and a description.
    void AnswerSaveDialog(int slot, const char* description) {
        // The slot and description are captured by value, so the handler stays valid after this
        // call returns; any dialog other than TsaveForm is rejected.
        presenter.dialogHandler = [=](QDialog& dialog, const std::string& name) {
            if (name != "TsaveForm") return int(QDialog::Rejected);
            auto& form = static_cast<TsaveForm&>(dialog);
            form.SetItemIndex(slot);
            form.Edt_type->setText(QString::fromUtf8(description));
            form.BtnokClick();
            return form.result();
        };
    }
    std::string folder_;
    testing_support::RecordingPresenter presenter;
};

}  // namespace

TEST_F(Designer, UnknownReportGetsABasicStyle) {
    TdesignForm& d = *designForm;
    ASSERT_TRUE(d.OpenReport(nullptr, nullptr, "bill.kfl", true));
    EXPECT_EQ(d.Main_RPT->Printlines.size(), 5u);
    EXPECT_EQ(d.Main_RPT->Printlines[0]->CellCount(), 5);
    EXPECT_EQ(Utf8(d.StyleList()), (std::vector<std::string>{"1:基本样式"}));
    EXPECT_EQ(d.GetCurStyle(), 0);
    EXPECT_EQ(d.windowTitle().toStdString(), "Velora打印管理器，当前报表名称：【bill.kfl】");
    // Stored: a second opening reads it back and writes nothing new.
    FreeDesignForm();
    CreateDesignForm();
    // Opened under an upper-case name: the test expects the style stored as "bill.kfl" to be found
    // and read back, not created again.
    ASSERT_TRUE(designForm->OpenReport(nullptr, nullptr, "BILL.KFL", true));
    EXPECT_GT(designForm->FileMemory->Size(), 0);
    EXPECT_EQ(designForm->Main_RPT->Printlines.size(), 5u);
}

TEST_F(Designer, AnUnknownReportNeverTakesTheTemplateTheGridHeld) {
    // The grid holds another report's template, with an expression field and its own paper.
    auto holdFirst = [] {
        ASSERT_TRUE(designForm->OpenReport(nullptr, nullptr, "first.kfl", true));
        TReportControl& g = *designForm->Main_RPT;
        g.Printlines[0]->Cells[0]->SetCellText("first only");
        g.AppendLine();
        g.ExpressionList.push_back(std::make_unique<TExpressInfo>(TExpressInfo{"total", "qty*2", 6}));
        g.PaperName = "A5";
        g.FixRow = true;
    };
    holdFirst();
    // One round per answer: all three box answers are the same, so the round's result cannot
    // depend on which box appears, and each round opens a name no earlier round used.
    for (int answer : {plat::IDCANCEL, plat::IDOK}) {
        SCOPED_TRACE(answer);
        presenter.boxAnswers.assign(3, answer);
        presenter.messages.clear();
        const AnsiString name = answer == plat::IDCANCEL ? "second.kfl" : "third.kfl";
        ASSERT_TRUE(designForm->OpenReport(nullptr, nullptr, name, true));
        // Streaming messages[0] is evaluated only when the expectation fails, which is exactly
        // when the list holds at least one message.
        EXPECT_TRUE(presenter.messages.empty()) << presenter.messages[0].text;  // nothing to confirm
        // The stored basic style is a new 5 x 5 template with a new grid's settings.
        FreeDesignForm();
        CreateDesignForm();
        ASSERT_TRUE(designForm->OpenReport(nullptr, nullptr, name, true));
        TReportControl& g = *designForm->Main_RPT;
        ASSERT_EQ(g.Printlines.size(), 5u);
        EXPECT_EQ(g.Printlines[0]->Cells[0]->CellText, "");
        EXPECT_TRUE(g.ExpressionList.empty());
        EXPECT_EQ(g.PaperName, "A4");
        EXPECT_FALSE(g.FixRow);
        // Filling the grid again means the second round, like the first, opens over a template
        // holding text, an expression, A5 paper and FixRow.
        holdFirst();  // the next round opens its report over the first report's template again
    }
}

TEST_F(Designer, StylesSavedThroughTheDialogAreListedAndRemembered) {
    TdesignForm& d = *designForm;
    d.OpenReport(nullptr, nullptr, "abc.KFL", true);
    d.Main_RPT->Printlines[0]->Cells[0]->SetCellText("style one");
    AnswerSaveDialog(1, "宽版");
    d.btn_saveOtherClick();
    // The style file is the base name plus a two-digit number one above the slot: slot 1 gives
    // abc02.KFL and slot 2 gives abc03.KFL.
    EXPECT_EQ(d.Main_RPT->ReportFileName, "abc02.KFL");
    EXPECT_EQ(Utf8(d.StyleList()), (std::vector<std::string>{"1:基本样式", "2:宽版"}));
    d.Main_RPT->Printlines[0]->Cells[0]->SetCellText("style two");
    AnswerSaveDialog(2, "窄版");
    d.btn_saveOtherClick();
    EXPECT_EQ(d.Main_RPT->ReportFileName, "abc03.KFL");
    EXPECT_EQ(Utf8(d.StyleList()), (std::vector<std::string>{"1:基本样式", "2:宽版", "3:窄版"}));

    FreeDesignForm();
    CreateDesignForm();
    designForm->OpenReport(nullptr, nullptr, "abc.KFL", true);
    // GetCurStyle counts from 0, so 2 here is the third list entry, "3:窄版", the style saved last.
    EXPECT_EQ(designForm->GetCurStyle(), 2) << "the last used style";
    EXPECT_EQ(designForm->Main_RPT->Printlines[0]->Cells[0]->CellText, "style two");
    designForm->SelectStyle(1);
    EXPECT_EQ(designForm->Main_RPT->Printlines[0]->Cells[0]->CellText, "style one");
    EXPECT_EQ(designForm->windowTitle().toStdString(), "Velora打印管理器，当前报表名称：【abc02.KFL】");
    // A style without a stored row is a failed read: the grid, CurStyle, the caption and the
    // style box stay on the style the grid holds.
    presenter.messages.clear();
    // By the same numbering, style 7 would be abc08.KFL, the name the error message reports.
    designForm->SelectStyle(7);
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "读取模板文件出错！abc08.KFL");
    EXPECT_EQ(designForm->GetCurStyle(), 1);
    EXPECT_EQ(designForm->StyleIndex(), 1);
    EXPECT_EQ(designForm->Main_RPT->Printlines[0]->Cells[0]->CellText, "style one");
    EXPECT_EQ(designForm->windowTitle().toStdString(), "Velora打印管理器，当前报表名称：【abc02.KFL】");
}

// Each case writes its own CONFIG.CFG and reopens p.KFL on the same form; lowercase "yes" is
// expected to act like YESNO, with the style-16 refusal followed by the save dialog.
TEST_F(Designer, SavePermissions) {
    struct {
        const char* config;
        const char* report;
        int style;
        const char* expectMessage;  // nullptr: written straight to the database
        bool saveDialog;
    } cases[] = {
        {"CANSAVETO1=YES", "p.KFL", 0, nullptr, false},
        {"CANSAVETO1=YESNO", "p.KFL", 0, "您在保存打印基本样式，这个样式不能保存。[基本样式]\r在升级安装时会被覆盖！请用【保存为样式】方式保存。", true},
        {"CANSAVETO1=yes", "p.KFL", 0, "您在保存打印基本样式，这个样式不能保存。[基本样式]\r在升级安装时会被覆盖！请用【保存为样式】方式保存。", true},
        {"CANSAVETO1=NO", "", 0, nullptr, false},  // no report name: the file dialog
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.config);
        WriteConfig(c.config);
        presenter.messages.clear();
        presenter.dialogs.clear();
        presenter.dialogHandler = nullptr;
        TdesignForm& d = *designForm;
        d.OpenReport(nullptr, nullptr, c.report, true);
        d.Main_RPT->ReportFileName = c.report;
        d.act_SaveExecute();
        if (c.expectMessage) {
            ASSERT_FALSE(presenter.messages.empty());
            EXPECT_EQ(presenter.messages[0].text, c.expectMessage);
            EXPECT_EQ(presenter.messages[0].style, 16u);
        }
        const bool sawSaveDialog = std::find(presenter.dialogs.begin(), presenter.dialogs.end(), "TsaveForm") != presenter.dialogs.end();
        EXPECT_EQ(sawSaveDialog, c.saveDialog);
        // An empty report name skips the database path entirely: the only dialog recorded is the
        // file dialog.
        if (!*c.report) {
            EXPECT_EQ(presenter.dialogs, (std::vector<std::string>{"SaveDialog"}));
        }
    }
}

TEST_F(Designer, ExecuteModesAndRefusals) {
    TdesignForm& d = *designForm;
    // Mode 3 is accepted with no message, while mode 4 is reported as an invalid parameter.
    d.ExecuteMode(3);
    EXPECT_TRUE(presenter.messages.empty());
    d.ExecuteMode(4);
    EXPECT_EQ(presenter.messages.back().text, "无效的参数！");
    // No report name: the preview's text, also for a print.
    EXPECT_FALSE(d.PrintDirect());
    EXPECT_EQ(presenter.messages.back().text, "没有指定配置文件*.Kfl,不能预览，请进入自定义编辑进行预览！");
    d.OpenReport(nullptr, nullptr, "x.KFL", true);
    // The NoPrinters object lasts until the end of the test, so both the print and the preview
    // after this point see no printer.
    testing_support::NoPrinters none;
    EXPECT_FALSE(d.PrintDirect());
    EXPECT_EQ(presenter.messages.back().text, "未安装打印机,请到控制面板下面添加打印机！");
    EXPECT_EQ(presenter.messages.back().style, 48u);
    presenter.messages.clear();
    d.PreviewReport();
    EXPECT_EQ(presenter.messages.back().text, "未安装打印机,请到控制面板下面添加打印机！");
    AnsiString name = "unchanged";
    // An unknown ID clears the name passed in rather than leaving "unchanged".
    d.GetFileNameByID(12345, name);
    EXPECT_EQ(name, "");
}

TEST_F(Designer, ADamagedStoredStyleIsNeverOverwritten) {
    designForm->OpenReport(nullptr, nullptr, "keep.KFL", true);
    // Damage the stored blob behind the designer's back.
    {
        plat::SqliteDatabase db;
        db.Open(plat::NativeName(GetDataPath() + "/RPDB.mdb"), 1000);
        // Replaces every stored style blob with five bytes, so the next open fails to read it
        // back.
        db.Execute("UPDATE printkfl SET FStream = x'0102030405'");
    }
    FreeDesignForm();
    CreateDesignForm();
    presenter.messages.clear();
    designForm->OpenReport(nullptr, nullptr, "keep.KFL", true);
    ASSERT_FALSE(presenter.messages.empty());
    EXPECT_EQ(presenter.messages[0].text.rfind("ReadRPTMode 读取数据出错，请重试一次...", 0), 0u);
    // Nothing was written over it, and nothing can be printed from it.
    plat::SqliteDatabase db;
    db.Open(plat::NativeName(GetDataPath() + "/RPDB.mdb"), 1000);
    plat::SqliteStatement q(db, "SELECT length(FStream) FROM printkfl");
    ASSERT_TRUE(q.Step());
    // The length is still 5: the failed read neither stored a fresh basic style over the blob nor
    // repaired it.
    EXPECT_EQ(q.ColumnInt(0), 5);
    // The form's memory stream stays empty, so PrintDirect has nothing to print and returns false.
    EXPECT_EQ(designForm->FileMemory->Size(), 0);
    designForm->Main_RPT->ReportFileName = "keep.KFL";
    EXPECT_FALSE(designForm->PrintDirect());
}
