// Page planning for the four build modes. Each mode walks its master records, groups or
// vouchers and detail rows once, and records what the builder does and when.
#include "engine/run/PagePlan.h"

#include <algorithm>

namespace {

// Walks the settings once and appends steps and blocks to plan_, while page_, table_, group_ and
// the row counters track where the builder stands; Run moves plan_ out, so each instance runs only
// once.
class Planner {
public:
    explicit Planner(const TPlanSettings& settings) : s_(settings), dataLine_(settings.DataLine) {}

    TPagePlan Run() {
        switch (s_.Mode) {
            case TBuildMode::Normal: Normal(); break;
            case TBuildMode::Split: Split(); break;
            case TBuildMode::Voucher: Voucher(); break;
            case TBuildMode::OnePage: OnePage(); break;
        }
        plan_.EndPage = page_;
        plan_.EndTable = table_;
        // Heads repeated between the blocks of one sheet are left out on the last page.
        std::erase_if(plan_.Steps, [this](const TPlanStep& step) {
            // Pages counts the page files written, so with Pages 3 a check-marked head emitted on
            // page 3 is dropped.
            return step.What == TPlanStep::Head && step.Check && step.Page >= plan_.Pages;
        });
        return std::move(plan_);
    }

private:
    void Emit(TPlanStep::Kind what, int32_t value = 0, bool check = false) {
        // Block is the index the open block will take when Close appends it.
        plan_.Steps.push_back({what, page_, table_, group_, static_cast<int32_t>(plan_.Blocks.size()), value, check});
    }
    // lines_ is reset only when a page file is written, so any head, row or blank since then keeps
    // the page open.
    bool PageOpen() const { return lines_ > 0; }

    // Only before the last page: decided once the page count is known.
    void Head(bool onlyBeforeLastPage = false) {
        Emit(TPlanStep::Head, 0, onlyBeforeLastPage);
        lines_ += std::max(0, s_.HeadCount);
    }

    void Row(int32_t row, int32_t perPage = 0) {
        // Consecutive rows extend the last range: rows 3, 4, 5 and then 7 give {3,5} and {7,7}.
        if (!building_.Ranges.empty() && building_.Ranges.back().second == row - 1) building_.Ranges.back().second = row;
        else building_.Ranges.push_back({row, row});
        building_.LastRow = row;
        building_.RunStart = runStart_;
        // rowsOnPage_ is already counted here, so with perPage 5 rows one to four are checked and
        // the fifth, which fills the page, is not.
        Emit(TPlanStep::Row, row, perPage > 0 && rowsOnPage_ < perPage);
        lines_ += std::max(0, s_.DataCount);
    }

    void Blank(int32_t count) {
        if (count <= 0 || !PageOpen()) return;  // nothing to copy
        Emit(TPlanStep::Blank, count);
        lines_ += count;
    }

    void Close(bool continued) {
        const bool onePage = s_.Mode == TBuildMode::OnePage;
        // Callers raise table_ before calling Close; in Normal with TablesPerPage 3, the first
        // Close sees 2 and keeps the page open, and the second sees 3 and writes.
        const bool write = onePage || table_ >= s_.TablesPerPage || !continued;
        Emit(TPlanStep::Close, onePage ? 1 : write ? page_ : 0);
        lines_ += std::max(0, s_.TailCount);
        // The block is closed: later steps belong to the next one.
        building_.RunStart = runStart_;
        // A block without rows ends just before its running start, so the next block inherits a
        // LastRow that is still continuous.
        if (building_.Ranges.empty()) building_.LastRow = runStart_ - 1;
        const int32_t last = building_.LastRow;
        plan_.Blocks.push_back(std::move(building_));
        building_ = TPlanBlock{};
        building_.LastRow = last;
        if (write) {
            ++plan_.Pages;
            lines_ = 0;
        }
        if (onePage) return;
        if (write) {
            ++page_;
            // Split keeps counting blocks across the pages of one group; it resets table_ itself
            // for each group.
            if (s_.Mode != TBuildMode::Split) table_ = 1;
            if (continued && s_.RepeatHead) Head();
        } else if (s_.OneRow == 1 && s_.RepeatHead) {
            Head(true);
        }
    }

    // Pads an open page to `rows` rows (with fix-row) and closes it.
    void Finish(int32_t rows) {
        if (s_.FixRow) Blank(rows - rowsOnPage_);
        Close(false);
    }

    void Normal() {
        plan_.NoGroupCount = s_.DetailRows;
        const int32_t n = s_.DetailRows;
        Emit(TPlanStep::MasterFirst);
        for (int32_t m = 0; m < s_.MasterRecords; ++m) {
            Emit(TPlanStep::DetailFirst);
            rowsOnPage_ = 0;
            Head();
            for (int32_t k = 1; k <= n; ++k) {
                ++rowsOnPage_;
                Row(k);
                // Close(k != n) treats every full page except the one ending on the last row as
                // continued, which can bring a repeated head.
                if (rowsOnPage_ >= dataLine_) {
                    ++table_;
                    rowsOnPage_ = 0;
                    Close(k != n);
                }
                Emit(TPlanStep::DetailNext);
            }
            Emit(TPlanStep::MasterNext);
        }
        if (PageOpen()) Finish(dataLine_);
        // page_ points at the page after the last one written, so this steps back to it.
        --page_;
    }

    void Split() {
        Emit(TPlanStep::MasterFirst);
        for (int32_t m = 0; m < s_.MasterRecords; ++m) {
            Emit(TPlanStep::DetailFirst);
            int32_t offset = 0;
            for (size_t g = 0; g < s_.GroupCounts.size(); ++g) {
                const int32_t count = s_.GroupCounts[g];
                rowsOnPage_ = 0;
                table_ = 1;
                group_ = static_cast<int32_t>(g);
                // Rows are numbered across groups: counts {3, 2} give rows 1 to 3 and then 4 and
                // 5, with the running total restarting at 4.
                runStart_ = offset + 1;
                Head();
                // Without fix-row a short group sizes its own page: 3 rows with DataLine 10 give
                // perPage 3, and an empty group gets 0.
                const int32_t perPage = s_.FixRow ? dataLine_ : std::min(dataLine_, count);
                for (int32_t k = 1; k <= count; ++k) {
                    ++rowsOnPage_;
                    Row(offset + k, perPage);
                    // A group's last row always ends its block with Close(false), which writes the
                    // page; a full page in mid-group closes as continued.
                    if (rowsOnPage_ >= perPage || k == count) {
                        if (k == count) {
                            if (s_.FixRow) Blank(perPage - rowsOnPage_);
                            rowsOnPage_ = 0;
                            Close(false);
                        } else {
                            rowsOnPage_ = 0;
                            Close(true);
                        }
                        ++table_;
                    }
                    Emit(TPlanStep::DetailNext);
                }
                // An empty group still writes a page holding only its head, padded when fix-row is
                // on.
                if (count == 0 && PageOpen()) {
                    Finish(perPage);
                    ++table_;
                }
                offset += count;
            }
            Emit(TPlanStep::MasterNext);
        }
        if (PageOpen()) Finish(dataLine_);
        --page_;
    }

    void Voucher() {
        Emit(TPlanStep::MasterFirst);
        for (size_t v = 0; v < s_.GroupCounts.size(); ++v) {
            const int32_t count = s_.GroupCounts[v];
            // A voucher with no entry in VoucherStarts begins at row 1.
            const int32_t start = v < s_.VoucherStarts.size() ? s_.VoucherStarts[v] : 1;
            rowsOnPage_ = 0;
            table_ = 1;
            group_ = static_cast<int32_t>(v);
            runStart_ = start;
            Emit(TPlanStep::DetailSeek, start);
            Head();
            const int32_t perPage = s_.FixRow ? dataLine_ : std::min(dataLine_, count);
            for (int32_t k = 1; k <= count; ++k) {
                ++rowsOnPage_;
                Row(start + k - 1, perPage);
                if (rowsOnPage_ >= perPage) {
                    ++table_;
                    rowsOnPage_ = 0;
                    Close(k != count);
                }
                Emit(TPlanStep::DetailNext);
            }
            // Only a partly filled last page is still open here; a page filled exactly was already
            // written in the loop.
            if (PageOpen()) {
                if (s_.FixRow) Blank(perPage - rowsOnPage_);
                ++table_;
                Close(false);
            }
            Emit(TPlanStep::MasterNext);
        }
        --page_;
    }

    void OnePage() {
        plan_.NoGroupCount = s_.DetailRows;
        const int32_t n = s_.DetailRows;
        Emit(TPlanStep::MasterFirst);
        for (int32_t m = 0; m < s_.MasterRecords; ++m) {
            Emit(TPlanStep::DetailFirst);
            rowsOnPage_ = 0;
            Head();
            // One page takes every row, so the rows per page become the row count, and the step
            // passes this on to the builder.
            dataLine_ = n;
            Emit(TPlanStep::SetDataLine, dataLine_);
            for (int32_t k = 1; k <= n; ++k) {
                ++rowsOnPage_;
                Row(k);
                Emit(TPlanStep::DetailNext);
            }
            Emit(TPlanStep::MasterNext);
        }
        if (PageOpen()) Finish(dataLine_);
        // In OnePage, Close always writes page 1 and never advances page_.
        page_ = 1;
    }

    const TPlanSettings& s_;
    TPagePlan plan_;
    TPlanBlock building_;
    int32_t dataLine_;
    int32_t page_ = 1, table_ = 1, group_ = -1;
    int32_t rowsOnPage_ = 0, runStart_ = 1;
    int32_t lines_ = 0;  // lines on the open page
};

}  // namespace

// Builds a fresh Planner for each call, because Run moves its plan out.
TPagePlan PlanPages(const TPlanSettings& Settings) { return Planner(Settings).Run(); }
