/*
 * Runs whole report builds end to end. Each test loads a bill template, feeds master and detail
 * packets through PrepareData, calls BuildPages, then reads the written page files back to check
 * lines, cells and totals. The fixture's Build helper keeps that order, because pages are built
 * from prepared data. Other tests act on the run folder under the data folder's temp directory:
 * they plant stale folders and lock files, or remove permissions or the data folder, then check
 * what the recording presenter receives. The expected figures fit an amount of 1.5 times the row
 * number, so rows 1-10 give 1.5 × 55 = 82.5.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "common/permission_bits.h"
#include "engine/run/run_fixture.h"
#include "engine/run/run_timings.h"

using namespace runtest;

namespace {

class PageBuilding : public ::testing::Test {
protected:
    // Page files are written below the data folder, so each fixture test needs it present; the
    // tests that take it away or replace it are plain TESTs without this fixture.
    void SetUp() override { EnsureDataFolder(); }
    // Collects every message a run reports; successful runs expect it empty, and failing ones
    // count its entries.
    testing_support::RecordingPresenter presenter;
    TReportRun run;

    // Loads the layout, prepares data with no expression fields, and returns what BuildPages
    // returns, the number of page files written, with 0 meaning none.
    int Build(const TemplateLayout& layout, const TDataPacketBytes& master, const TDataPacketBytes& detail) {
        Load(run, layout);
        run.PrepareData(&master, &detail, nullptr);
        return run.BuildPages();
    }
};

}  // namespace

// 25 detail rows at a data line of 10 give pages of 10, 10 and 5 rows. Each page is one head line,
// two lines per row and one tail line: 1 + 20 + 1 = 22 lines, and 1 + 10 + 1 = 12 on the last
// page.
TEST_F(PageBuilding, NormalModeBreaksEveryTenRowsWithTotals) {
    ASSERT_EQ(Build(BillTemplate(), Master({"A001"}), Detail(25)), 3);
    EXPECT_EQ(run.TotalPages, 3);
    EXPECT_EQ(PageFilesOnDisk(), 3);
    struct {
        int page;
        size_t lines;
        const char* pageTotal;
        const char* running;
        const char* grand;
        const char* pageNo;
    } expected[] = {
        {1, 22, "82.5", "82.5", "", "第1/3页"},
        {2, 22, "232.5", "315", "", "第2/3页"},
        {3, 12, "172.5", "487.5", "487.5", "第3/3页"},
    };
    // The tail holds the page total, the running total and the grand total. The grand total fills
    // only on the record's last page: 82.5 + 232.5 + 172.5 = 487.5.
    for (auto& e : expected) {
        SCOPED_TRACE(e.page);
        Page p = ReadPage(e.page);
        ASSERT_EQ(p.lines.size(), e.lines);
        EXPECT_EQ(p.at(0, 0), "第" + std::to_string(e.page) + "页");
        EXPECT_EQ(p.at(0, 1), "A001");
        EXPECT_EQ(p.at(0, 2), e.pageNo);
        const auto& tail = p.lines.back();
        EXPECT_EQ(tail[0], e.pageTotal);
        EXPECT_EQ(tail[1], e.running);
        EXPECT_EQ(tail[2], e.grand);
    }
    Page first = ReadPage(1);
    EXPECT_EQ(first.at(1, 0), "物品1");
    EXPECT_EQ(first.at(1, 1), "1");
    EXPECT_EQ(first.at(2, 0), "1.5");
    EXPECT_EQ(ReadPage(3).at(1, 0), "物品21");
    EXPECT_TRUE(presenter.messages.empty());
}

// FixRow turns the 5 missing rows of the last page into 5 single blank lines. Each is as tall as a
// two-line data row, so the page keeps the height of a full one.
TEST_F(PageBuilding, FixRowPadsTheLastPageWithBlankLinesOfARowsHeight) {
    TemplateLayout layout = BillTemplate();
    layout.settings.FixRow = true;
    ASSERT_EQ(Build(layout, Master({"A001"}), Detail(25)), 3);
    Page p = ReadPage(3);
    ASSERT_EQ(p.lines.size(), 1u + 10 + 5 + 1);
    // Head, 5 rows of two data lines, 5 blank lines, tail.
    const int rowHeight = p.doc->Lines[1]->GetLineHeight() + p.doc->Lines[2]->GetLineHeight();
    for (size_t i = 11; i < 16; ++i) {
        const TReportLine& blank = *p.doc->Lines[i];
        EXPECT_EQ(blank.DragHeight, rowHeight) << i;
        for (const TReportCell* c : blank.Cells) EXPECT_TRUE(c->CellText.empty()) << i;
    }
    EXPECT_EQ(p.lines.back()[0], "172.5");
}

TEST_F(PageBuilding, WithoutRepeatHeadLaterPagesStartWithData) {
    TemplateLayout layout = BillTemplate();
    layout.settings.RepeatHead = false;
    ASSERT_EQ(Build(layout, Master({"A001"}), Detail(25)), 3);
    EXPECT_EQ(ReadPage(2).at(0, 0), "物品11");
    EXPECT_EQ(ReadPage(3).lines.back()[0], "172.5");
}

// Each record of 25 rows needs 2.5 pages. The second record starts on the first record's
// half-filled third page, so 3 + 2 = 5 pages instead of 6.
TEST_F(PageBuilding, TwoMasterRecordsShareAPageAndCountTheWrittenPages) {
    // The second record continues the open page: 5 pages are written, and that is the count.
    ASSERT_EQ(Build(BillTemplate(), Master({"A001", "B002"}), Detail(25)), 5);
    EXPECT_EQ(run.TotalPages, 5);
    Page p3 = ReadPage(3);
    EXPECT_EQ(p3.at(0, 2), "第3/5页");
    // Page 3 holds rows 21-25 of A001 and rows 1-10 of B002: 5 + 10 = 15 item lines.
    EXPECT_EQ(p3.CountLinesStarting("物品"), 15);
    // The page total below is built with std::to_string(172.5 + 82.5), which gives 255.000000;
    // only its first three characters are compared with the printed 255.
    EXPECT_EQ(p3.at(11, 1), "B002");  // the second record's head after 5 rows of the first
    // Page total of the block: rows 21-25 of the first record and rows 1-10 of the second.
    EXPECT_EQ(p3.lines.back()[0], std::to_string(172.5 + 82.5).substr(0, 3));
    EXPECT_EQ(p3.lines.back()[1], "82.5");  // the second record's running total
    // The second record's grand total again sums its own 25 rows to 487.5.
    EXPECT_EQ(ReadPage(5).lines.back()[2], "487.5");
    EXPECT_EQ(ReadPage(5).at(0, 2), "第5/5页");
}

TEST_F(PageBuilding, FewerRowsThanDataLineGiveOnePage) {
    ASSERT_EQ(Build(BillTemplate(), Master({"A001"}), Detail(4)), 1);
    EXPECT_EQ(run.DataLine, 4);
    EXPECT_EQ(ReadPage(1).lines.back()[2], "15");
}

// With 2 rows per page and a split on dept, the runs A A, B and C C C form 3 groups. Each group
// starts a new page, and C's 3 rows need two pages, giving 4 pages.
TEST_F(PageBuilding, SplitBillGroupsRunsOfEqualValues) {
    TemplateLayout layout = BillTemplate();
    layout.settings.RowsPerPage = 2;
    layout.settings.FenDan = 1;
    layout.settings.FenField = "#dept";
    // The head is rewritten so its first cell shows the page's group value and its third cell the
    // page counter, both checked in the loop below.
    layout.lines[0] = {"`分单字段", "@单据编号", "`总页码"};
    ASSERT_EQ(Build(layout, Master({"A001"}), Detail(6, {"A", "A", "B", "C", "C", "C"})), 4);
    EXPECT_EQ(run.TotalPages, 4);
    ASSERT_EQ(run.Groups.size(), 3u);
    EXPECT_EQ(run.Groups[2].Count, 3);
    const char* groups[] = {"A", "B", "C", "C"};
    const char* totals[] = {"4.5", "4.5", "13.5", "9"};  // rows 1-2, 3, 4-5, 6
    const char* running[] = {"4.5", "4.5", "13.5", "22.5"};  // from the group's first row
    // C's running total on page 4 adds row 6 to rows 4-5: 13.5 + 9 = 22.5.
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        Page p = ReadPage(page);
        EXPECT_EQ(p.at(0, 0), groups[page - 1]);
        EXPECT_EQ(p.lines.back()[0], totals[page - 1]);
        EXPECT_EQ(p.lines.back()[1], running[page - 1]);
        EXPECT_EQ(p.at(0, 2), "第" + std::to_string(page) + "/4页");
    }
}

// Each master record carries the span of detail rows it owns, here 1-3 and 4-5. The run switches
// to voucher mode and gives each voucher its own page, with totals over that voucher's rows only:
// 1.5+3+4.5 = 9 and 6+7.5 = 13.5.
TEST_F(PageBuilding, VoucherModePlacesEachVouchersOwnRows) {
    TemplateLayout layout = BillTemplate();
    layout.settings.RowsPerPage = 5;
    ASSERT_EQ(Build(layout, Master({"V1", "V2"}, {{1, 3}, {4, 5}}), Detail(5)), 2);
    EXPECT_TRUE(run.VoucherMode);
    Page p1 = ReadPage(1), p2 = ReadPage(2);
    EXPECT_EQ(p1.at(0, 1), "V1");
    EXPECT_EQ(p2.at(0, 1), "V2");
    EXPECT_EQ(p1.CountLinesStarting("物品"), 3);
    EXPECT_EQ(p2.at(1, 0), "物品4");
    EXPECT_EQ(p1.lines.back()[0], "9");     // rows 1-3
    EXPECT_EQ(p2.lines.back()[0], "13.5");  // rows 4-5
    EXPECT_EQ(p2.lines.back()[2], "13.5");  // the voucher's grand total
}

// 60 rows in blocks of 10 make 6 blocks, two on each sheet, so 3 sheets.
TEST_F(PageBuilding, SeveralBlocksPerSheet) {
    TemplateLayout layout = BillTemplate();
    layout.settings.TablesPerPage = 3;  // two blocks on each sheet
    ASSERT_EQ(Build(layout, Master({"A001"}), Detail(60)), 3);
    EXPECT_EQ(run.TotalPages, 3);
    Page p1 = ReadPage(1);
    EXPECT_EQ(p1.CountLinesStarting("物品"), 20);
    // Each block ends with its own tail: totals of rows 1-10, then 11-20.
    std::vector<std::string> pageTotals;
    // Tail lines are picked out as three-cell lines whose first cell has a decimal point. Head
    // lines also have three cells, but their first cell holds no point.
    for (const auto& l : p1.lines)
        if (l.size() == 3 && l[0].find('.') != std::string::npos) pageTotals.push_back(l[0]);
    EXPECT_EQ(pageTotals, (std::vector<std::string>{"82.5", "232.5"}));
    // 1.5 × (1 + … + 60) = 1.5 × 1830 = 2745.
    EXPECT_EQ(ReadPage(3).lines.back()[2], "2745");
}

// OnePage puts all 100 rows on one page and grows the paper to fit. The page document's height
// settings must equal the values the run computed.
TEST_F(PageBuilding, OnePageHoldsEverythingAndSizesThePaper) {
    TemplateLayout layout = BillTemplate();
    layout.settings.OnePage = true;
    ASSERT_EQ(Build(layout, Master({"A001"}), Detail(100)), 1);
    EXPECT_EQ(PageFilesOnDisk(), 1);
    Page p = ReadPage(1);
    EXPECT_EQ(p.CountLinesStarting("物品"), 100);
    EXPECT_GT(run.Fheigth, 1058);
    EXPECT_EQ(p.doc->Settings.Pageheight, run.Fheigth);
    EXPECT_EQ(p.doc->Settings.PageHeightMM, run.PageHeightMM);
    EXPECT_GT(run.PageHeightMM, 2970);
}

// One page takes as many rows per page as there are detail rows: an empty detail set with
// fix-row gives the head and the tail and no blank line.
TEST_F(PageBuilding, OnePageOfAnEmptyDetailSetHasNoBlankLine) {
    TemplateLayout layout = BillTemplate();
    layout.settings.OnePage = true;
    layout.settings.FixRow = true;
    ASSERT_EQ(Build(layout, Master({"A001"}), Detail(0)), 1);
    Page p = ReadPage(1);
    // Only the head and the tail remain. RowsPerPage follows the 0 detail rows, so FixRow has no
    // row slots to pad.
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.at(0, 1), "A001");
    EXPECT_EQ(p.doc->Settings.RowsPerPage, 0);
    EXPECT_EQ(run.DataLine, 0);
}

TEST_F(PageBuilding, NoMasterRecordBuildsNoPageAndOldPagesAreGone) {
    // Pages left by a run that ended abnormally (its folder's lock is free and was not renewed
    // since earlier sweeps saw it) go with the next run.
    EnsureDataFolder();
    plat::CreateDir(TempRoot());
    // abandonedMs of 0 removes any age allowance, so only the repeated sweeps decide when the
    // stale folder goes.
    TRunTimings noWait = ShortRunTimings::Short();
    noWait.abandonedMs = 0;
    ShortRunTimings timings(noWait);
    // A run folder holding one page file, with its lock file beside it, and no process holding the
    // lock.
    const std::string abandoned = TempRoot() + "/run-" + plat::HostName() + "-999999-1.a1b2c3d4e5f6";
    plat::CreateDir(abandoned);
    TMemoryStream stale;
    stale.WriteBuffer("x", 1);
    stale.SaveToFile(abandoned + "/9.tmp");
    TMemoryStream().SaveToFile(abandoned + ".lock");
    // After this first sweep and one wait the folder is still kept, as the check below shows.
    TRunFolder::RemoveAbandoned();
    runtest::WaitMoreThanTwoRenewals();
    TRunFolder::RemoveAbandoned();
    EXPECT_TRUE(plat::DirectoryExists(abandoned)) << "seen unchanged over one wait only: not yet known to be gone";
    runtest::WaitMoreThanTwoRenewals();
    // The build's own sweep finds the folder unchanged over two waits and removes it. With no
    // master record, no page is written.
    EXPECT_EQ(Build(BillTemplate(), Master({}), Detail(5)), 0);
    EXPECT_EQ(PageFilesOnDisk(), 0);
    EXPECT_FALSE(plat::DirectoryExists(abandoned));
}

// A boolean column cannot be totalled, so the tail's page and running totals over flag fail on
// each of the 3 pages. The presenter still gets a single message, and the page total prints 0.
TEST_F(PageBuilding, UnsupportedTotalFieldIsReportedOncePerRun) {
    TemplateLayout layout = BillTemplate();
    layout.lines[3] = {"!flag", "*flag"};
    std::vector<std::vector<plat::FieldValue>> rows;
    for (int i = 0; i < 25; ++i) rows.push_back({G("x") + std::to_string(i), true});
    TDataPacketBytes detail = Packet({{"name", ftString, 10}, {"flag", ftBoolean}}, rows);
    ASSERT_EQ(Build(layout, Master({"A001"}), detail), 3);
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "对于求总计值 [flag] 字段的值是不支持的数据类型。");
    EXPECT_EQ(ReadPage(1).lines.back()[0], "0");
}

// Copying rows onto pages must rebuild merged blocks: each page row's top cell owns the bottom
// cell of that same row, and the template's own block stays unchanged.
TEST_F(PageBuilding, MergedCellsOnPagesLinkToTheirOwnRowsMaster) {
    // A data row of two lines whose first cells form one merged block.
    TemplateLayout layout = BillTemplate();
    TReportRun& r = run;
    Load(r, layout);
    // Merges the first cell of the row's second template line into the first cell of its first
    // line.
    r.TemplateLines[1]->Cells[0]->AddOwnedCell(r.TemplateLines[2]->Cells[0]);
    TDataPacketBytes master = Master({"A001"}), detail = Detail(3);
    r.PrepareData(&master, &detail, nullptr);
    ASSERT_EQ(r.BuildPages(), 1);
    EXPECT_EQ(r.TemplateLines[1]->Cells[0]->OwnedCellCount(), 1) << "the template block is left alone";
    Page p = ReadPage(1);
    for (int row = 0; row < 3; ++row) {
        const TReportLine& top = *p.doc->Lines[static_cast<size_t>(1 + 2 * row)];
        const TReportLine& bottom = *p.doc->Lines[static_cast<size_t>(2 + 2 * row)];
        ASSERT_EQ(top.Cells[0]->OwnedCellCount(), 1) << row;
        EXPECT_EQ(top.Cells[0]->OwnedCells[0], bottom.Cells[0]);
    }
}

// Points the module directory at a fresh folder with no data subfolder. The run must report the
// failed temp directory with error number 2 (ENOENT), and it must not create the data folder
// itself.
TEST(PageFiles, AMissingDataFolderIsReportedAndNoPageWritten) {
    testing_support::RecordingPresenter presenter;
    const std::string previous = getenv("VELORA_MODULE_DIR");
    const std::string bare = plat::JoinPath(previous, "no-data-folder");
    plat::CreateDir(bare);
    setenv("VELORA_MODULE_DIR", bare.c_str(), 1);
    TReportRun run;
    Load(run, BillTemplate());
    const TDataPacketBytes master = Master({"A001"}), detail = Detail(3);
    run.PrepareData(&master, &detail, nullptr);
    run.BuildPages();
    // Restored before any assertion, so a failing one cannot leave the variable pointing at the
    // bare folder for later tests.
    setenv("VELORA_MODULE_DIR", previous.c_str(), 1);
    ASSERT_FALSE(presenter.messages.empty());
    EXPECT_EQ(presenter.messages[0].text, "创建邻时文件目录【" + bare + "/data/temp】时出错,当前错误号为：2");
    EXPECT_FALSE(plat::DirectoryExists(bare + "/data"));
}

// A text amount that cannot be read as a number fails only the totals whose own rows hold it;
// each total is the sum of its own rows up to the failing one, with the message.
TEST_F(PageBuilding, ATotalFailsOnlyOverItsOwnBadRow) {
    // The amount is text: "10" on every row except row 3, which holds "abc". Dept is D unless a
    // group list is given.
    auto detail = [](int rows, const std::vector<std::string>& depts) {
        std::vector<std::vector<plat::FieldValue>> data;
        for (int i = 1; i <= rows; ++i)
            data.push_back({G("x") + std::to_string(i), AnsiString(i == 3 ? "abc" : "10"),
                            AnsiString(depts.empty() ? "D" : depts[static_cast<size_t>(i - 1)])});
        return Packet({{"name", ftString, 10}, {"amt", ftString, 10}, {"dept", ftString, 5}}, data);
    };
    struct Case {
        const char* what;
        void (*setup)(TemplateLayout&);
        TDataPacketBytes master, detail;
        std::vector<std::vector<std::string>> tails;  // page, running, grand total of each page
        std::vector<std::string> labels;              // the failing totals' labels, in order
    };
    // Group values for the split case: rows 1-5 are A and rows 6-10 are B. B's totals never reach
    // row 3, so only A's page and running totals and the record's grand total fail.
    const std::string AB[] = {"A", "A", "A", "A", "A", "B", "B", "B", "B", "B"};
    const std::vector<std::string> groups(std::begin(AB), std::end(AB));
    // In the normal case, page 1 sums rows 1-2 before failing at row 3, giving 20. Page 2 sums
    // rows 11-20 cleanly to 100. The running and grand totals all stop at row 3, giving 20. In the
    // two-record case, page 2's total is 50 from rows 11-15 plus 20 before row 3 of the second
    // record: 70.
    const std::vector<Case> cases = {
        {"normal", [](TemplateLayout&) {}, Master({"A001"}), detail(25, {}),
         {{"20", "20", ""}, {"100", "20", ""}, {"50", "20", "20"}},
         {"普通打印-本页合计", "普通打印-到当前页合计", "普通打印-到当前页合计", "普通打印-到当前页合计",
          "普通打印-凭证总计"}},
        // Page 2 holds the first record's rows 11-15, then the second record's rows 1-10.
        {"a page over two master records", [](TemplateLayout&) {}, Master({"A001", "A002"}), detail(15, {}),
         {{"20", "20", ""}, {"70", "20", ""}, {"50", "20", "20"}},
         {"普通打印-本页合计", "普通打印-到当前页合计", "普通打印-本页合计", "普通打印-到当前页合计",
          "普通打印-到当前页合计", "普通打印-凭证总计"}},
        {"split groups",
         [](TemplateLayout& t) {
             t.settings.FenDan = 1;
             t.settings.FenField = "#dept";
         },
         Master({"A001"}), detail(10, groups), {{"20", "20", ""}, {"50", "50", "20"}},
         {"分单打印-本页合计", "分单打印-到当前页合计", "普通打印-凭证总计"}},
        {"vouchers", [](TemplateLayout&) {}, Master({"V1", "V2"}, {{1, 5}, {6, 10}}), detail(10, {}),
         {{"20", "20", ""}, {"50", "50", "50"}}, {"凭证打印-本页合计", "凭证打印-到当前页合计"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so each case counts only its own messages.
        presenter.messages.clear();
        TemplateLayout layout = BillTemplate();
        // Rows show name, amount and dept, and the tail totals amt as page (!), running (*) and
        // grand (^) totals.
        layout.lines[1] = {"#name", "#amt"};
        layout.lines[2] = {"#dept"};
        layout.lines[3] = {"!amt", "*amt", "^amt"};
        c.setup(layout);
        ASSERT_EQ(Build(layout, c.master, c.detail), static_cast<int>(c.tails.size()));
        for (size_t page = 0; page < c.tails.size(); ++page)
            EXPECT_EQ(ReadPage(static_cast<int>(page) + 1).lines.back(), c.tails[page]) << page + 1;
        std::vector<std::string> labels;
        for (const auto& m : presenter.messages) {
            const std::string lead = "计算页面汇总数据时出错：";
            // Each message must start with the lead text. The rest is the failing total's label,
            // compared by prefix because some labels are followed by the error's own text.
            ASSERT_EQ(m.text.rfind(lead, 0), 0u) << m.text;
            labels.push_back(m.text.substr(lead.size()));
        }
        // The page totals and the split running total carry the error's own text after the label.
        for (size_t i = 0; i < labels.size() && i < c.labels.size(); ++i)
            EXPECT_EQ(labels[i].rfind(c.labels[i], 0), 0u) << labels[i];
        EXPECT_EQ(labels.size(), c.labels.size());
    }
}


// A temp folder that cannot be written is reported with the system's own reason (permission
// denied), once, whether the run stops at its expression fields or at its first page.
TEST(PageFiles, AnUnwritableTempFolderIsReportedWithItsCause) {
    const TDataPacketBytes master = Master({"A001"}), detail = Detail(3);
    const std::vector<TExpressInfo> expressions = {{"double_qty", "qty * 2", 3}};
    // Runs once without and once with an expression field list. With expressions, PrepareData
    // already fails on the temp folder and returns false; without them, the failure comes at
    // BuildPages.
    for (const std::vector<TExpressInfo>* list : {static_cast<const std::vector<TExpressInfo>*>(nullptr), &expressions}) {
        SCOPED_TRACE(list ? "with expression fields" : "without");
        OwnDataFolder folder("unwritable-temp");
        testing_support::RecordingPresenter presenter;
        // 0555 removes write permission on temp, so creating the run folder below it fails with
        // EACCES.
        ASSERT_EQ(chmod(folder.Temp().c_str(), 0555), 0);
        testing_support::ScopedPermissionBits bits;
        // If the permission bits cannot be made to hold, the check proves nothing, so the case is
        // skipped.
        if (!bits.Held()) GTEST_SKIP() << "permission bits cannot be made to hold";
        TReportRun run;
        Load(run, BillTemplate());
        EXPECT_EQ(run.PrepareData(&master, &detail, list), list == nullptr);
        EXPECT_EQ(run.BuildPages(), 0);
        ASSERT_EQ(presenter.messages.size(), 1u);
        const std::string& text = presenter.messages[0].text;
        EXPECT_EQ(text.rfind("创建邻时文件目录【" + folder.Temp() + "/run-", 0), 0u) << text;
        const std::string tail = "】时出错,当前错误号为：" + std::to_string(EACCES);
        // std::min keeps substr in range when the message is shorter than the expected tail.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
    }
}

// A lock file left without its folder (its run ended between the two) goes with the next run;
// one whose owner is alive stays until its owner lets it go.
TEST(PageFiles, AnOrphanLockGoesAndALiveOneStays) {
    OwnDataFolder folder("orphan-lock");
    testing_support::RecordingPresenter presenter;
    TRunTimings noWait = ShortRunTimings::Short();
    noWait.abandonedMs = 0;
    ShortRunTimings timings(noWait);
    // Two lock names in the run pattern with no folder. The orphan is a plain file that nobody
    // holds; the live lock is held by owner until it is released.
    const std::string stem = plat::JoinPath(folder.Temp(), "run-" + plat::HostName() + "-999998-");
    const std::string orphan = stem + "1.a1b2c3d4e5f6.lock", live = stem + "2.a1b2c3d4e5f6.lock";
    TMemoryStream().SaveToFile(orphan);
    plat::FileLock owner;
    ASSERT_TRUE(owner.TryAcquire(live));
    TRunFolder::RemoveAbandoned();  // the first sweeps to see them
    runtest::WaitMoreThanTwoRenewals();
    TRunFolder::RemoveAbandoned();
    // Both locks have now been seen over two waits, so only a held lock can stop the next run's
    // sweep.
    runtest::WaitMoreThanTwoRenewals();
    const TDataPacketBytes master = Master({"A001"}), detail = Detail(3);
    {
        // Scoped so the run, and the lock it took, end before the files are checked.
        TReportRun run;
        Load(run, BillTemplate());
        run.PrepareData(&master, &detail, nullptr);
        ASSERT_EQ(run.BuildPages(), 1);
    }
    EXPECT_FALSE(plat::FileExists(orphan));
    EXPECT_TRUE(plat::FileExists(live));
    // Once released, the live lock goes the same way after two more sweeps and waits.
    owner.Release();
    TRunFolder::RemoveAbandoned();
    runtest::WaitMoreThanTwoRenewals();
    TRunFolder::RemoveAbandoned();
    runtest::WaitMoreThanTwoRenewals();
    {
        TReportRun run;
        Load(run, BillTemplate());
        run.PrepareData(&master, &detail, nullptr);
        ASSERT_EQ(run.BuildPages(), 1);
    }
    EXPECT_FALSE(plat::FileExists(live));
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_TRUE(plat::ListFiles(folder.Temp()).empty()) << "each run takes its own lock with it";
}
