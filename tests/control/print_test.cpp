// Print, preview and edit through the hot keys, with the sample bill on the built-in PDF printer.
#include <QDialog>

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

TEST_F(PrintTest, HotKeysDuringPreviewEscClosesAfterTheActionReturns) {
    Page& p = Create();
    int previews = 0;
    int closesDuringPreview = -1;
    bool buttonsDuringPreview = true;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "TPreviewForm") return int(QDialog::Rejected);
        ++previews;
        buttonsDuringPreview = p.Button("btn_start")->isEnabled();
        EXPECT_TRUE(InjectHotKey(VK_F8));  // ignored: the buttons are disabled
        EXPECT_TRUE(InjectHotKey(VK_F7));
        dialog.show();
        EXPECT_TRUE(InjectHotKey(VK_ESCAPE));  // closes the preview, the page only afterwards
        EXPECT_FALSE(dialog.isVisible());
        closesDuringPreview = p.closes;
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(InjectHotKey(VK_F8));
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(buttonsDuringPreview);
    EXPECT_EQ(closesDuringPreview, 0);
    EXPECT_EQ(p.closes, 1);
    EXPECT_EQ(PdfCount(), 0u);
    EXPECT_FALSE(DesignerExists());
    EXPECT_TRUE(p.ActionButtonsEnabled());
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
