/*
 * Tests how a report run turns master and detail packets into its datasets before it builds pages.
 * The cases cover placeholder tables when no packets are given, an unreadable packet that sets a
 * lasting error, and a master with no records. They also cover voucher mode, which needs a
 * STARTREC column, and expression fields, which are added to a copy of the detail file in the
 * run's own folder. Each test gets a fresh run and a recording presenter, whose messages are what
 * the run showed the user. The last tests load template streams that are of a wrong version or
 * hold extreme line heights.
 */
#include <gtest/gtest.h>

#include "engine/run/run_fixture.h"

using namespace runtest;

namespace {

class PrepareData : public ::testing::Test {
protected:
    // The data folder must exist before each test, since the run's temp and page folders lie under
    // it.
    void SetUp() override { EnsureDataFolder(); }
    // Collects only the message texts, in the order the presenter recorded them, so that a test
    // can compare the whole sequence at once.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : presenter.messages) out.push_back(m.text);
        return out;
    }
    testing_support::RecordingPresenter presenter;
    TReportRun run;
};

}  // namespace

TEST_F(PrepareData, EmptyVariantsGivePlaceholderTables) {
    // With all three pointers null, PrepareData still succeeds and fills master and detail with
    // one placeholder field each, holding a single blank record.
    EXPECT_TRUE(run.PrepareData(nullptr, nullptr, nullptr));
    const auto master = run.GetFieldList(false);
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(plat::FromGbk(master[0]->FieldName()), "无表头数据");
    EXPECT_EQ(master[0]->AsString(), " ");
    EXPECT_EQ(plat::FromGbk(run.GetFieldList(true)[0]->FieldName()), "无表体数据");
    EXPECT_EQ(run.DetailData->RecordCount(), 1);
    EXPECT_FALSE(run.VoucherMode);
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(PrepareData, AnUnreadablePacketStopsTheRunForGood) {
    const TDataPacketBytes master = Master({"A001"});
    const TDataPacketBytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k', 'e', 't'};
    // The detail packet is twelve plain bytes that no packet reader accepts.
    EXPECT_FALSE(run.PrepareData(&master, &garbage, nullptr));
    EXPECT_TRUE(run.ErrorFlag);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"非法数据，无法执行打印！"}));
    // The error flag outlives the failed call: a template loaded afterwards still yields zero
    // pages, and printing adds no second message.
    Load(run, BillTemplate());
    EXPECT_EQ(run.BuildPages(), 0);
    EXPECT_FALSE(run.PrintPages());
    EXPECT_EQ(presenter.messages.size(), 1u) << "shown once";
}

TEST_F(PrepareData, AMasterWithoutRecordsIsReported) {
    const TDataPacketBytes master = Master({}), detail = Detail(3);
    // An empty master returns false with a message, but unlike the unreadable packet it leaves
    // ErrorFlag unset.
    EXPECT_FALSE(run.PrepareData(&master, &detail, nullptr));
    EXPECT_FALSE(run.ErrorFlag);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"主表必须有一条记录才能执行打印操作!退出"}));
}

TEST_F(PrepareData, VoucherModeNeedsStartRec) {
    // The pair {1, 2} adds STARTREC and ENDREC columns holding 1 and 2 to the single master
    // record.
    const TDataPacketBytes vouchers = Master({"V1"}, {{1, 2}}), detail = Detail(2);
    ASSERT_TRUE(run.PrepareData(&vouchers, &detail, nullptr));
    EXPECT_TRUE(run.VoucherMode);
    TReportRun other;
    // A second run is used because the first is already in voucher mode; this packet carries
    // ENDREC alone.
    const TDataPacketBytes onlyEnd = Packet({{"ENDREC", ftInteger}}, {{int64_t{2}}});
    ASSERT_TRUE(other.PrepareData(&onlyEnd, &detail, nullptr));
    EXPECT_FALSE(other.VoucherMode);
}

TEST_F(PrepareData, ExpressionFieldsGoThroughTheDetailFile) {
    const TDataPacketBytes master = Master({"A001"}), detail = Detail(3);
    const std::vector<TExpressInfo> expressions = {{"double_qty", "qty * 2", 3}, {"label", "name + '!'", 1}};
    ASSERT_TRUE(run.PrepareData(&master, &detail, &expressions));
    EXPECT_EQ(plat::FromGbk(run.DetailData->FileName()).rfind(TempRoot() + "/run-", 0), 0u)
        << "the run's own copy, in its own folder";
    EXPECT_EQ(run.DetailData->RecordCount(), 3);
    run.DetailData->Last();
    // The last detail row has qty 3, so "qty * 2" gives 6, and its name 物品3 with '!' appended
    // gives the label.
    EXPECT_EQ(run.DetailData->FieldByName("double_qty")->AsInteger(), 6);
    EXPECT_EQ(plat::FromGbk(run.DetailData->FieldByName("label")->AsString()), "物品3!");

    TReportRun bad;
    // "nope" is no detail column, so adding the expression fails and the message starts with the
    // expression-error prefix.
    const std::vector<TExpressInfo> broken = {{"x", "nope + 1", 3}};
    EXPECT_FALSE(bad.PrepareData(&master, &detail, &broken));
    EXPECT_TRUE(bad.ErrorFlag);
    ASSERT_FALSE(presenter.messages.empty());
    EXPECT_EQ(presenter.messages.back().text.rfind("添加表达式错误!", 0), 0u);
}

// The caller's detail file belongs to the application, which may already have written the next
// bill's rows there for a second print: a run with expression fields leaves it alone, and each
// run's pages hold its own rows.
TEST_F(PrepareData, ExpressionFieldsLeaveTheCallersDetailFileAlone) {
    // This is the caller's detail file in the data folder, filled here with a two-row next bill
    // that the run must never overwrite.
    const std::string callers = plat::NativeName(GetDataPath() + "/table_m.cds");
    std::vector<std::vector<plat::FieldValue>> rows;
    for (int i = 1; i <= 2; ++i) rows.push_back({G("次单") + std::to_string(i), int64_t{i}, 1.0 * i, AnsiString("D")});
    const TDataPacketBytes nextBill =
        Packet({{"name", ftString, 20}, {"qty", ftInteger}, {"amount", ftFloat}, {"dept", ftString, 10}}, rows);
    TMemoryStream(nextBill).SaveToFile(callers);
    auto callersBytes = [&] {
        TMemoryStream file;
        file.LoadFromFile(callers);
        return file.Bytes();
    };
    // The item names of a run's first page (each row takes two lines after the head line).
    auto names = [](const TReportRun& r) {
        TMemoryStream page;
        page.LoadFromFile(plat::NativeName(r.PageFiles().FileName(1)));
        const auto doc = ReadPageFile(page, kPageFileVersion);
        std::vector<std::string> out;
        for (size_t line = 1; line + 1 < doc->Lines.size(); line += 2)
            out.push_back(plat::FromGbk(doc->Lines[line]->Cells[0]->CellText));
        return out;
    };

    const TDataPacketBytes master = Master({"A001"}), detail = Detail(3);
    const std::vector<TExpressInfo> expressions = {{"double_qty", "qty * 2", 3}};
    Load(run, BillTemplate());
    ASSERT_TRUE(run.PrepareData(&master, &detail, &expressions));
    ASSERT_EQ(run.BuildPages(), 1);
    // Building pages with an expression field must leave the caller's file byte for byte as it was
    // written.
    EXPECT_TRUE(callersBytes() == nextBill) << "the caller's file is unchanged";

    // The second print reads the file the application wrote, while the first run still holds
    // its pages.
    const TDataPacketBytes read = callersBytes();
    TReportRun second;
    Load(second, BillTemplate());
    ASSERT_TRUE(second.PrepareData(&master, &read, &expressions));
    ASSERT_EQ(second.BuildPages(), 1);
    // The first run's pages still show its own three items after the second run built its pages
    // from the next bill.
    EXPECT_EQ(names(run), (std::vector<std::string>{"物品1", "物品2", "物品3"}));
    EXPECT_EQ(names(second), (std::vector<std::string>{"次单1", "次单2"}));
    EXPECT_TRUE(callersBytes() == nextBill);
    plat::DeleteFile(callers);
}

TEST_F(PrepareData, TemplateStreamVersionsOfTheRunsReader) {
    TemplateLayout layout = BillTemplate();
    Load(run, layout);
    const size_t lines = run.TemplateLines.size();
    std::vector<TReportLine*> none;
    std::vector<TExpressInfo> noExpressions;
    TMemoryStream refused;
    // The stream is written with version 0xAB65, which the reader refuses; the message then names
    // both the found and the required version in hex.
    WriteTemplateStream(refused, TemplateView{layout.settings, none, noExpressions}, 0xAB65);
    run.LoadReportStream(refused);
    // A refused stream leaves the lines of the template loaded before it in place.
    EXPECT_EQ(run.TemplateLines.size(), lines) << "the previous template stays";
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "错误的文件格式,你所用的文件格式是:ab65,程序要求的文件格式是:aa61");
    EXPECT_EQ(presenter.messages[0].style, 16u);
}

// Lines far taller than any page, as a stream the reader accepts may hold them: the run lays
// them out in order, the last ones ending at the largest coordinate, never wrapping round.
TEST_F(PrepareData, ExtremeLineHeightsKeepTheTemplateTopsInOrder) {
    TemplateLayout layout = BillTemplate();
    std::vector<std::unique_ptr<TReportLine>> owned;
    std::vector<TReportLine*> lines;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<TReportLine>());
        owned.back()->CreateLine(layout.settings.LeftMarginPx, 2, 600);
        // Two such heights already exceed INT32_MAX (0x70000000 * 2 = 0xE0000000), so the run has
        // to clamp the sums rather than let them wrap negative.
        for (TReportCell* cell : owned.back()->Cells) cell->DragHeight = 0x70000000;
        lines.push_back(owned.back().get());
    }
    std::vector<TExpressInfo> none;
    TMemoryStream stream;
    WriteTemplateStream(stream, TemplateView{layout.settings, lines, none});
    ASSERT_TRUE(run.LoadReportStream(stream));
    ASSERT_EQ(run.TemplateLines.size(), 4u);
    // The first line starts at the top margin, which is 40 px in BillTemplate.
    EXPECT_EQ(run.TemplateLines[0]->LineTop, layout.settings.TopMarginPx);
    for (size_t i = 1; i < run.TemplateLines.size(); ++i)
        EXPECT_GE(run.TemplateLines[i]->LineTop, run.TemplateLines[i - 1]->LineTop) << i;
    // After clamping, the last line's bottom sits exactly at the largest int32 value.
    EXPECT_EQ(run.TemplateLines.back()->LineRect.Bottom, INT32_MAX);
}
