// The page-file folder of a run.
#include "engine/run/PageFiles.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/numfmt.h"

AnsiString TPageFiles::FileName(int32_t PageNo) const {
    return folder_.empty() ? AnsiString() : folder_ + "/" + std::to_string(PageNo) + ".tmp";
}

bool TPageFiles::Exists(int32_t PageNo) const {
    return !folder_.empty() && plat::FileExists(plat::NativeName(FileName(PageNo)));
}

int TPageFiles::CreateFolder() const {
    if (folder_.empty()) return ENOENT;
    const std::string native = plat::NativeName(folder_);
    return plat::DirectoryExists(native) ? 0 : plat::CreateDir(native);
}

void TPageFiles::MarkWritten(int32_t PageNo) {
    if (PageNo < 0) return;
    if (written_.size() <= static_cast<size_t>(PageNo)) written_.resize(static_cast<size_t>(PageNo) + 1);
    written_[static_cast<size_t>(PageNo)] = true;
}

bool TPageFiles::Written(int32_t PageNo) const {
    return PageNo >= 0 && static_cast<size_t>(PageNo) < written_.size() && written_[static_cast<size_t>(PageNo)];
}

bool TPageFiles::AnyPage(int32_t From, int32_t To) const {
    for (int32_t page = std::max(From, 1); page <= To; ++page)
        if (HasPage(page)) return true;
    return false;
}

void TPageFiles::Clear() {
    written_.clear();
    if (!folder_.empty()) ClearFolderFiles(folder_);
}

AnsiString NoPageInRangeText(int32_t From, int32_t To) {
    return plat::Format(G("从第%d页到第%d页没有可以打印的页，没有打印任何内容！"), {int64_t{From}, int64_t{To}});
}

namespace {

const char kRunPrefix[] = "run-";
const char kLockSuffix[] = ".lock";

AnsiString TempRoot() { return GetDataPath() + "/temp"; }

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The machine of a run folder's name: "run-<machine>-<process>-<n>" (a machine's name may hold
// '-'), or "run-<process>-<n>" as programs before machines were named wrote it (no machine: empty).
// False for a name of neither form.
bool RunMachine(const std::string& name, std::string& machine) {
    if (!name.starts_with(kRunPrefix)) return false;
    const std::string rest = name.substr(sizeof kRunPrefix - 1);
    const size_t lastDash = rest.rfind('-');
    if (lastDash == std::string::npos || lastDash == 0 || !AllDigits(rest.substr(lastDash + 1))) return false;
    const size_t pidDash = rest.rfind('-', lastDash - 1);
    const std::string pid = rest.substr(pidDash == std::string::npos ? 0 : pidDash + 1,
                                        lastDash - (pidDash == std::string::npos ? 0 : pidDash + 1));
    if (!AllDigits(pid)) return false;
    machine = pidDash == std::string::npos ? std::string() : rest.substr(0, pidDash);
    return pidDash == std::string::npos || !machine.empty();
}

// How long a run of that folder name must lie untouched before it may count as gone, on the
// machine `host`; -1 for a name that is no run's.
int MinimumAge(const std::string& name, const std::string& host) {
    std::string machine;
    if (!RunMachine(name, machine)) return -1;
    return machine == host ? TRunFolder::kOwnMachineRunSeconds : TRunFolder::kOtherMachineRunSeconds;
}

// True when the folder at path was not changed (no page added or removed) for seconds.
bool FolderUntouchedFor(const std::string& path, int seconds) {
    const long long changed = plat::FileModifiedTime(path);
    return changed < 0 || std::time(nullptr) - changed >= seconds;
}

}  // namespace

void TRunFolder::RemoveAbandoned() {
    const std::string root = plat::NativeName(TempRoot());
    const std::string host = plat::HostName();
    for (const std::string& file : plat::ListFiles(root)) {
        if (!file.ends_with(kLockSuffix)) continue;
        const std::string name = file.substr(0, file.size() - (sizeof kLockSuffix - 1));
        const int age = MinimumAge(name, host);
        const std::string folder = plat::JoinPath(root, name);
        if (age < 0 || !FolderUntouchedFor(folder, age)) continue;
        plat::FileLock::RemoveAbandoned(plat::JoinPath(root, file), age, [&] { plat::RemoveFolder(folder); });
    }
    // Folders left without their lock file (a removal that stopped between the two): their lock
    // name is taken for the removal, so that no run can take it meanwhile.
    for (const std::string& name : plat::ListFolders(root)) {
        const int age = MinimumAge(name, host);
        const std::string folder = plat::JoinPath(root, name), lockFile = folder + kLockSuffix;
        if (age < 0 || plat::FileExists(lockFile) || !FolderUntouchedFor(folder, age)) continue;
        plat::FileLock lock;
        if (!lock.AcquireNew(lockFile)) continue;
        plat::RemoveFolder(folder);
        plat::DeleteFile(lockFile);
    }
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
    static int32_t counter = 0;
    const AnsiString stem = kRunPrefix + plat::HostName() + "-" + std::to_string(plat::ProcessId()) + "-";
    AnsiString folder;
    int error = 0;
    // A name already taken (a run of a process that had this id, or a cleaner removing a folder
    // left without its lock) or lost to a cleaner's probe: the next one.
    for (int attempt = 0; attempt < 100 && !lock_.Held(); ++attempt) {
        folder = root + "/" + stem + std::to_string(++counter);
        if (lock_.AcquireNew(plat::NativeName(folder + kLockSuffix))) break;
        error = lock_.Error();
        if (error != EEXIST && error != EAGAIN && error != ETIMEDOUT) break;
    }
    if (!lock_.Held()) {
        failed_ = folder;
        return error;
    }
    // A folder of that name lost its lock file: what is left in it belongs to no run.
    plat::RemoveFolder(plat::NativeName(folder));
    if (const int made = plat::CreateDir(plat::NativeName(folder)); made != 0) {
        plat::DeleteFile(plat::NativeName(folder + kLockSuffix));
        lock_.Release();
        failed_ = folder;
        return made;
    }
    folder_ = folder;
    return 0;
}

void TRunFolder::Close() {
    if (!lock_.Held()) return;
    plat::RemoveFolder(plat::NativeName(folder_));
    plat::DeleteFile(plat::NativeName(folder_ + kLockSuffix));
    lock_.Release();
    folder_.clear();
}
