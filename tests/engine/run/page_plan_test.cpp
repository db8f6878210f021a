// The page planner on its own: counts in, steps and blocks out; no data, fonts or printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/PagePlan.h"

namespace {

// One text per page file, in the order written: "H" head, "3-7" rows, "B2" blank lines, "T" tail,
// "^" a head repeated before the last page only when planned, "|" a master record's end.
std::vector<std::string> Pages(const TPagePlan& plan) {
    std::vector<std::string> pages;
    std::string page;
    // rangeLast below rangeFirst means no open run of rows; flushRows restores that state after
    // writing a range.
    int32_t rangeFirst = 0, rangeLast = -1;
    // Writes the open run as one number or as first-last. For example, rows 3, 4 and 5 become 3-5,
    // and a lone row 7 stays 7.
    auto flushRows = [&] {
        if (rangeLast < rangeFirst) return;
        page += (page.empty() ? "" : " ") + std::to_string(rangeFirst);
        if (rangeLast > rangeFirst) page += "-" + std::to_string(rangeLast);
        rangeLast = rangeFirst - 1;
    };
    auto add = [&](const std::string& item) {
        flushRows();
        page += (page.empty() ? "" : " ") + item;
    };
    for (const TPlanStep& step : plan.Steps) {
        switch (step.What) {
            case TPlanStep::Row:
                // A row one past the open range extends it; any other row starts a new range. So
                // 11-15 followed by the next record's 1-10 stays as two ranges.
                if (rangeLast >= rangeFirst && step.Value == rangeLast + 1) {
                    rangeLast = step.Value;
                } else {
                    flushRows();
                    rangeFirst = rangeLast = step.Value;
                }
                break;
            case TPlanStep::Head: add("H"); break;
            case TPlanStep::Blank: add("B" + std::to_string(step.Value)); break;
            // A tail whose Value is above 0 ends a sheet. With 0 it closes a block, and the next
            // block shares the sheet, as in "H 1-10 T 11-20 T".
            case TPlanStep::Close:
                add("T");
                if (step.Value > 0) {
                    pages.push_back(page);
                    page.clear();
                }
                break;
            default: break;
        }
    }
    flushRows();
    // Steps left after the last sheet-ending tail are marked, so a plan whose last sheet is never
    // closed cannot equal any expected list.
    if (!page.empty()) pages.push_back(page + " (unwritten)");
    return pages;
}

// One master record, one head line, two lines per data row and one tail line. RepeatHead, FixRow
// and TablesPerPage keep their TPlanSettings defaults unless a case changes them.
TPlanSettings Bill(TBuildMode mode, int32_t rows, int32_t dataLine) {
    TPlanSettings s;
    s.Mode = mode;
    s.DetailRows = rows;
    s.MasterRecords = 1;
    s.DataLine = dataLine;
    s.HeadCount = 1;
    s.DataCount = 2;
    s.TailCount = 1;
    return s;
}

struct PlanCase {
    const char* what;
    TPlanSettings settings;
    std::vector<std::string> pages;
    int32_t endPage;
};

// Takes the settings by value, so each case changes its own copy of Bill's result.
TPlanSettings With(TPlanSettings s, void (*change)(TPlanSettings&)) {
    change(s);
    return s;
}

// Each case lists the expected sheets and EndPage. For example, 25 rows at a data line of 10 give
// 10, 10 and 5 rows, and fix-row adds B5 so the last sheet keeps 10 row slots. With two master
// records the second starts mid-sheet after rows 21-25, giving 5 sheets.
TEST(PagePlan, PagesOfEachMode) {
    const std::vector<PlanCase> cases = {
        {"rows per page", Bill(TBuildMode::Normal, 25, 10), {"H 1-10 T", "11-20 T", "21-25 T"}, 3},
        {"fix-row pads the last page", With(Bill(TBuildMode::Normal, 25, 10), [](TPlanSettings& s) { s.FixRow = true; }),
         {"H 1-10 T", "11-20 T", "21-25 B5 T"}, 3},
        {"repeated head", With(Bill(TBuildMode::Normal, 25, 10), [](TPlanSettings& s) { s.RepeatHead = true; }),
         {"H 1-10 T", "H 11-20 T", "H 21-25 T"}, 3},
        {"data line of the rows", Bill(TBuildMode::Normal, 4, 4), {"H 1-4 T"}, 1},
        {"two master records continue the open page",
         With(Bill(TBuildMode::Normal, 25, 10), [](TPlanSettings& s) { s.MasterRecords = 2; }),
         {"H 1-10 T", "11-20 T", "21-25 H 1-10 T", "11-20 T", "21-25 T"}, 5},
        {"no master record", With(Bill(TBuildMode::Normal, 5, 5), [](TPlanSettings& s) { s.MasterRecords = 0; }), {}, 0},
        {"no detail row, fix-row", With(Bill(TBuildMode::Normal, 0, 3), [](TPlanSettings& s) { s.FixRow = true; }),
         {"H B3 T"}, 1},
        {"three tables per page: two blocks a sheet",
         With(Bill(TBuildMode::Normal, 60, 10), [](TPlanSettings& s) { s.TablesPerPage = 3; }),
         {"H 1-10 T 11-20 T", "21-30 T 31-40 T", "41-50 T 51-60 T"}, 3},
        {"one row: heads between blocks, not on the last sheet",
         With(Bill(TBuildMode::Normal, 40, 10),
              [](TPlanSettings& s) {
                  s.TablesPerPage = 3;
                  s.OneRow = 1;
                  s.RepeatHead = true;
              }),
         {"H 1-10 T H 11-20 T", "H 21-30 T 31-40 T"}, 2},
        {"split groups A A B C C C", With(Bill(TBuildMode::Split, 6, 2), [](TPlanSettings& s) { s.GroupCounts = {2, 1, 3}; }),
         {"H 1-2 T", "H 3 T", "H 4-5 T", "6 T"}, 4},
        {"split groups, fix-row", With(Bill(TBuildMode::Split, 6, 2),
                                       [](TPlanSettings& s) {
                                           s.GroupCounts = {2, 1, 3};
                                           s.FixRow = true;
                                       }),
         {"H 1-2 T", "H 3 B1 T", "H 4-5 T", "6 B1 T"}, 4},
        {"split: the first page of a group takes the tables per page",
         With(Bill(TBuildMode::Split, 7, 2),
              [](TPlanSettings& s) {
                  s.GroupCounts = {7};
                  s.TablesPerPage = 2;
              }),
         {"H 1-2 T 3-4 T", "5-6 T", "7 T"}, 3},
        {"split: an empty group leaves its head on a page",
         With(Bill(TBuildMode::Split, 0, 1), [](TPlanSettings& s) { s.GroupCounts = {0}; }), {"H T"}, 1},
        {"vouchers", With(Bill(TBuildMode::Voucher, 5, 5),
                          [](TPlanSettings& s) {
                              s.GroupCounts = {3, 2};
                              s.VoucherStarts = {1, 4};
                          }),
         {"H 1-3 T", "H 4-5 T"}, 2},
        {"a voucher over two pages", With(Bill(TBuildMode::Voucher, 5, 2),
                                          [](TPlanSettings& s) {
                                              s.GroupCounts = {3, 2};
                                              s.VoucherStarts = {1, 4};
                                          }),
         {"H 1-2 T", "3 T", "H 4-5 T"}, 3},
        {"one page holds every master record",
         With(Bill(TBuildMode::OnePage, 100, 10), [](TPlanSettings& s) { s.MasterRecords = 2; }),
         {"H 1-100 H 1-100 T"}, 1},
        {"one page without detail rows, fix-row",
         With(Bill(TBuildMode::OnePage, 0, 1), [](TPlanSettings& s) { s.FixRow = true; }), {"H T"}, 1},
    };
    // Pages counts only sheets that were closed, so it must equal the number of expected texts.
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TPagePlan plan = PlanPages(c.settings);
        EXPECT_EQ(Pages(plan), c.pages);
        EXPECT_EQ(plan.Pages, static_cast<int32_t>(c.pages.size()));
        EXPECT_EQ(plan.EndPage, c.endPage);
    }
}

// The rows each block's totals cover: the page total sums the ranges, the running total
// RunStart..LastRow.
TEST(PagePlan, BlocksForTheTotals) {
    using Ranges = std::vector<std::pair<int32_t, int32_t>>;
    // Each block lists the row ranges its page total sums, and the RunStart..LastRow span its
    // running total covers.
    struct BlockCase {
        const char* what;
        TPlanSettings settings;
        std::vector<Ranges> ranges;
        std::vector<std::pair<int32_t, int32_t>> running;  // RunStart, LastRow
    };
    // Over two records, the middle block sums 11-15 and 1-10 but its running total covers only
    // rows 1-10 of the second record. A split group restarts at its first row, so C runs 4-6. An
    // empty group gives RunStart 1 past LastRow 0, an empty span.
    const std::vector<BlockCase> cases = {
        {"normal", Bill(TBuildMode::Normal, 25, 10), {{{1, 10}}, {{11, 20}}, {{21, 25}}}, {{1, 10}, {1, 20}, {1, 25}}},
        {"a block over two master records",
         With(Bill(TBuildMode::Normal, 15, 10), [](TPlanSettings& s) { s.MasterRecords = 2; }),
         {{{1, 10}}, {{11, 15}, {1, 10}}, {{11, 15}}}, {{1, 10}, {1, 10}, {1, 15}}},
        {"split groups start their running totals anew",
         With(Bill(TBuildMode::Split, 6, 2), [](TPlanSettings& s) { s.GroupCounts = {2, 1, 3}; }),
         {{{1, 2}}, {{3, 3}}, {{4, 5}}, {{6, 6}}}, {{1, 2}, {3, 3}, {4, 5}, {4, 6}}},
        {"vouchers from their first row",
         With(Bill(TBuildMode::Voucher, 7, 2),
              [](TPlanSettings& s) {
                  s.GroupCounts = {3, 4};
                  s.VoucherStarts = {1, 4};
              }),
         {{{1, 2}}, {{3, 3}}, {{4, 5}}, {{6, 7}}}, {{1, 2}, {1, 3}, {4, 5}, {4, 7}}},
        {"an empty group's block", With(Bill(TBuildMode::Split, 0, 1), [](TPlanSettings& s) { s.GroupCounts = {0}; }),
         {{}}, {{1, 0}}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TPagePlan plan = PlanPages(c.settings);
        ASSERT_EQ(plan.Blocks.size(), c.ranges.size());
        for (size_t b = 0; b < plan.Blocks.size(); ++b) {
            EXPECT_EQ(plan.Blocks[b].Ranges, c.ranges[b]) << b;
            EXPECT_EQ(std::make_pair(plan.Blocks[b].RunStart, plan.Blocks[b].LastRow), c.running[b]) << b;
        }
    }
}

// The counters the cells read: page number, block counter and group while each step's lines
// are filled; heads of a continued page already carry the next page's number.
TEST(PagePlan, CountersOfTheSteps) {
    // Five rows in groups of 3 and 2, with two rows to a block. Group 0 fills pages 1 and 2
    // (blocks 0 and 1), and group 1 fills page 3 (block 2). Page 2's head shows table 1 while its
    // tail shows table 2.
    TPlanSettings s = Bill(TBuildMode::Split, 5, 2);
    s.GroupCounts = {3, 2};
    s.RepeatHead = true;
    const TPagePlan plan = PlanPages(s);
    std::vector<std::string> seen;
    for (const TPlanStep& step : plan.Steps) {
        if (step.What != TPlanStep::Head && step.What != TPlanStep::Close) continue;
        seen.push_back(std::string(step.What == TPlanStep::Head ? "H" : "T") + " p" + std::to_string(step.Page) + " b" +
                       std::to_string(step.Table) + " g" + std::to_string(step.Group) + " k" +
                       std::to_string(step.Block));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"H p1 b1 g0 k0", "T p1 b1 g0 k0", "H p2 b1 g0 k1", "T p2 b2 g0 k1",
                                              "H p3 b1 g1 k2", "T p3 b1 g1 k2"}));
    EXPECT_EQ(plan.EndPage, 3);
    EXPECT_EQ(plan.NoGroupCount, 0);
}

// Rows of split and voucher pages are checked against the page height while the block is not
// full; normal rows are not.
TEST(PagePlan, HeightChecksAndCursorSteps) {
    // Voucher rows 1-3 and 4-5 at a data line of 2. Each master record seeks its first row, and
    // DetailNext follows every row. Only the first row of each two-row block is checked: rows 1, 3
    // and 4.
    TPlanSettings s = Bill(TBuildMode::Voucher, 5, 2);
    s.GroupCounts = {3, 2};
    s.VoucherStarts = {1, 4};
    const TPagePlan plan = PlanPages(s);
    std::string trail;
    for (const TPlanStep& step : plan.Steps) {
        switch (step.What) {
            case TPlanStep::MasterFirst: trail += "M1 "; break;
            case TPlanStep::MasterNext: trail += "M+ "; break;
            case TPlanStep::DetailSeek: trail += "@" + std::to_string(step.Value) + " "; break;
            case TPlanStep::DetailNext: trail += "+ "; break;
            case TPlanStep::Row: trail += std::to_string(step.Value) + (step.Check ? "c " : " "); break;
            default: break;
        }
    }
    // The closing M+ moves past the last voucher after its rows.
    EXPECT_EQ(trail, "M1 @1 1c + 2 + 3c + M+ @4 4c + 5 + M+ ");

    // OnePage first sets the data line to all 3 rows, and none of its rows is checked against the
    // height.
    TPlanSettings one = Bill(TBuildMode::OnePage, 3, 1);
    std::string oneTrail;
    for (const TPlanStep& step : PlanPages(one).Steps) {
        if (step.What == TPlanStep::SetDataLine) oneTrail += "D" + std::to_string(step.Value) + " ";
        if (step.What == TPlanStep::Row) oneTrail += std::to_string(step.Value) + (step.Check ? "c " : " ");
    }
    EXPECT_EQ(oneTrail, "D3 1 2 3 ");
}

}  // namespace
