// Module and data folders, folder creation, file tests.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/text.h"

namespace plat {

// The folder of the module that holds this code (the loaded library, or the program),
// without a trailing separator. The environment variable VELORA_MODULE_DIR, when set,
// names it instead (for installs whose program folder is read-only, and for tests).
std::string ModuleFolder();
// The full path of the loaded library (or program) that holds address, whatever
// VELORA_MODULE_DIR says (a library's own folder, e.g. for its outside libraries); empty
// when no module holds it.
std::string ModuleFileOf(const void* address);
// The folder of ModuleFileOf(address), without a trailing separator.
std::string ModuleFolderOf(const void* address);
// Joins folder and name with the native separator.
std::string JoinPath(const std::string& folder, const std::string& name);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one folder level; returns 0 or the OS error number.
int CreateDir(const std::string& path);
bool DeleteFile(const std::string& path);
// Reads the whole plain file at path into text, never through a link; false (text empty) when it
// cannot be read or holds more than limit bytes.
bool ReadWholeFile(const std::string& path, size_t limit, std::string& text);
// Names of the entries of a folder that are not folders (no "." or ".."): files, and links as
// themselves, whatever they point to.
std::vector<std::string> ListFiles(const std::string& folder);
// The path of the file called name in folder, found without regard to ASCII letter case (a
// folder copied from Windows may spell "table_b.xml" as "Table_B.XML"): the exact spelling
// when it exists, else the first match in byte order, else folder/name as given.
std::string FindFileIgnoringCase(const std::string& folder, const std::string& name);
// A file's last-write time as seconds since the epoch; -1 when it does not exist.
long long FileModifiedTime(const std::string& path);

// Names of the real sub-folders of a folder (no "." or "..", no link to a folder).
std::vector<std::string> ListFolders(const std::string& folder);
// Deletes a folder with everything in it; false when something stays. It never goes through a
// link: a link in it goes itself, and a path that is a link removes that link only.
bool RemoveFolder(const std::string& path);
// Deletes every entry of the real folder at path that is not a folder (files, links as
// themselves); nothing when path is a link. False when something of that kind stays.
bool RemoveFolderFiles(const std::string& path);
// A number that changes whenever the real folder at path changes (an entry made or removed) or
// is replaced; 0 when there is no real folder there (nothing, a file, a link).
uint64_t FolderStamp(const std::string& path);
// The modification time of the open file fd in milliseconds since the epoch, as the file system
// that holds it keeps it (on a network share: the server's clock); -1 when it cannot be read.
long long FileTimeMs(int fd);
// The id of this process.
long ProcessId();

// Writes count bytes to fd, going on after a short write; returns 0, or the errno of the write
// that failed (ENOSPC for a full disk).
int WriteAll(int fd, const void* data, size_t count);
// The user's home folder: $HOME, else the user database's entry for this user; empty when there
// is none.
std::string HomeFolder();

// True when the open file fd still has a name, and path is it (not a file deleted or replaced
// meanwhile).
bool NamesFile(int fd, const std::string& path);

// An exclusive advisory lock on a file, held until Release or the object goes; the system drops
// it when the process ends, however it ends. Locks are taken and probed by the file's name: on
// path-based FUSE file systems (sshfs, bindfs) a lock holds only for the name it was taken by.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Takes the lock of the file at path (created when missing) without waiting; false when
    // another holds it or the file cannot be opened, and Error() then gives the system's error
    // number (EWOULDBLOCK when another holds it; ETIMEDOUT when the file was deleted under it
    // again and again).
    bool TryAcquire(const std::string& path);
    // Creates the file at path exclusively and takes its lock, waiting a cleaner's probe out
    // briefly; the file then holds the holder's first mark (see Renew). False as TryAcquire, with
    // EEXIST when path is taken, EAGAIN when a cleaner removed the new file before it could be
    // locked, and ETIMEDOUT when its lock stayed held past the wait (the caller then takes
    // another name).
    bool AcquireNew(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }
    int Error() const { return error_; }
    // True while the lock is held and path still names the locked file (nobody removed or
    // replaced it, and no renewal found another's bytes under its name).
    bool Names(const std::string& path) const { return Held() && !lost_ && NamesFile(fd_, path); }
    // Marks the held file as still in use for those who cannot probe its lock (another machine):
    // a mark of fixed width, a count and a number drawn for this holder alone, written in place,
    // so that its content and modification time change and reach the file system at once. When
    // that fails (a share that reconnected keeps no handle of before), the file is opened again
    // by its name, never through a link, and taken back only when it still holds this holder's
    // number: then it is locked and marked through the new handle. A failed renewal tries all
    // of that again at the next. 0, or the error number (ESTALE when the file there is no longer
    // this holder's: from then on Names is false for good). Safe beside Names in another thread.
    int Renew();
    // Deletes the file at path when nobody holds its lock (its owner is gone) and it was not
    // changed for minimumAgeMs, measured on the clock of the file system that holds it: nowMs is
    // that clock's time (FileTimeMs of a file just made beside path), never this machine's.
    // beforeDelete runs first, under the lock (it removes what the file guards). True when the
    // file was deleted. A file is only ever deleted under its own lock, and an owner holds a lock
    // only on the file the path still names, so a live owner never loses its file.
    static bool RemoveAbandoned(const std::string& path, long long minimumAgeMs = 0, long long nowMs = 0,
                                const std::function<void()>& beforeDelete = {});

private:
    void Took(int fd, const std::string& path);
    int WriteMark();
    int TakeBack();

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    uint64_t holder_ = 0;  // this holder's number, in every mark
    uint64_t renewals_ = 0;
    bool stale_ = false;  // the last renewal failed: the next opens the file again
    std::atomic<bool> lost_{false};  // a renewal found that the file there is not this holder's
    std::mutex renewing_;
};

// A sweep's look at a lock file that may be another's: the file is opened once, never through a
// link, and its lock is only ever probed without waiting.
class LockFileLook {
public:
    explicit LockFileLook(const std::string& path);
    ~LockFileLook();
    LockFileLook(const LockFileLook&) = delete;
    LockFileLook& operator=(const LockFileLook&) = delete;

    // False when path is no plain file (gone, a link, a folder) or cannot be opened.
    bool Found() const { return fd_ >= 0; }
    // Takes the file's lock when nobody holds it (where locks can be seen from here); true when
    // taken, and Stamp is read again under it.
    bool LockIfFree();
    // A number that changes with each FileLock::Renew of the file's owner, and when the file is
    // replaced; 0 when not found.
    uint64_t Stamp() const { return stamp_; }
    // Under the lock: when path still names the file, runs beforeDelete (which removes what the
    // file guards) and deletes the file; true when deleted.
    bool Delete(const std::function<void()>& beforeDelete = {});

private:
    void ReadStamp();
    std::string path_;
    int fd_ = -1;
    bool locked_ = false;
    uint64_t stamp_ = 0;
};

// This machine's name, as a file name may carry it: letters, digits, '.', '-' and '_' ("host"
// when the machine has none).
std::string HostName();

// File names: GBK text inside the system, UTF-8 on the file system.
inline std::string NativeName(const AnsiString& gbkPath) { return FromGbk(gbkPath); }

}  // namespace plat
