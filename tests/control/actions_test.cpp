// The control's actions and host calls: style resolution, company data, PrintReport, the
// spreadsheet export, and print, preview and edit through the hot keys with the designer.
#include <QDialog>

#include "control_fixture.h"
#include "engine/styles/StyleDatabase.h"
#include "platform/base/registry.h"
#include "platform/data/sqlite.h"
#include "sample/SampleBill.h"

using namespace controltest;

namespace {
const std::string kAdvicePrefix = "如果您的EXCEL不能正常启动";
}

TEST_F(ControlTest, StyleFileNameComesFromTheMasterData) {
    struct Case {
        int32_t style;
        const char* name;
        const char* opened;   // the report name the designer opened
        const char* message;  // the box shown, or null
        unsigned icon;
    };
    const Case cases[] = {
        {-1, "甲单", "甲单.kfl", nullptr, 0},
        {-1, "", "", "无效的打印样式文件名称！", MB_ICONINFORMATION},
        {7, "乙单", "乙单.kfl", nullptr, 0},  // no printkfl row 7
        {7, "", "基本信息库存商品.kfl", "没有传入样式名称!系统采用默认参数[基本信息库存商品.kfl]", MB_ICONSTOP},
        {0, "丙单", "", nullptr, 0},  // the name kept from before: none at creation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + c.name);
        WriteMaster("table_b.xml", c.style, c.name);
        WriteDetail("table_m.xml", "x");
        boxes->messages.clear();
        Page& p = Create();
        EXPECT_EQ(DesignerReportName(), std::optional<std::string>(c.opened));
        if (c.message) {
            ASSERT_EQ(boxes->messages.size(), 1u);
            EXPECT_EQ(boxes->messages[0].text, c.message);
            EXPECT_EQ(boxes->messages[0].title, "Velora系统提示！");
            EXPECT_EQ(boxes->messages[0].style & 0xF0, c.icon);
        } else {
            EXPECT_TRUE(boxes->messages.empty());
        }
        // the control is ready and its combo holds the designer's style list
        EXPECT_EQ(p.ComboItems(), std::vector<std::string>{"1:基本样式"});
        Release(p);
    }
}

TEST_F(ControlTest, StyleNumberIsLookedUpInTheStyleDatabase) {
    {
        TStyleDatabase styles(ToGbk(JoinPath(data, "RPDB.mdb")));
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        ASSERT_TRUE(styles.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), bill));
    }
    {
        // the business application numbers its reports
        SqliteDatabase db;
        db.Open(JoinPath(data, "RPDB.mdb"), 1000);
        db.Execute("UPDATE printkfl SET RecNumber = 12");
    }
    WriteMaster("table_b.xml", 12, "别的名称");
    WriteDetail("table_m.xml", "x");
    Create();
    EXPECT_EQ(DesignerReportName(), FromGbk(sample::BasicStyleFile()));
    EXPECT_TRUE(boxes->messages.empty());
}

TEST_F(ControlTest, DataFilesCopiedFromWindowsAreFoundInAnyLetterCase) {
    {
        TStyleDatabase styles(ToGbk(JoinPath(data, "rpdb.MDB")));
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        ASSERT_TRUE(styles.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), bill));
        SqliteDatabase db;
        db.Open(JoinPath(data, "rpdb.MDB"), 1000);
        db.Execute("UPDATE printkfl SET RecNumber = 12");
    }
    WriteMaster("TABLE_B.XML", 12, "别的名称");
    WriteDetail("Table_m.xml", "windows");
    Page& p = Create();
    EXPECT_EQ(DesignerReportName(), FromGbk(sample::BasicStyleFile()));
    EXPECT_TRUE(boxes->messages.empty());
    ExportWith(p, "full");
    EXPECT_EQ(FromGbk(Exported("detail")->FieldByName(G("名称"))->AsString()), "windows");
    // nothing was written under the system's own spellings beside them
    for (const char* file : {"RPDB.mdb", "table_b.cds", "table_m.cds", "table_b.xml", "table_m.xml"})
        EXPECT_FALSE(FileExists(JoinPath(data, file))) << file;
}

TEST_F(ControlTest, SetcompanyDataResults) {
    WriteMaster("table_b.xml", 0, "甲单");
    WriteDetail("table_m.xml", "x");
    Page& p = Create();
    Variant result;
    auto companyField = [&](const char* field) {
        ExportWith(p, "full");
        return FromGbk(Exported("master")->FieldByName(G(field))->AsString());
    };

    ASSERT_EQ(Call(p, "SetcompanyData", {Variant(BstrFromUtf8("甲公司~A01"))}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(0)));
    EXPECT_EQ(companyField("公司全名"), "甲公司");
    EXPECT_EQ(companyField("公司编号"), "A01");
    EXPECT_EQ(companyField("联系人"), "旧值");  // a shorter list leaves the rest

    // empty pieces move no field
    ASSERT_EQ(Call(p, "SetcompanyData", {Variant(BstrFromUtf8("~~乙公司~~B02"))}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(0)));
    EXPECT_EQ(companyField("公司全名"), "乙公司");
    EXPECT_EQ(companyField("公司编号"), "B02");

    // values longer than the 10-byte fields are cut between characters
    ASSERT_EQ(Call(p, "SetcompanyData", {Variant(BstrFromUtf8("一二三四五六~a一二三四五"))}, &result), S_OK);
    EXPECT_EQ(companyField("公司全名"), "一二三四五");
    EXPECT_EQ(companyField("公司编号"), "a一二三四");

    // more than ten pieces, empty and null arguments
    ASSERT_EQ(Call(p, "SetcompanyData", {Variant(BstrFromUtf8("1~2~3~4~5~6~7~8~9~10~11"))}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(4)));
    EXPECT_EQ(companyField("公司全名"), "一二三四五");
    ASSERT_EQ(Call(p, "SetcompanyData", {Variant()}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(2)));
    ASSERT_EQ(Call(p, "SetcompanyData", {Variant::Null()}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(2)));
    // a value that is not text: nothing is done and no result given
    result = Variant();
    EXCEPINFO excep;
    EXPECT_EQ(Call(p, "SetcompanyData", {Variant(int32_t(5))}, &result, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(companyField("公司全名"), "一二三四五");
}

TEST_F(ControlTest, SetcompanyDataOnAnEmptyMasterOrMissingFields) {
    WriteMaster("table_b.xml", 0, "甲单", /*companyFields=*/true, /*record=*/false);
    WriteDetail("table_m.xml", "x");
    Page& empty = Create();
    Variant result;
    ASSERT_EQ(Call(empty, "SetcompanyData", {Variant(BstrFromUtf8("甲公司"))}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(3)));
    // an empty master names no report: the style database gets no row for it
    if (FileExists(JoinPath(data, "RPDB.mdb"))) {
        SqliteDatabase db;
        db.Open(JoinPath(data, "RPDB.mdb"), 1000);
        SqliteStatement q(db, "SELECT COUNT(*) FROM printkfl");
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.ColumnInt(0), 0);
    }
    Release(empty);

    // without the company fields: the call fails and the master data stays as it was
    WriteMaster("table_b.xml", 0, "甲单", /*companyFields=*/false);
    Page& p = Create();
    EXCEPINFO excep;
    EXPECT_EQ(Call(p, "SetcompanyData", {Variant(BstrFromUtf8("甲公司"))}, &result, &excep), DISP_E_EXCEPTION);
    EXPECT_NE(FromGbk(excep.Description()).find("公司全名"), std::string::npos);
    ExportWith(p, "full");
    EXPECT_EQ(FromGbk(Exported("master")->FieldByName(G("样式名称"))->AsString()), "甲单");
    EXPECT_EQ(Exported("master")->State(), dsBrowse);
}

TEST_F(ControlTest, PrintReportOpensGoodPacketsAndAnswers999ForBadOnes) {
    Page& p = Create();  // cold start: not ready
    Variant result;
    ASSERT_EQ(Call(p, "PrintReport", {Variant(std::vector<uint8_t>{'n', 'o', 't'}), Variant(), Variant(BstrFromUtf8("甲单.kfl"))},
                   &result),
              S_OK);
    EXPECT_EQ(result, Variant(int32_t(999)));
    ASSERT_EQ(Call(p, "PrintReport", {Variant(sample::MasterPacket()), Variant(int32_t(3)), Variant(BstrFromUtf8("甲单.kfl"))},
                   &result),
              S_OK);
    EXPECT_EQ(result, Variant(int32_t(999)));
    EXPECT_EQ(DesignerReportName(), std::optional<std::string>(""));  // nothing was opened

    ASSERT_EQ(Call(p, "PrintReport",
                   {Variant(sample::MasterPacket()), Variant(sample::DetailPacket(3)), Variant(BstrFromUtf8("甲单.kfl"))},
                   &result),
              S_OK);
    EXPECT_EQ(result, Variant(int32_t(0)));
    EXPECT_EQ(DesignerReportName(), std::optional<std::string>("甲单.kfl"));  // the name unchanged

    // now ready: F7 binds again from M, which lacks the style number; after the error the
    // buttons are back and the designer form is gone
    boxes->messages.clear();
    EXPECT_TRUE(InjectHotKey(VK_F7));
    ASSERT_EQ(boxes->messages.size(), 1u);
    EXPECT_NE(boxes->messages[0].text.find("样式编号"), std::string::npos);
    EXPECT_TRUE(p.ActionButtonsEnabled());
    EXPECT_EQ(DesignerReportName(), std::nullopt);
}

TEST_F(ControlTest, GetRpt_FieldListGivesEmptyLists) {
    Page& p = Create();
    BSTR m = u"x", d = u"y";
    Variant result;
    ASSERT_EQ(Call(p, "GetRpt_FieldList", {Variant::Ref(&m), Variant::Ref(&d)}, &result), S_OK);
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(result, Variant(false));
}

TEST_F(ControlTest, ExportCallsSheetoutAndAlwaysFreesIt) {
    WriteMaster("table_b.xml", 0, "甲单");
    WriteDetail("table_m.xml", "x");
    Page& p = Create();
    const std::string advice = "如果您的EXCEL不能正常启动，或者是EXCEL启动后内容不能正常显示。\r"
                               "请关闭此程序，然后直接启动EXCEL，并打开在\r" +
                               data + "目录下的< report.xls >文件。";
    struct Case {
        const char* variant;
        std::vector<std::string> log;
        std::vector<std::string> boxes;
    };
    // Without a library that can take the data the failure comes alone, naming the library: the
    // advice to open the file it would write comes only with an export.
    const std::string library = dir + "/Sheetout.dll";
    const Case cases[] = {
        {"", {}, {"导出Excel时出现错误/Sheetout.dll,代码是：2\r没有安装表格输出库：" + library}},
        {"no_entry", {"load", "unload"}, {"函数装入失败！"}},
        {"throws", {"load", "SheetExport", "unload"}, {advice, "sheet export failed"}},
        {"full", {"load", "SheetExport", "unload"}, {advice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        boxes->messages.clear();
        ExportWith(p, c.variant);
        std::vector<std::string> full = Log();
        std::vector<std::string> log = full;
        for (std::string& line : log) line = line.substr(0, line.find(' '));
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(MessageTexts(), c.boxes);
        // the host reads whether the export was done
        EXPECT_EQ(p.window->property("actionSucceeded").toBool(), std::string(c.variant) == "full");
        if (std::string(c.variant) == "full") {
            // the call's arguments: 0, the two packets, 1
            ASSERT_EQ(full.size(), 3u);
            EXPECT_EQ(full[1].substr(0, 14), "SheetExport 0 ");
            EXPECT_EQ(full[1].substr(full[1].size() - 2), " 1");
            EXPECT_EQ(FromGbk(Exported("detail")->FieldByName(G("名称"))->AsString()), "x");
        }
    }
    // A file by that name that is no library.
    std::ofstream(library) << "not a library";
    boxes->messages.clear();
    p.Button("btnexcel")->click();
    ASSERT_EQ(MessageTexts().size(), 1u);
    const std::string said = MessageTexts()[0];
    const std::string lead = "导出Excel时出现错误/Sheetout.dll,代码是：8\r表格输出库不能装入：" + library + "\r";
    EXPECT_EQ(said.substr(0, lead.size()), lead) << said;
    EXPECT_GT(said.size(), lead.size()) << "the loader's reason follows";
    EXPECT_FALSE(p.window->property("actionSucceeded").toBool());
}
