// Print, preview and edit through the hot keys, with the sample bill on the built-in PDF printer.
#include <QDialog>
#include <QTest>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "common/damaged_index.h"
#include "common/permission_bits.h"
#include "control_fixture.h"
#include "engine/support/Utils.h"
#include "common/file_bytes.h"

using namespace controltest;

class PrintTest : public BillControlTest {
protected:
    PrintTest() : BillControlTest(45) {}  // several pages: the page-range dialog is asked
    static bool DesignerExists() { return DesignerReportName().has_value(); }
};

TEST_F(PrintTest, F7PrintsAndFreesTheDesignerForm) {
    Page& p = Create();
    boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
    EXPECT_TRUE(InjectHotKey(VK_F7));
    EXPECT_EQ(PdfCount(), 1u);
    EXPECT_FALSE(DesignerExists());
    EXPECT_TRUE(p.ActionButtonsEnabled());
    EXPECT_EQ(p.closes, 0);
    // a cancelled page-range dialog prints nothing
    boxes->dialogHandler = nullptr;
    EXPECT_TRUE(InjectHotKey(VK_F7));
    EXPECT_EQ(PdfCount(), 1u);
    EXPECT_TRUE(p.ActionButtonsEnabled());
}

TEST_F(PrintTest, QuickPrintFlagOneClosesThePageAfterPrinting) {
    for (int32_t flag : {1, 2, 0}) {
        SCOPED_TRACE(flag);
        Page& p = Create();
        boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
        Variant result;
        ASSERT_EQ(Call(p, "SetQuickPrint", {Variant(flag)}, &result), S_OK);
        EXPECT_TRUE(InjectHotKey(VK_F7));
        EXPECT_EQ(p.closes, flag == 1 ? 1 : 0);
        // QuickPosPrint starts again from the files with the flag back to 0
        ASSERT_EQ(Call(p, "QuickPosPrint", {}), S_OK);
        EXPECT_EQ(p.closes, flag == 1 ? 1 : 0);
        Release(p);
    }
}

TEST_F(PrintTest, HotKeysDuringPreviewAreIgnoredAndEscClosesThePreviewOnly) {
    Page& p = Create();
    int previews = 0;
    bool buttonsDuringPreview = true;
    bool escapeHeldDuringPreview = true;
    bool previewOpenAfterEsc = true;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "TPreviewForm") return int(QDialog::Rejected);
        ++previews;
        buttonsDuringPreview = p.Button("btn_start")->isEnabled();
        EXPECT_TRUE(InjectHotKey(VK_F8));  // ignored: the buttons are disabled
        EXPECT_TRUE(InjectHotKey(VK_F7));
        escapeHeldDuringPreview = HotKeyRegistered(VK_ESCAPE);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);  // the preview's own Esc
        previewOpenAfterEsc = dialog.isVisible();
        return dialog.result();
    };
    EXPECT_TRUE(InjectHotKey(VK_F8));
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(buttonsDuringPreview);
    EXPECT_FALSE(escapeHeldDuringPreview) << "the control lends Esc to its windows";
    EXPECT_FALSE(previewOpenAfterEsc);
    EXPECT_EQ(p.closes, 0) << "Esc in the preview leaves the page open";
    EXPECT_EQ(PdfCount(), 0u);
    EXPECT_FALSE(DesignerExists());
    EXPECT_TRUE(p.ActionButtonsEnabled());
    // With no window of the control open Esc closes the page.
    EXPECT_TRUE(InjectHotKey(VK_ESCAPE));
    EXPECT_EQ(p.closes, 1);
}

TEST_F(PrintTest, EditShowsTheDesignerAndRefillsTheStyleCombo) {
    Page& p = Create();
    std::vector<std::string> shown;
    boxes->dialogHandler = [&](QDialog&, const std::string& name) {
        shown.push_back(name);
        // a further style saved while the designer is open
        TStyleDatabase styles(ToGbk(JoinPath(data, "RPDB.mdb")));
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        EXPECT_TRUE(styles.WriteRPTMode(1, sample::BasicStyleFile(), G("2:窄纸"), bill));
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(InjectHotKey(VK_F9));
    EXPECT_EQ(shown, std::vector<std::string>{"TdesignForm"});
    EXPECT_FALSE(DesignerExists());
    EXPECT_TRUE(p.ActionButtonsEnabled());
    // the next binding lists the new style
    boxes->dialogHandler = nullptr;
    EXPECT_TRUE(InjectHotKey(VK_F9));
    EXPECT_EQ(p.ComboItems(), (std::vector<std::string>{"1:基本样式", "2:窄纸"}));
}

TEST_F(PrintTest, AHotKeyWhileAHostCallShowsAMessageWaitsForTheCall) {
    Page& p = Create();
    // A master without records: opening the report tells the user so, from inside the designer
    // form; F9 pressed meanwhile must not start an edit that frees the form under the call.
    TClientDataSet master;
    master.SetData(sample::MasterPacket());
    master.EmptyDataSet();
    std::vector<std::string> steps;
    boxes->whileBoxShown = [&](const testing_support::ShownMessage& m) {
        steps.push_back("box: " + m.text);
        InjectHotKey(VK_F9);
    };
    boxes->dialogHandler = [&](QDialog&, const std::string& name) {
        steps.push_back("dialog " + name);
        return int(QDialog::Rejected);
    };
    Variant result;
    ASSERT_EQ(Call(p, "PrintReport", {Variant(master.Data()), Variant(sample::DetailPacket(3)), Variant(BstrFromUtf8("甲单.kfl"))},
                   &result),
              S_OK);
    EXPECT_EQ(result, Variant(int32_t(999)));
    EXPECT_EQ(steps, std::vector<std::string>{"box: 主表必须有一条记录才能执行打印操作!退出"});
    EXPECT_EQ(DesignerReportName(), std::optional<std::string>("甲单.kfl"));
    // Afterwards F9 works again.
    boxes->whileBoxShown = nullptr;
    steps.clear();
    EXPECT_TRUE(InjectHotKey(VK_F9));
    EXPECT_EQ(steps, std::vector<std::string>{"dialog TdesignForm"});
    EXPECT_TRUE(p.ActionButtonsEnabled());
}

// A report the style database does not know gets a new basic style; when that cannot be stored
// (a read-only database) nothing prints and the action says it was not done.
TEST_F(PrintTest, ANewReportWhoseTemplateCannotBeStoredPrintsNothing) {
    TClientDataSet master;
    master.SetData(sample::MasterPacket());
    master.Edit();
    master.FieldByName(G("样式名称"))->SetAsString(G("新单"));
    master.Post();
    master.SaveToFile(ToGbk(JoinPath(data, "table_b.xml")), dfXML);
    const std::string db = JoinPath(data, "RPDB.mdb");
    ASSERT_EQ(chmod(db.c_str(), 0444), 0);
    testing_support::ScopedPermissionBits bits;
    if (!bits.Held()) GTEST_SKIP() << "permission bits cannot be made to hold";
    Page& p = Create();
    boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
    p.Button("btn_start")->click();
    EXPECT_EQ(PdfCount(), 0u);
    EXPECT_FALSE(p.window->property("actionSucceeded").toBool());
    const std::vector<std::string> texts = MessageTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind("WriteRPTMode Error!", 0), 0u) << texts[0];
    Release(p);
    chmod(db.c_str(), 0644);
}

// The report's last used style holds the bill cut in half. Print and preview stop at a box that
// names the style and says why, the designer still opens, and nothing is stored. Choosing the
// basic style in the control's style list makes the next print use it.
TEST_F(PrintTest, AnUnreadableStyleStopsThePrintAndTheDesignerStillOpens) {
    const std::string db = JoinPath(data, "RPDB.mdb");
    {
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        const std::vector<uint8_t>& whole = bill.Bytes();
        TMemoryStream half(std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
        TStyleDatabase styles(ToGbk(db));
        ASSERT_TRUE(styles.WriteRPTMode(1, MakeStyleFileName(sample::BasicStyleFile(), "KFL", 1), G("2:坏样式"), half));
    }
    const std::string before = testing_support::FileBytes(db);
    const std::string failed = "读取模板文件出错！销售单02.KFL\r模板数据已损坏：Invalid cell count";
    Page& p = Create();
    EXPECT_TRUE(boxes->messages.empty());
    std::vector<std::string> dialogs;
    boxes->dialogHandler = [&](QDialog&, const std::string& name) {
        dialogs.push_back(name);
        return int(QDialog::Rejected);
    };
    const struct {
        int key;
        bool done;
        std::vector<std::string> dialogs;
    } actions[] = {{VK_F7, false, {}}, {VK_F8, false, {}}, {VK_F9, true, {"TdesignForm"}}};
    for (const auto& a : actions) {
        SCOPED_TRACE(a.key);
        boxes->messages.clear();
        dialogs.clear();
        EXPECT_TRUE(InjectHotKey(a.key));
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{failed});
        EXPECT_EQ(dialogs, a.dialogs);
        EXPECT_EQ(p.window->property("actionSucceeded").toBool(), a.done);
        EXPECT_TRUE(p.ActionButtonsEnabled());
    }
    EXPECT_EQ(PdfCount(), 0u);
    EXPECT_TRUE(testing_support::FileBytes(db) == before) << "the database file changed";

    // The sample names its report by name (style number -1): the choice is still remembered.
    ASSERT_EQ(p.ComboItems(), (std::vector<std::string>{"1:基本样式", "2:坏样式"}));
    p.Combo()->setFocus();
    QTest::keyClick(p.Combo(), Qt::Key_Up);
    EXPECT_EQ(TStyleDatabase(ToGbk(db)).ReadPTmodeID(sample::BasicStyleFile()), 0);
    boxes->messages.clear();
    boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
    EXPECT_TRUE(InjectHotKey(VK_F7));
    EXPECT_TRUE(boxes->messages.empty()) << boxes->messages[0].text;
    EXPECT_EQ(PdfCount(), 1u);
}

// One wrong byte in the name index hides the report's row: the control says the database is
// damaged and names it, prints nothing and writes nothing (no second row for the report).
TEST_F(PrintTest, ADamagedNameIndexStopsThePrintAndWritesNothing) {
    const std::string db = JoinPath(data, "RPDB.mdb");
    ASSERT_TRUE(testing_support::HideKeyInIndex(db, "printkfl_FNames", FromGbk(sample::BasicStyleFile())));
    const std::string before = testing_support::FileBytes(db);
    const std::string damaged = "样式数据库已损坏：" + db + "\r";
    Page& p = Create();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0].rfind(damaged, 0), 0u) << MessageTexts()[0];
    std::vector<std::string> dialogs;
    boxes->dialogHandler = [&](QDialog&, const std::string& name) {
        dialogs.push_back(name);
        return int(QDialog::Accepted);
    };
    for (const int key : {VK_F7, VK_F9}) {
        SCOPED_TRACE(key);
        boxes->messages.clear();
        EXPECT_TRUE(InjectHotKey(key));
        const std::vector<std::string> texts = MessageTexts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].rfind(damaged, 0), 0u) << texts[0];
        EXPECT_EQ(p.window->property("actionSucceeded").toBool(), key == VK_F9);
    }
    EXPECT_EQ(dialogs, std::vector<std::string>{"TdesignForm"}) << "the designer opens, nothing is printed";
    EXPECT_EQ(PdfCount(), 0u);
    EXPECT_TRUE(testing_support::FileBytes(db) == before) << "the database file changed";
}
