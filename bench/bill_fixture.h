// The sample bill over detail data of any size, with the measuring helpers of the benchmarks.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/preview/Preview.h"
#include "engine/run/ReportRun.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "sample/SampleBill.h"

namespace billbench {

inline void PrepareFolders() {
    char tmpl[] = "/tmp/velora-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir) setenv("VELORA_MODULE_DIR", dir, 1);
    plat::CreateDir(plat::NativeName(GetDataPath()));
}

// Peak resident memory since the last reset, in kB.
inline long PeakMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

inline void ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Current resident memory in kB.
inline long ResidentMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

// One run of a bill: Prepare() loads the template and the data, Build() builds every page file
// anew. By default the sample bill over `rows` detail rows.
class BillRun {
public:
    explicit BillRun(int rows) : master_(sample::MasterPacket()), detail_(sample::DetailPacket(rows)) {
        sample::WriteBillTemplate(template_);
    }
    BillRun(void (*writeTemplate)(TStream&), std::vector<uint8_t> master, std::vector<uint8_t> detail)
        : master_(std::move(master)), detail_(std::move(detail)) {
        writeTemplate(template_);
    }
    void Prepare() {
        run_ = std::make_unique<TReportRun>();
        run_->Windows = &PreviewWindows();
        run_->LoadReportStream(template_);
        run_->PrepareData(&master_, &detail_, nullptr);
    }
    int Build() { return run_->BuildPages(); }
    TReportRun& Run() { return *run_; }

private:
    std::vector<uint8_t> master_, detail_;
    TMemoryStream template_;
    std::unique_ptr<TReportRun> run_;
};

}  // namespace billbench
