// Print, preview and edit through the hot keys, with the sample bill on the built-in PDF printer.
#include <QDialog>
#include <QTest>

#include <sys/stat.h>

#include "common/permission_bits.h"
#include "control_fixture.h"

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
