// Shared pieces of the grid tests: the printer, a fixture and cell helpers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/printer/CPrinters.h"
#include "engine/grid/ReportControl.h"
#include "common/fake_printers.h"
#include "common/recording_presenter.h"

namespace grid_test {

// One printer "Fake" at 96 dpi without unprintable margins (so a page is as many device pixels
// as screen pixels), its jobs painted into images.
inline void AddGridPrinter(testing_support::FakePrinters& b) {
    b.printers = {"Fake"};
    b.defaultPrinter = "Fake";
    plat::PrinterPapers p;
    p.papers.push_back({9, "A4", 2100, 2970, "iso_a4_210x297mm"});
    p.papers.push_back({11, "A5", 1480, 2100, "iso_a5_148x210mm"});
    p.defaultIndex = 0;
    p.dpi = 96;
    p.custom = plat::CustomSizeRange{true, 100, 10000, 100, 10000};
    b.papers["Fake"] = p;
    b.output = testing_support::JobOutput::Image;
}

// A fresh printer object over the fake printers, the recording presenter, and a grid.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddGridPrinter(backend);
        FreePrinter();
        grid = std::make_unique<TReportControl>();
    }
    void TearDown() override {
        grid.reset();
        FreePrinter();
    }
    // Without printers the page is 768 x 1058.
    void NoPrinters() {
        backend.RemoveAll();
        FreePrinter();
    }
    TReportCell* At(int line, int cell) { return grid->Printlines.at(line)->Cells.at(cell); }
    void Select(std::initializer_list<std::pair<int, int>> cells) {
        grid->ClearSelection();
        for (auto [l, c] : cells) grid->AddSelectedCell(At(l, c));
    }
    std::vector<int32_t> Widths(int line) {
        std::vector<int32_t> w;
        for (TReportCell* c : grid->Printlines.at(line)->Cells) w.push_back(c->CellWidth);
        return w;
    }
    std::vector<int32_t> Lefts(int line) {
        std::vector<int32_t> l;
        for (TReportCell* c : grid->Printlines.at(line)->Cells) l.push_back(c->CellLeft);
        return l;
    }
    // How many message boxes showed this text (UTF-8).
    int Shown(const std::string& text) const {
        int n = 0;
        for (const auto& m : presenter.messages) n += m.text == text;
        return n;
    }
    // Sets every cell width of a line and lays the grid out again.
    void SetWidths(int line, const std::vector<int32_t>& widths) {
        auto& cells = grid->Printlines.at(line)->Cells;
        for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) cells[i]->SetCellWidth(widths[i]);
        grid->UpdateLines();
    }

    testing_support::RecordingPresenter presenter;
    testing_support::FakePrinters backend;
    std::unique_ptr<TReportControl> grid;
};

}  // namespace grid_test
