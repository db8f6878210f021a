// The page-file folder of a run.
#include "engine/run/PageFiles.h"

#include <string>

#include "engine/support/Utils.h"
#include "platform/base/files.h"

AnsiString TPageFiles::Folder() const { return folder_.empty() ? GetDataPath() + "/temp" : folder_; }

AnsiString TPageFiles::FileName(int32_t PageNo) const { return Folder() + "/" + std::to_string(PageNo) + ".tmp"; }

bool TPageFiles::Exists(int32_t PageNo) const { return plat::FileExists(plat::NativeName(FileName(PageNo))); }

int TPageFiles::CreateFolder() const {
    const std::string native = plat::NativeName(Folder());
    return plat::DirectoryExists(native) ? 0 : plat::CreateDir(native);
}

void TPageFiles::Clear() const { ClearFolderFiles(Folder()); }

namespace {

const char kRunPrefix[] = "run-";

AnsiString TempRoot() { return GetDataPath() + "/temp"; }

}  // namespace

void TRunFolder::RemoveAbandoned() {
    const std::string root = plat::NativeName(TempRoot());
    for (const std::string& name : plat::ListFolders(root)) {
        if (!name.starts_with(kRunPrefix)) continue;
        const std::string lockFile = plat::JoinPath(root, name + ".lock");
        plat::FileLock probe;
        if (!probe.TryAcquire(lockFile)) continue;  // its run is alive
        plat::RemoveFolder(plat::JoinPath(root, name));
        plat::DeleteFile(lockFile);
    }
    // Locks left without their folder: a run ended between taking its lock and making its
    // folder, or between deleting the folder and the lock.
    for (const std::string& name : plat::ListFiles(root))
        if (name.starts_with(kRunPrefix) && name.ends_with(".lock"))
            plat::FileLock::RemoveAbandoned(plat::JoinPath(root, name));
}

int TRunFolder::Open() {
    Close();
    failed_.clear();
    const AnsiString root = TempRoot();
    if (!plat::DirectoryExists(plat::NativeName(root))) {
        if (const int error = plat::CreateDir(plat::NativeName(root)); error != 0) {
            failed_ = root;
            return error;
        }
    }
    RemoveAbandoned();
    static int32_t counter = 0;
    const AnsiString name = kRunPrefix + std::to_string(plat::ProcessId()) + "-" + std::to_string(++counter);
    const AnsiString folder = root + "/" + name;
    // The name is this process's own: only a cleaner's probe can hold its lock, for an instant.
    if (!lock_.AcquireOwn(plat::NativeName(folder + ".lock"))) {
        failed_ = folder;
        return lock_.Error();
    }
    // A folder of that name can only be left from a process that had this id before.
    plat::RemoveFolder(plat::NativeName(folder));
    if (const int error = plat::CreateDir(plat::NativeName(folder)); error != 0) {
        lock_.Release();
        failed_ = folder;
        return error;
    }
    folder_ = folder;
    return 0;
}

void TRunFolder::Close() {
    if (!lock_.Held()) return;
    plat::RemoveFolder(plat::NativeName(folder_));
    plat::DeleteFile(plat::NativeName(folder_ + ".lock"));
    lock_.Release();
    folder_.clear();
}
