// The page-file folder of a run.
#include "engine/run/PageFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <cstring>
#include <string>
#include <thread>

#include "engine/run/SweepLedger.h"
#include "engine/support/Utils.h"
#include "platform/base/errors.h"
#include "platform/base/files.h"
#include "platform/base/numfmt.h"
#include "platform/base/stream.h"

namespace {

// A page file's bytes, told apart from any other file's: four lanes of 64-bit words, each mixed
// by a multiplication and a rotation, then folded with the length and the bytes left over. The
// same within one program is all a run needs, as it reads back only what it wrote itself; pages
// are hashed twice per print, so this goes a word at a time.
uint64_t Rotate(uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

uint64_t HashBytes(const uint8_t* data, size_t size) {
    constexpr uint64_t kOdd1 = 0x9E3779B185EBCA87ull, kOdd2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t lane[4] = {kOdd1, kOdd2, ~kOdd1, ~kOdd2};
    size_t at = 0;
    for (; at + 32 <= size; at += 32)
        for (int i = 0; i < 4; ++i) {
            uint64_t word;
            std::memcpy(&word, data + at + 8 * i, 8);
            lane[i] = Rotate(lane[i] + word * kOdd2, 31) * kOdd1;
        }
    uint64_t hash = size * kOdd1;
    for (const uint64_t v : lane) hash = Rotate(hash ^ v, 27) * kOdd1 + kOdd2;
    for (; at < size; ++at) hash = Rotate(hash ^ (data[at] * kOdd1), 11) * kOdd2;
    return hash ^ (hash >> 29);
}

}  // namespace

AnsiString TPageFiles::FileName(int32_t PageNo) const {
    return folder_.empty() ? AnsiString() : folder_ + "/" + std::to_string(PageNo) + ".tmp";
}

bool TPageFiles::Exists(int32_t PageNo) const {
    return !folder_.empty() && plat::FileExists(plat::NativeName(FileName(PageNo)));
}

void TPageFiles::MarkWritten(int32_t PageNo, const TMemoryStream& Bytes) {
    if (PageNo < 0) return;
    if (written_.size() <= static_cast<size_t>(PageNo)) written_.resize(static_cast<size_t>(PageNo) + 1);
    written_[static_cast<size_t>(PageNo)] = {true, Bytes.Bytes().size(), HashBytes(Bytes.Memory(), Bytes.Bytes().size())};
}

bool TPageFiles::Written(int32_t PageNo) const {
    return PageNo >= 0 && static_cast<size_t>(PageNo) < written_.size() && written_[static_cast<size_t>(PageNo)].written;
}

bool TPageFiles::AnyPage(int32_t From, int32_t To) const {
    for (int32_t page = std::max(From, 1); page <= To; ++page)
        if (HasPage(page)) return true;
    return false;
}

void TPageFiles::Read(int32_t PageNo, TMemoryStream& Into) const {
    const AnsiString name = FileName(PageNo);
    Into.LoadFromFile(plat::NativeName(name));
    // Only the bytes this run wrote are its page: never another run's, nor a changed file.
    const bool own = Written(PageNo) && written_[static_cast<size_t>(PageNo)].size == Into.Bytes().size() &&
                     written_[static_cast<size_t>(PageNo)].hash == HashBytes(Into.Memory(), Into.Bytes().size());
    if (!own) {
        Into.Clear();
        throw EReadError(plat::Format(G("页面文件“%s”已不是本次打印生成的页面！"), {name}));
    }
}

bool TPageFiles::Holds(int32_t PageNo) const {
    try {
        TMemoryStream bytes;
        Read(PageNo, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TPageFiles::Clear() {
    written_.clear();
    if (folder_.empty() || (owner_ && !owner_->StillOwned())) return;
    ClearFolderFiles(folder_);
}

AnsiString NoPageInRangeText(int32_t From, int32_t To) {
    return plat::Format(G("从第%d页到第%d页没有可以打印的页，没有打印任何内容！"), {int64_t{From}, int64_t{To}});
}

namespace {

const char kRunPrefix[] = "run-";
const char kLockSuffix[] = ".lock";
constexpr size_t kRandomLength = 12;

std::mutex g_timingsGuard;
TRunTimings g_timings;

AnsiString TempRoot() { return GetDataPath() + "/temp"; }

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool NameCharacters(const std::string& text) {
    return !text.empty() &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string::npos;
}

// "run-<machine>-<process>-<n>" (a machine's name may hold '-'), or "run-<process>-<n>" as programs
// before machines were named wrote it.
bool OlderRunName(const std::string& name) {
    if (!name.starts_with(kRunPrefix) || !NameCharacters(name)) return false;
    const std::string rest = name.substr(sizeof kRunPrefix - 1);
    const size_t lastDash = rest.rfind('-');
    if (lastDash == std::string::npos || lastDash == 0 || !AllDigits(rest.substr(lastDash + 1))) return false;
    const size_t pidDash = rest.rfind('-', lastDash - 1);
    if (pidDash == 0) return false;  // "run--<process>-<n>": an empty machine name
    const size_t pidAt = pidDash == std::string::npos ? 0 : pidDash + 1;
    return AllDigits(rest.substr(pidAt, lastDash - pidAt));
}

// How long a run of that name must lie unchanged before it counts as gone; -1 for a name that is
// no run's. A name of today's form ends in '.' and the random part.
long long AbandonedAfterMs(const std::string& name, const TRunTimings& timings) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot - 1 == kRandomLength &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", dot + 1) == std::string::npos &&
        OlderRunName(name.substr(0, dot)))
        return timings.abandonedMs;
    return OlderRunName(name) ? timings.olderFormAbandonedMs : -1;
}

// Drawn afresh from the system for each name: a generator kept in memory would give a forked
// process its parent's names.
std::string RandomPart() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string part;
    for (size_t i = 0; i < kRandomLength; ++i) {
        // 36 letters: values below 36 * 7 = 252 of a byte pick evenly.
        unsigned value;
        do value = device() & 0xFF;
        while (value >= 252);
        part += kLetters[value % 36];
    }
    return part;
}

}  // namespace

TRunFolder::~TRunFolder() { Close(); }

TRunTimings TRunFolder::Timings() {
    std::lock_guard<std::mutex> hold(g_timingsGuard);
    return g_timings;
}

void TRunFolder::SetTimings(const TRunTimings& timings) {
    std::lock_guard<std::mutex> hold(g_timingsGuard);
    g_timings = timings;
}

void TRunFolder::RemoveAbandoned() {
    const std::string root = plat::NativeName(TempRoot());
    const TRunTimings timings = Timings();
    TSweepLedger ledger(root, timings.renewMs);
    std::set<std::string> lockFiles;
    for (const std::string& file : plat::ListFiles(root)) {
        if (!file.ends_with(kLockSuffix)) continue;
        lockFiles.insert(file);
        const std::string name = file.substr(0, file.size() - (sizeof kLockSuffix - 1));
        const long long bound = AbandonedAfterMs(name, timings);
        if (bound < 0) continue;
        // One look at each: a link, or a lock that someone here holds, is no leftover.
        plat::LockFileLook look(plat::JoinPath(root, file));
        if (!look.Found() || !look.LockIfFree()) continue;
        if (!ledger.IsOld(file, look.Stamp(), bound)) continue;
        if (look.Delete([&] { plat::RemoveFolder(plat::JoinPath(root, name)); })) ledger.Forget(file);
    }
    // Folders left without their lock file (a removal that stopped between the two): their lock
    // name is taken for the removal, so that no run can take it meanwhile.
    for (const std::string& name : plat::ListFolders(root)) {
        const long long bound = AbandonedAfterMs(name, timings);
        if (bound < 0 || lockFiles.count(name + kLockSuffix)) continue;
        const std::string folder = plat::JoinPath(root, name);
        const uint64_t stamp = plat::FolderStamp(folder);
        if (stamp == 0) continue;
        if (!ledger.IsOld(name, stamp, bound)) continue;
        plat::FileLock lock;
        const std::string lockFile = folder + kLockSuffix;
        if (!lock.AcquireNew(lockFile)) continue;
        if (plat::FolderStamp(folder) == stamp && plat::RemoveFolder(folder)) ledger.Forget(name);
        if (lock.Names(lockFile)) plat::DeleteFile(lockFile);
    }
    ledger.Save();
}

int TRunFolder::Open() {
    Close();
    failed_.clear();
    const AnsiString root = TempRoot();
    // Another program may make the folder at the same time.
    if (const int error = plat::CreateDir(plat::NativeName(root));
        error != 0 && !(error == EEXIST && plat::DirectoryExists(plat::NativeName(root)))) {
        failed_ = root;
        return error;
    }
    RemoveAbandoned();
    static std::atomic<int32_t> counter{0};
    const AnsiString stem = kRunPrefix + plat::HostName() + "-" + std::to_string(plat::ProcessId()) + "-";
    AnsiString folder;
    int error = 0;
    // A name taken meanwhile (by a folder or a lock file of that name, however unlikely) or a new
    // lock file lost to a cleaner's probe: another name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        folder = root + "/" + stem + std::to_string(++counter) + "." + RandomPart();
        const std::string lockFile = plat::NativeName(folder + kLockSuffix);
        if (!lock_.AcquireNew(lockFile)) {
            error = lock_.Error();
            if (error != EEXIST && error != EAGAIN && error != ETIMEDOUT) break;
            continue;
        }
        error = plat::CreateDir(plat::NativeName(folder));
        if (error == 0) break;
        plat::DeleteFile(lockFile);
        lock_.Release();
        if (error != EEXIST) break;
    }
    if (!lock_.Held()) {
        failed_ = folder;
        return error;
    }
    folder_ = folder;
    StartRenewing();
    return 0;
}

bool TRunFolder::StillOwned() const {
    return !folder_.empty() && lock_.Names(plat::NativeName(folder_ + kLockSuffix));
}

void TRunFolder::StartRenewing() {
    renewer_ = std::make_unique<Renewer>();
    const int every = std::max(Timings().renewMs, 1);
    // A renewal that failed (a share gone for a moment) tries again sooner.
    const int retry = std::max(every / 5, 1);
    Renewer& r = *renewer_;
    r.thread = std::thread([this, &r, every, retry] {
        std::unique_lock<std::mutex> hold(r.guard);
        int wait = every;
        while (!r.wake.wait_for(hold, std::chrono::milliseconds(wait), [&] { return r.stop; }))
            wait = lock_.Renew() == 0 ? every : retry;
    });
}

void TRunFolder::StopRenewing() {
    if (!renewer_) return;
    {
        std::lock_guard<std::mutex> hold(renewer_->guard);
        renewer_->stop = true;
    }
    renewer_->wake.notify_all();
    renewer_->thread.join();
    renewer_.reset();
}

void TRunFolder::Close() {
    StopRenewing();
    if (!lock_.Held()) return;
    // A run whose lock file a sweep took has nothing left to remove: what is there now is
    // another's. One whose handle went stale with its share takes its file back first.
    if (StillOwned() || (lock_.Renew() == 0 && StillOwned())) {
        plat::RemoveFolder(plat::NativeName(folder_));
        plat::DeleteFile(plat::NativeName(folder_ + kLockSuffix));
    }
    lock_.Release();
    folder_.clear();
}
