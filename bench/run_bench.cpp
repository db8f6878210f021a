// Builds a realistic bill over growing numbers of detail rows: pages per second, peak memory
// and how both grow with the rows. Figures only; nothing here fails on a time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "bench/bill_fixture.h"

namespace {

std::map<int64_t, std::pair<double, long>> g_results;  // rows -> (seconds, peak kB)

void BM_BuildPages(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    billbench::BillRun bill(rows);
    for (auto _ : state) {
        state.PauseTiming();
        bill.Prepare();  // the data set itself grows with the rows
        const long before = billbench::ResidentMemoryKb();
        billbench::ResetPeakMemory();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        const int pages = bill.Build();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long building = billbench::PeakMemoryKb() - before;
        state.counters["pages"] = pages;
        state.counters["pages_per_s"] = pages / seconds;
        state.counters["data_MB"] = before / 1024.0;
        state.counters["build_MB"] = building / 1024.0;
        g_results[rows] = {seconds, building};
    }
}
BENCHMARK(BM_BuildPages)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    billbench::PrepareFolders();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_results.count(10000) && g_results.count(100000)) {
        const auto& a = g_results[10000];
        const auto& b = g_results[100000];
        std::printf("growth 10,000 -> 100,000 rows: build time x%.2f (linear is x10); memory the build adds "
                    "over its data: %.1f MB -> %.1f MB\n",
                    b.first / a.first, a.second / 1024.0, b.second / 1024.0);
    }
    benchmark::Shutdown();
    return 0;
}
