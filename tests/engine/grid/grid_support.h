// Shared pieces of the grid tests: a printer set of our own, a fixture and cell helpers.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "engine/printer/CPrinters.h"
#include "engine/grid/ReportControl.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/print/printing.h"
#include "common/recording_presenter.h"

namespace grid_test {

// One printer "Fake" at 96 dpi without unprintable margins (so a page is as many device pixels
// as screen pixels), or no printer at all.
class FakePrinterBackend : public plat::PrinterBackend {
public:
    struct Job : plat::PrintJob {
        FakePrinterBackend* owner;
        plat::JobSettings settings;
        QImage image;
        std::unique_ptr<QPainter> painter;
        std::unique_ptr<plat::DeviceContext> dc;
        Job(FakePrinterBackend* o, const plat::JobSettings& s) : owner(o), settings(s) {
            plat::PageGeometry g = plat::ComputePageGeometry(s);
            image = QImage(g.printableWidth, g.printableHeight, QImage::Format_RGB32);
            image.fill(Qt::white);
            painter = std::make_unique<QPainter>(&image);
            dc = plat::CreatePainterDC(*painter, s.dpi, true);
        }
        plat::DeviceContext& Canvas() override {
            if (owner->failCanvas) throw plat::EPrintFailure("canvas lost");
            return *dc;
        }
        void NewPage() override {}
        void Finish(const std::function<bool()>&) override {
            dc.reset();
            painter.reset();
            owner->printed.push_back(image);
            owner->finishedTitles.push_back(settings.title);
        }
        void Abort() override { ++owner->aborted; }
    };

    std::vector<AnsiString> printers{"Fake"};
    plat::PrinterStatus status;
    bool failCanvas = false;
    std::vector<QImage> printed;
    std::vector<AnsiString> finishedTitles;
    std::vector<plat::JobSettings> started;
    int aborted = 0;

    std::vector<AnsiString> Printers() override { return printers; }
    AnsiString DefaultPrinter() override { return printers.empty() ? AnsiString() : printers.front(); }
    void SetDefaultPrinter(const AnsiString&) override {}
    std::optional<plat::PrinterStatus> Status(const AnsiString&) override { return status; }
    plat::PrinterPapers Papers(const AnsiString&) override {
        plat::PrinterPapers p;
        p.papers.push_back({9, "A4", 2100, 2970, "iso_a4_210x297mm"});
        p.papers.push_back({11, "A5", 1480, 2100, "iso_a5_148x210mm"});
        p.defaultIndex = 0;
        p.dpi = 96;
        p.custom = plat::CustomSizeRange{true, 100, 10000, 100, 10000};
        return p;
    }
    std::unique_ptr<plat::PrintJob> StartJob(const AnsiString&, const plat::JobSettings& settings) override {
        started.push_back(settings);
        return std::make_unique<Job>(this, settings);
    }
};

// A fresh printer object over the fake printers, the recording presenter, and a grid.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousBackend_ = plat::SetPrinterBackend(&backend);
        FreePrinter();
        grid = std::make_unique<TReportControl>();
    }
    void TearDown() override {
        grid.reset();
        FreePrinter();
        plat::SetPrinterBackend(previousBackend_);
    }
    // Without printers the page is 768 x 1058.
    void NoPrinters() {
        backend.printers.clear();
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
    FakePrinterBackend backend;
    std::unique_ptr<TReportControl> grid;

private:
    plat::PrinterBackend* previousBackend_ = nullptr;
};

}  // namespace grid_test
