// Initialisation: data files or placeholders, readiness, hot keys, two controls in one process.
#include <fstream>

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

    // not ready: F7 to F9 and the buttons run nothing but show why (the binding's field error);
    // Esc and the close button close the page
    for (int vk : {VK_F7, VK_F8, VK_F9}) EXPECT_TRUE(InjectHotKey(vk));
    p.Button("btn_start")->click();
    p.Button("btn_privew")->click();
    p.Button("btn_edit")->click();
    ASSERT_EQ(boxes->messages.size(), 6u);
    for (const auto& m : boxes->messages) {
        EXPECT_NE(m.text.find("样式编号"), std::string::npos) << m.text;
        EXPECT_EQ(m.style & 0xF0, unsigned(MB_ICONSTOP));
    }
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

// Data files the control cannot use: creating it still succeeds, and every print, preview or
// edit asked for afterwards shows the loader's message instead of doing nothing in silence.
TEST_F(ControlTest, BadDataFilesAreShownWhenAnActionIsAsked) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        const char* shown;
    };
    WriteMaster("good.xml", 1, "甲");
    std::string good;
    {
        std::ifstream in(JoinPath(data, "good.xml"), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(JoinPath(data, "good.xml").c_str());
    const Case cases[] = {
        {"truncated", "table_b.xml", good.substr(0, good.size() / 2), "Invalid data packet"},
        {"not XML", "table_b.xml", "this is not a packet", "Invalid data packet"},
        {"damaged binary", "table_b.cds", std::string("\x01\x02garbage\xff\xfe", 12), "Invalid data packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"table_b.xml", "table_b.cds"}) std::remove(JoinPath(data, f).c_str());
        {
            std::ofstream out(JoinPath(data, c.file), std::ios::binary);
            out << c.bytes;
        }
        WriteDetail("table_m.xml", "x");
        boxes->messages.clear();
        Page& p = Create();
        ASSERT_TRUE(p.control);
        EXPECT_TRUE(boxes->messages.empty());
        p.Button("btn_start")->click();
        EXPECT_TRUE(InjectHotKey(VK_F8));
        ASSERT_EQ(boxes->messages.size(), 2u);
        for (const auto& m : boxes->messages) EXPECT_NE(m.text.find(c.shown), std::string::npos) << m.text;
        EXPECT_FALSE(p.window->property("actionSucceeded").toBool());
        // the host hands bad data to PrintReport: its failure value
        Variant result;
        ASSERT_EQ(Call(p, "PrintReport", {Variant(BstrFromUtf8(c.bytes)), Variant(), Variant(u"x.kfl")}, &result),
                  S_OK);
        EXPECT_EQ(result.ToInt32(), 999);
        Release(p);
    }
}
