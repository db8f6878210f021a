// The run's part of the whole road in one process: the speed yardstick's bill built and printed
// on the built-in PDF printer, with the memory it adds. Figures only; nothing here fails on a
// time. The comparison with raw Qt and ReportLab drawing the same bill, whole processes side by
// side, is bench/bill_bench.sh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <map>

#include "bench/YardstickBill.h"
#include "bench/bill_fixture.h"
#include "platform/base/registry.h"

namespace {

struct Figures {
    double build = 0, print = 0;
    long memoryKb = 0;
};
std::map<int64_t, Figures> g_figures;

void BM_BuildAndPrint(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    billbench::BillRun bill(yardstick::WriteTemplate, yardstick::MasterPacket(), yardstick::DetailPacket(rows));
    for (auto _ : state) {
        bill.Prepare();
        bill.Run().QuickPrint = true;  // one job, no page-range dialog
        const long before = billbench::ResidentMemoryKb();
        billbench::ResetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        const int pages = bill.Build();
        const auto built = std::chrono::steady_clock::now();
        bill.Run().PrintPages();
        const auto printed = std::chrono::steady_clock::now();
        Figures f;
        f.build = std::chrono::duration<double>(built - start).count();
        f.print = std::chrono::duration<double>(printed - built).count();
        f.memoryKb = billbench::PeakMemoryKb() - before;
        state.counters["pages"] = pages;
        state.counters["pages_per_s"] = pages / (f.build + f.print);
        state.counters["build_s"] = f.build;
        state.counters["print_s"] = f.print;
        state.counters["road_MB"] = f.memoryKb / 1024.0;
        g_figures[rows] = f;
    }
}
BENCHMARK(BM_BuildAndPrint)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    billbench::PrepareFolders();
    const std::string pdfFolder = plat::ModuleFolder() + "/pdf";
    plat::CreateDir(pdfFolder);
    setenv("VELORA_REGISTRY", (plat::ModuleFolder() + "/settings.ini").c_str(), 1);
    plat::Registry::WriteString("Software\\Velora\\Printing", "DefaultPrinter", "Velora PDF");
    plat::Registry::WriteString("Software\\Velora\\Printing", "PdfOutputFolder", pdfFolder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [rows, f] : g_figures)
        std::printf("%6lld rows: build %.2f s, print %.2f s, memory the road adds %.1f MB\n",
                    static_cast<long long>(rows), f.build, f.print, f.memoryKb / 1024.0);
    if (g_figures.count(10000) && g_figures.count(100000))
        std::printf("growth 10,000 -> 100,000 rows: build and print x%.2f (linear is x10)\n",
                    (g_figures[100000].build + g_figures[100000].print) /
                        (g_figures[10000].build + g_figures[10000].print));
    benchmark::Shutdown();
    return 0;
}
