// Page planning: which template lines go onto which page, in which order, with the counters
// that the filled cells read. Pure: it knows counts only, no data, fonts or printer. The report
// run builds the pages by walking the plan's steps.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

enum class TBuildMode { Normal, Split, Voucher, OnePage };

struct TPlanSettings {
    TBuildMode Mode = TBuildMode::Normal;
    int32_t DetailRows = 0;
    int32_t MasterRecords = 0;
    // Split bill: the rows of each group. Voucher: the rows of each voucher.
    std::vector<int32_t> GroupCounts;
    // Voucher: the first row (STARTREC) of each voucher.
    std::vector<int32_t> VoucherStarts;
    // Rows per page as the build starts (already lowered to the rows and at least 1).
    int32_t DataLine = 1;
    bool FixRow = false;
    bool RepeatHead = false;
    int32_t TablesPerPage = 0;
    int32_t OneRow = 0;
    int32_t HeadCount = 0, DataCount = 0, TailCount = 0;
};

// The detail rows placed between two page breaks, as ranges of row positions, with the row a
// running total starts from.
struct TPlanBlock {
    std::vector<std::pair<int32_t, int32_t>> Ranges;
    int32_t RunStart = 1;
    int32_t LastRow = 0;
};

struct TPlanStep {
    enum Kind : uint8_t {
        MasterFirst,   // master cursor to the first record
        MasterNext,    // master cursor to the next record
        DetailFirst,   // detail cursor to the first row
        DetailNext,    // detail cursor to the next row (none after the last)
        DetailSeek,    // detail cursor to row Value, or past the end when there is no such row
        SetDataLine,   // the run's rows per page become Value
        Head,          // the head lines, filled
        Row,           // the data lines of row Value, filled
        Blank,         // Value blank lines, copies of the last page line
        Close,         // the tail lines, filled; then page file Value is written (0: the page stays open)
    };
    Kind What = Head;
    int32_t Page = 1;   // CurrentPage while the step's lines are filled
    int32_t Table = 1;  // BlockCounter
    int32_t Group = -1; // index into the groups; -1: none
    int32_t Block = 0;  // index into TPagePlan::Blocks
    int32_t Value = 0;
    // Row: each data line's bottom is checked against the page height.
    bool Check = false;
};

struct TPagePlan {
    std::vector<TPlanStep> Steps;
    std::vector<TPlanBlock> Blocks;
    int32_t Pages = 0;  // page files written
    // The counters after the build.
    int32_t EndPage = 1, EndTable = 1;
    // The current group's row count outside any group.
    int32_t NoGroupCount = 0;
};

TPagePlan PlanPages(const TPlanSettings& Settings);
