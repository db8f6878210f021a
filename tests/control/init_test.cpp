// Initialisation: data files or placeholders, readiness, hot keys, two controls in one process.
#include "control_fixture.h"

using namespace controltest;

TEST_F(ControlTest, ColdStartWritesPlaceholdersAndStaysNotReady) {
    Page& p = Create();  // empty data folder: the first binding finds no style number
    ASSERT_TRUE(p.control);
    for (const auto& [file, field] : {std::pair{"table_b.cds", "无表头数据"}, std::pair{"table_m.cds", "无表体数据"}}) {
        SCOPED_TRACE(file);
        TClientDataSet t;
        t.LoadFromFile(ToGbk(JoinPath(data, file)));
        ASSERT_EQ(t.FieldCount(), 1);
        EXPECT_EQ(FromGbk(t.Fields(0)->FieldName()), field);
        EXPECT_EQ(t.Fields(0)->DataType(), ftString);
        EXPECT_EQ(t.Fields(0)->Size(), 5);
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.Fields(0)->AsString(), " ");
    }
    EXPECT_TRUE(boxes->messages.empty());  // the failed binding is not a box at creation

    // not ready: F7 to F9 and the buttons do nothing; Esc and the close button close the page
    for (int vk : {VK_F7, VK_F8, VK_F9}) EXPECT_TRUE(InjectHotKey(vk));
    p.Button("btn_start")->click();
    p.Button("btn_privew")->click();
    p.Button("btn_edit")->click();
    EXPECT_TRUE(boxes->messages.empty());
    EXPECT_TRUE(boxes->dialogs.empty());
    EXPECT_EQ(p.closes, 0);
    EXPECT_TRUE(p.ActionButtonsEnabled());
    EXPECT_TRUE(InjectHotKey(VK_ESCAPE));
    EXPECT_EQ(p.closes, 1);
    p.Button("Btn_Close")->click();
    EXPECT_EQ(p.closes, 2);
}

TEST_F(ControlTest, XmlFilesArePreferredOverCdsFiles) {
    WriteMaster("table_b.xml", 0, "甲");
    WriteMaster("table_b.cds", 0, "乙");
    WriteDetail("table_m.xml", "xml");
    WriteDetail("table_m.cds", "cds");
    Page& p = Create();
    ExportWith(p, "full");
    EXPECT_EQ(FromGbk(Exported("master")->FieldByName(G("样式名称"))->AsString()), "甲");
    EXPECT_EQ(FromGbk(Exported("detail")->FieldByName(G("名称"))->AsString()), "xml");
}

TEST_F(ControlTest, CdsFilesAreLoadedWhenThereIsNoXml) {
    WriteMaster("table_b.cds", 0, "乙");
    WriteDetail("table_m.cds", "cds");
    Page& p = Create();
    ExportWith(p, "full");
    EXPECT_EQ(FromGbk(Exported("master")->FieldByName(G("样式名称"))->AsString()), "乙");
    EXPECT_EQ(FromGbk(Exported("detail")->FieldByName(G("名称"))->AsString()), "cds");
    EXPECT_FALSE(FileExists(JoinPath(data, "table_b.xml")));
}

TEST_F(ControlTest, SecondControlsHotKeysFailSilently) {
    Page& first = Create();
    Page& second = Create();
    ASSERT_TRUE(second.control);
    EXPECT_TRUE(InjectHotKey(VK_ESCAPE));
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(second.closes, 0);
    // the second one's own close button still closes its page
    second.Button("Btn_Close")->click();
    EXPECT_EQ(second.closes, 1);
    // once the first control is gone its keys are free again
    Release(first);
    EXPECT_FALSE(HotKeyRegistered(VK_ESCAPE));
    Page& third = Create();
    EXPECT_TRUE(InjectHotKey(VK_ESCAPE));
    EXPECT_EQ(third.closes, 1);
    EXPECT_EQ(second.closes, 1);
}

TEST_F(ControlTest, UnRegisterHotKeysReleasesTheFourKeys) {
    Page& p = Create();
    for (int vk : {VK_F7, VK_F8, VK_F9, VK_ESCAPE}) EXPECT_TRUE(HotKeyRegistered(vk)) << vk;
    ASSERT_EQ(Call(p, "UnRegisterHotKeys", {}), S_OK);
    for (int vk : {VK_F7, VK_F8, VK_F9, VK_ESCAPE}) EXPECT_FALSE(HotKeyRegistered(vk)) << vk;
    EXPECT_FALSE(InjectHotKey(VK_ESCAPE));
    EXPECT_EQ(p.closes, 0);
    EXPECT_EQ(Call(p, "UnRegisterHotKeys", {}), S_OK);  // harmless a second time
}
