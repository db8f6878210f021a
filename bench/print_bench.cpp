// The whole road, data to PDF, on the built-in PDF printer, against drawing the same cells
// straight onto a QPdfWriter with QPainter. Figures only; nothing here fails on a time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <cstdio>
#include <map>

#include "bench/bill_fixture.h"
#include "engine/printer/CPrinters.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/base/registry.h"

namespace {

struct Figures {
    double engine = 0, plain = 0;
    long engineKb = 0;
};
std::map<int64_t, Figures> g_figures;
std::string g_pdfFolder;

// The page files of a build, drawn with plain QPainter calls: a rectangle and the text per cell.
double DrawPagesPlainly(int pages) {
    const auto start = std::chrono::steady_clock::now();
    QPdfWriter writer(QString::fromStdString(g_pdfFolder + "/plain.pdf"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(600);
    QPainter painter(&writer);
    const double scale = std::min(writer.width() / 768.0, writer.height() / 1058.0);
    painter.scale(scale, scale);
    for (int page = 1; page <= pages; ++page) {
        TMemoryStream s;
        s.LoadFromFile(plat::NativeName(TPageFiles().FileName(page)));
        auto doc = ReadPageFile(s, kPageFileVersion);
        if (page > 1) writer.newPage();
        for (auto& line : doc->Lines)
            for (TReportCell* c : line->Cells) {
                if (c->OwnerCell) continue;
                const QRect r(c->CellRect.Left, c->CellRect.Top, c->CellRect.Width(), c->CellRect.Height());
                painter.setPen(QPen(Qt::black, 1));
                painter.drawRect(r);
                if (c->CellText.empty()) continue;
                painter.setFont(plat::FontFromLogFont(c->CellFont));
                painter.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                                 QString::fromStdString(plat::FromGbk(c->CellText)));
            }
    }
    painter.end();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DataToPdf(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    billbench::BillRun bill(rows);
    for (auto _ : state) {
        bill.Prepare();
        bill.Run().QuickPrint = true;  // one job, no page-range dialog
        const long before = billbench::ResidentMemoryKb();
        billbench::ResetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        const int pages = bill.Build();
        // Keep the page files for the plain drawing: print a copy of the run's folder state.
        state.PauseTiming();
        QDir().mkpath(QString::fromStdString(g_pdfFolder + "/keep"));
        for (int p = 1; p <= pages; ++p)
            QFile::copy(QString::fromStdString(plat::FromGbk(bill.Run().PageFiles().FileName(p))),
                        QString::fromStdString(g_pdfFolder + "/keep/" + std::to_string(p) + ".tmp"));
        state.ResumeTiming();
        bill.Run().PrintPages();
        const double engine = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long engineKb = billbench::PeakMemoryKb() - before;
        state.PauseTiming();
        for (int p = 1; p <= pages; ++p)
            QFile::copy(QString::fromStdString(g_pdfFolder + "/keep/" + std::to_string(p) + ".tmp"),
                        QString::fromStdString(plat::FromGbk(bill.Run().PageFiles().FileName(p))));
        const double plain = DrawPagesPlainly(pages);
        bill.Run().PageFiles().Clear();
        QDir(QString::fromStdString(g_pdfFolder + "/keep")).removeRecursively();
        state.ResumeTiming();
        state.counters["pages"] = pages;
        state.counters["pages_per_s"] = pages / engine;
        state.counters["build_print_MB"] = engineKb / 1024.0;
        state.counters["plain_s"] = plain;
        state.counters["engine_over_plain"] = engine / plain;
        g_figures[rows] = {engine, plain, engineKb};
    }
}
BENCHMARK(BM_DataToPdf)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Freed page buffers stay with the process instead of going back to the kernel each page.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    billbench::PrepareFolders();
    g_pdfFolder = plat::ModuleFolder() + "/pdf";
    plat::CreateDir(g_pdfFolder);
    setenv("VELORA_REGISTRY", (plat::ModuleFolder() + "/settings.ini").c_str(), 1);
    plat::Registry::WriteString("Software\\Velora\\Printing", "DefaultPrinter", "Velora PDF");
    plat::Registry::WriteString("Software\\Velora\\Printing", "PdfOutputFolder", g_pdfFolder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [rows, f] : g_figures)
        std::printf("%6lld rows: data to PDF %.2f s, plain drawing %.2f s, ratio %.2f, memory the road adds %.1f MB\n",
                    static_cast<long long>(rows), f.engine, f.plain, f.engine / f.plain, f.engineKb / 1024.0);
    if (g_figures.count(10000) && g_figures.count(100000))
        std::printf("growth 10,000 -> 100,000 rows: data to PDF x%.2f (linear is x10)\n",
                    g_figures[100000].engine / g_figures[10000].engine);
    benchmark::Shutdown();
    return 0;
}
