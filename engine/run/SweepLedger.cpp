// The sweeps' ledger: a text file of lines "<name> <stamp> <first seen> <last seen> <longest
// wait>", written whole under a part name and renamed in place.
#include "engine/run/SweepLedger.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/base/files.h"

namespace {

// Ledgers of the first form (without the times of the last sighting and the longest wait) are
// read as empty: their leftovers start again.
const char kHeader[] = "velora sweep ledger 2";
const char kPartPrefix[] = ".sweep-ledger.velora-";
const char kPartSuffix[] = ".new";
constexpr size_t kLargestLedger = 64 << 20;

// The ledgers this program has said it cannot keep: each is named once.
std::mutex g_toldGuard;
std::set<std::string> g_told;

}  // namespace

void TSweepLedger::Begin() {
    if (begun_) return;
    begun_ = true;
    // The file system's time: that of a file made there now. It is made where the ledger's next
    // version is written, so it costs no further file.
    nextError_ = next_.Create(folder_, kPartPrefix, kPartSuffix, 0644);
    if (nextError_ == 0) nowMs_ = plat::FileTimeMs(next_.Descriptor());
    std::string text;
    // Only ever a plain file: a FIFO, a device, a folder or a link by that name is read as no
    // ledger, and replaced by the next one.
    plat::ReadWholeFile(plat::JoinPath(folder_, FileName()), kLargestLedger, text);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) return;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        Entry entry{};
        if (fields >> name >> std::hex >> entry.stamp >> std::dec >> entry.firstSeenMs >> entry.lastSeenMs >>
            entry.longestWaitMs)
            before_[name] = entry;
    }
}

bool TSweepLedger::IsOld(const std::string& name, uint64_t stamp, long long boundMs) {
    Begin();
    if (nowMs_ < 0) return false;
    const auto known = before_.find(name);
    if (known == before_.end() || known->second.stamp != stamp || !known->second.HoldsUpAt(nowMs_)) {
        seen_[name] = Entry{stamp, nowMs_, nowMs_, 0};
        return false;
    }
    Entry entry = known->second;
    entry.longestWaitMs = std::max(entry.longestWaitMs, nowMs_ - entry.lastSeenMs);
    entry.lastSeenMs = nowMs_;
    seen_[name] = entry;
    const long long seenFor = nowMs_ - entry.firstSeenMs;
    return seenFor >= boundMs && seenFor - entry.longestWaitMs > 2 * renewMs_;
}

bool TSweepLedger::Entry::HoldsUpAt(long long nowMs) const {
    // Sightings in order and none in the future; the longest wait no longer than the time
    // between them. Each bound is checked before a difference relies on it, so that none here or
    // in IsOld can overflow.
    return 0 <= firstSeenMs && firstSeenMs <= lastSeenMs && lastSeenMs <= nowMs && 0 <= longestWaitMs &&
           longestWaitMs <= lastSeenMs - firstSeenMs;
}

void TSweepLedger::CannotKeep(int error) const {
    {
        std::lock_guard<std::mutex> hold(g_toldGuard);
        if (!g_told.insert(folder_).second) return;
    }
    std::fprintf(stderr,
                 "velora: the sweeps cannot keep their ledger %s (%s): the page folders of programs that ended are "
                 "not removed\n",
                 plat::JoinPath(folder_, FileName()).c_str(), std::strerror(error));
    std::fflush(stderr);
}

void TSweepLedger::Save() {
    const std::string path = plat::JoinPath(folder_, FileName());
    if (seen_.empty()) {
        // Nothing is left to look at: what a ledger there records has gone.
        plat::DeleteFile(path);
        return;
    }
    if (nextError_ != 0) {
        CannotKeep(nextError_);
        return;
    }
    std::string text = std::string(kHeader) + "\n";
    char line[128];
    for (const auto& [name, entry] : seen_) {
        std::snprintf(line, sizeof line, " %016" PRIx64 " %lld %lld %lld\n", entry.stamp, entry.firstSeenMs,
                      entry.lastSeenMs, entry.longestWaitMs);
        text += name + line;
    }
    int error = plat::WriteAll(next_.Descriptor(), text.data(), text.size());
    if (error == 0) error = next_.Replace(path);
    if (error != 0) CannotKeep(error);
}
