#include "platform/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <thread>

namespace plat {

std::string ModuleFolder() {
    if (const char* over = std::getenv("VELORA_MODULE_DIR"); over && *over) {
        std::string dir = over;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    std::string file;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) && info.dli_fname && info.dli_fname[0] == '/') {
        file = info.dli_fname;
    } else {
        char buffer[4096];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n > 0) file.assign(buffer, static_cast<size_t>(n));
    }
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

namespace {

// The file mapped at address, from the kernel's list of this process's mappings (absolute
// even when the library was opened by a relative path).
std::string MappedFileAt(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto a = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        uintptr_t lo = 0, hi = 0;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &lo, &hi, &pathAt) < 2) continue;
        if (a < lo || a >= hi || pathAt <= 0) continue;
        std::string path = line.substr(static_cast<size_t>(pathAt));
        if (!path.empty() && path.front() == '/') {
            const std::string deleted = " (deleted)";
            if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
                path.resize(path.size() - deleted.size());
            return path;
        }
        return {};
    }
    return {};
}

}  // namespace

std::string ModuleFileOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
    return MappedFileAt(address);
}

std::string ModuleFolderOf(const void* address) {
    std::string file = ModuleFileOf(address);
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CreateDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    return errno;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool ReadWholeFile(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    // Never waiting on the opening: a FIFO or a device by that name is no plain file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bool whole = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > limit) break;
    }
    ::close(fd);
    if (!whole) text.clear();
    return whole;
}

namespace {

// The entries of a folder, each with whether it is a real folder (never one a link points to):
// the type the listing gives, else the entry's own status.
template <class Take>
void ForEachEntry(const std::string& folder, Take take) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st{};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        take(name, isFolder);
    }
    ::closedir(dir);
}

}  // namespace

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    ForEachEntry(folder, [&](const std::string& name, bool isFolder) {
        if (!isFolder) names.push_back(name);
    });
    return names;
}

std::string FindFileIgnoringCase(const std::string& folder, const std::string& name) {
    const std::string exact = JoinPath(folder, name);
    if (FileExists(exact)) return exact;
    std::vector<std::string> names = ListFiles(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& candidate : names)
        if (SameTextAscii(candidate, name)) return JoinPath(folder, candidate);
    return exact;
}

long long FileModifiedTime(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtime);
}

std::vector<std::string> ListFolders(const std::string& folder) {
    std::vector<std::string> names;
    ForEachEntry(folder, [&](const std::string& name, bool isFolder) {
        if (isFolder) names.push_back(name);
    });
    return names;
}

namespace {

// The names of the entries of the folder open as dir (no "." or ".."); false when it cannot be
// listed. dir stays open, for the caller's work on the entries.
bool EntryNames(int dir, std::vector<std::string>& names) {
    const int listed = ::dup(dir);
    DIR* list = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!list) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    while (dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(list);
    return true;
}

// Empties the folder open as dir, going down only into real folders, each opened from its parent
// without following a link; false when something stays. Closes dir.
bool EmptyFolder(int dir) {
    std::vector<std::string> names;
    bool whole = EntryNames(dir, names);
    for (const std::string& name : names) {
        struct stat st{};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = whole && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            whole = (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) && whole;
            continue;
        }
        const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            whole = false;
            continue;
        }
        whole = EmptyFolder(sub) && whole;
        whole = (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && whole;
    }
    ::close(dir);
    return whole;
}

}  // namespace

bool RemoveFolderFiles(const std::string& path) {
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    std::vector<std::string> names;
    bool whole = EntryNames(dir, names);
    for (const std::string& name : names) {
        struct stat st{};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        whole = (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) && whole;
    }
    ::close(dir);
    return whole;
}

bool RemoveFolder(const std::string& path) {
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        // A link goes itself; what it points to stays.
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0;
    }
    const bool emptied = EmptyFolder(dir);
    return ::rmdir(path.c_str()) == 0 && emptied;
}

namespace {

// FNV-1a over bytes, going on from hash.
uint64_t MixBytes(uint64_t hash, const void* data, size_t size) {
    const auto* at = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ at[i]) * 1099511628211ull;
    return hash;
}
constexpr uint64_t kMixStart = 14695981039346656037ull;

// A file's modification time in milliseconds since the epoch.
long long TimeMs(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// What every machine sees alike of a file, through any mount of any kind: its size and its
// modification time in whole seconds. Device and inode numbers differ from mount to mount, and
// finer parts of the time are kept by some file systems and not by others.
uint64_t MixSharedStatus(uint64_t hash, const struct stat& st) {
    const long long fields[] = {static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec)};
    return MixBytes(hash, fields, sizeof fields);
}

}  // namespace

uint64_t FolderStamp(const std::string& path) {
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    // Its entries' names, in an order of their own, and its time: the size of a folder is no
    // more alike between file systems than its numbers.
    struct stat st{};
    std::vector<std::string> names;
    const bool read = ::fstat(dir, &st) == 0 && EntryNames(dir, names);
    ::close(dir);
    if (!read) return 0;
    std::sort(names.begin(), names.end());
    const long long seconds = static_cast<long long>(st.st_mtim.tv_sec);
    uint64_t hash = MixBytes(kMixStart, &seconds, sizeof seconds);
    for (const std::string& name : names) hash = MixBytes(hash, name.c_str(), name.size() + 1);
    return hash | 1;
}

long long FileTimeMs(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 ? TimeMs(st) : -1;
}

long ProcessId() { return static_cast<long>(::getpid()); }

std::string HostName() {
    char buffer[256] = {};
    std::string name;
    if (::gethostname(buffer, sizeof buffer - 1) == 0) name = buffer;
    // Every other byte is written as '_' and two hex digits, so that two names stay two.
    static const char kHex[] = "0123456789abcdef";
    std::string spelt;
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            spelt += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            spelt += '_';
            spelt += kHex[byte >> 4];
            spelt += kHex[byte & 15];
        }
    }
    return spelt.empty() ? "host" : spelt;
}

int WriteAll(int fd, const void* data, size_t count) {
    const char* at = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, at, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        at += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return {};
}

bool NamesFile(int fd, const std::string& path) {
    struct stat held{}, named{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

namespace {

// Takes the exclusive lock of fd, waiting out for a moment a cleaner's probe that holds it (0.1 ms
// more on each try, half a second in all); 0 or the error number, ETIMEDOUT when it stayed held.
int LockWaitingOutProbes(int fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // errno is kept at once: the sleep below may change it (EINTR).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (const int error = errno; error != EWOULDBLOCK) return error;
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (attempt + 1)));
    }
    return ETIMEDOUT;
}

// A holder's number: drawn from the system, never the same for two holders.
uint64_t DrawHolderNumber() {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

constexpr int kMarkLength = 42;  // "renewed <count> <holder>\n", both 16 hex digits

}  // namespace

void FileLock::Took(int fd, const std::string& path) {
    fd_ = fd;
    error_ = 0;
    path_ = path;
    holder_ = DrawHolderNumber();
    renewals_ = 0;
    stale_ = false;
    lost_ = false;
}

bool FileLock::TryAcquire(const std::string& path) {
    Release();
    // A cleaner may delete the file between its opening and its locking here: then the lock is
    // on a file nobody else can find, and the path is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error_ = errno;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error_ = errno;
            ::close(fd);
            return false;
        }
        if (NamesFile(fd, path)) {
            Took(fd, path);
            return true;
        }
        ::close(fd);
    }
    error_ = ETIMEDOUT;
    return false;
}

bool FileLock::AcquireNew(const std::string& path) {
    Release();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    // Until it is locked, a cleaner's probe may take the new file's lock for an instant, or
    // remove it.
    if (const int error = LockWaitingOutProbes(fd); error != 0) {
        error_ = error;
        if (NamesFile(fd, path)) ::unlink(path.c_str());
        ::close(fd);
        return false;
    }
    if (!NamesFile(fd, path)) {
        ::close(fd);
        error_ = EAGAIN;
        return false;
    }
    Took(fd, path);
    // The first mark: by it the holder knows its file again should it ever have to open it anew.
    // Should it fail, the first renewal writes it through the same handle.
    WriteMark();
    return true;
}

bool FileLock::RemoveAbandoned(const std::string& path, long long minimumAgeMs, long long nowMs,
                               const std::function<void()>& beforeDelete) {
    // Read and write: a lock over NFS is a byte-range lock, which needs a file open for writing.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat st{};
    // The age is read before the lock is probed, so that a new file is never probed at all.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (minimumAgeMs <= 0 || nowMs - TimeMs(st) >= minimumAgeMs) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Under the lock: the name may meanwhile have gone to another file.
        if (NamesFile(fd, path)) {
            if (beforeDelete) beforeDelete();
            removed = ::unlink(path.c_str()) == 0;
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return removed;
}

int FileLock::WriteMark() {
    // A mark of fixed width in place: the content changes even where times are coarse or kept
    // in a cache, and the modification time with it.
    char mark[64];
    const int length = std::snprintf(mark, sizeof mark, "renewed %016llx %016llx\n",
                                     static_cast<unsigned long long>(renewals_), static_cast<unsigned long long>(holder_));
    for (;;) {
        const ssize_t n = ::pwrite(fd_, mark, static_cast<size_t>(length), 0);
        if (n == length) break;
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? errno : EIO;
    }
    return ::fdatasync(fd_) == 0 ? 0 : errno;
}

int FileLock::TakeBack() {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? ESTALE : errno;  // a link has the name now
    // Only a file that holds this holder's number is its own: any other goes on as it is. Bytes,
    // not text: whatever lies there (zeros, binary) is compared as it is.
    struct stat st{};
    char mark[kMarkLength] = {};
    char mine[24];
    const int mineLength = std::snprintf(mine, sizeof mine, " %016llx\n", static_cast<unsigned long long>(holder_));
    const ssize_t read = ::fstat(fd, &st) == 0 ? ::pread(fd, mark, kMarkLength, 0) : -1;
    if (read < 0) {
        // Not read (the share still on its way back): tried again at the next renewal.
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode) || read != kMarkLength ||
        std::memcmp(mark + kMarkLength - mineLength, mine, static_cast<size_t>(mineLength)) != 0) {
        ::close(fd);
        return ESTALE;  // another's file, or bytes that are nobody's mark
    }
    // In place of the stale handle, under its number, so that Names in another thread always
    // looks at one of the two; the old handle's lock goes with it.
    if (::dup3(fd, fd_, O_CLOEXEC) < 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    ::close(fd);
    if (const int error = LockWaitingOutProbes(fd_); error != 0) return error;
    return NamesFile(fd_, path_) ? 0 : ESTALE;
}

int FileLock::Renew() {
    std::lock_guard<std::mutex> hold(renewing_);
    if (fd_ < 0) return EBADF;
    ++renewals_;
    if (!stale_ && WriteMark() == 0) return 0;
    stale_ = true;
    if (const int error = TakeBack(); error != 0) {
        // The holder's own file is gone. Where file systems know files by their names (sshfs),
        // the stale handle would still seem to name whatever lies there now: from here on it
        // names nothing.
        if (error == ESTALE) lost_ = true;
        return error;
    }
    if (const int error = WriteMark(); error != 0) return error;
    stale_ = false;
    return 0;
}

LockFileLook::LockFileLook(const std::string& path) : path_(path) {
    // Read and write: a lock over NFS is a byte-range lock, which needs a file open for writing.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ReadStamp();
}

LockFileLook::~LockFileLook() {
    if (fd_ < 0) return;
    if (locked_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

void LockFileLook::ReadStamp() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) {
        stamp_ = 0;
        return;
    }
    char mark[64];
    ssize_t n = ::pread(fd_, mark, sizeof mark, 0);
    if (n < 0) n = 0;
    stamp_ = MixBytes(MixSharedStatus(kMixStart, st), mark, static_cast<size_t>(n)) | 1;
}

bool LockFileLook::LockIfFree() {
    if (fd_ < 0) return false;
    if (!locked_) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
        locked_ = true;
    }
    ReadStamp();
    return true;
}

bool LockFileLook::Delete(const std::function<void()>& beforeDelete) {
    // Under the lock: the name may meanwhile have gone to another file.
    if (!locked_ || !NamesFile(fd_, path_)) return false;
    if (beforeDelete) beforeDelete();
    return ::unlink(path_.c_str()) == 0;
}

void FileLock::Release() {
    std::lock_guard<std::mutex> hold(renewing_);
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace plat
