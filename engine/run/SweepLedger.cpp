// The sweeps' ledger: a text file of lines "<name> <stamp> <first seen>", written whole under a
// part name and renamed in place.
#include "engine/run/SweepLedger.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "platform/base/files.h"

namespace {

const char kHeader[] = "velora sweep ledger 1";
const char kPartPrefix[] = ".sweep-ledger.velora-";
const char kPartSuffix[] = ".new";
constexpr size_t kLargestLedger = 64 << 20;

}  // namespace

void TSweepLedger::Begin() {
    if (begun_) return;
    begun_ = true;
    // The file system's time: that of a file made there now. It is made where the ledger's next
    // version is written, so it costs no further file.
    if (next_.Create(folder_, kPartPrefix, kPartSuffix, 0644) == 0) nowMs_ = plat::FileTimeMs(next_.Descriptor());
    std::string text;
    plat::ReadWholeFile(plat::JoinPath(folder_, FileName()), kLargestLedger, text);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) return;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        Entry entry{};
        if (fields >> name >> std::hex >> entry.stamp >> std::dec >> entry.firstSeenMs) before_[name] = entry;
    }
}

long long TSweepLedger::UnchangedFor(const std::string& name, uint64_t stamp) {
    Begin();
    if (nowMs_ < 0) return -1;
    const auto known = before_.find(name);
    // A stamp seen in the future (the file system's clock was set back) starts again from now,
    // so that nothing is kept for ever.
    if (known != before_.end() && known->second.stamp == stamp && known->second.firstSeenMs <= nowMs_) {
        seen_[name] = known->second;
        return nowMs_ - known->second.firstSeenMs;
    }
    seen_[name] = Entry{stamp, nowMs_};
    return -1;
}

void TSweepLedger::Save() {
    const std::string path = plat::JoinPath(folder_, FileName());
    if (seen_.empty()) {
        // Nothing is left to look at: what a ledger there records has gone.
        plat::DeleteFile(path);
        return;
    }
    std::string text = std::string(kHeader) + "\n";
    char line[64];
    for (const auto& [name, entry] : seen_) {
        std::snprintf(line, sizeof line, " %016" PRIx64 " %lld\n", entry.stamp, entry.firstSeenMs);
        text += name + line;
    }
    if (next_.Descriptor() < 0 || plat::WriteAll(next_.Descriptor(), text.data(), text.size()) != 0) return;
    next_.Replace(path);
}
