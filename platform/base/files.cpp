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
#include <fstream>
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

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (DirectoryExists(JoinPath(folder, name))) continue;
        names.push_back(name);
    }
    ::closedir(dir);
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
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (DirectoryExists(JoinPath(folder, name))) names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool RemoveFolder(const std::string& path) {
    for (const std::string& sub : ListFolders(path)) RemoveFolder(JoinPath(path, sub));
    for (const std::string& file : ListFiles(path)) DeleteFile(JoinPath(path, file));
    return ::rmdir(path.c_str()) == 0;
}

long ProcessId() { return static_cast<long>(::getpid()); }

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

namespace {

// True when the open file fd is the one path names (not one deleted or replaced meanwhile).
bool NamesFile(int fd, const std::string& path) {
    struct stat held{}, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

bool FileLock::TryAcquire(const std::string& path) { return Acquire(path, false); }

bool FileLock::AcquireOwn(const std::string& path) {
    Release();
    // A new lock file is made and locked under a name of its own, then linked to path, so that
    // path never names it unlocked and a cleaner's probe cannot take it. A file already at path
    // (left by a process that had this id) is taken in place; a probe holding it for an instant
    // deletes it, and the next try links. Where links are refused, the file is made in place.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string staged = path + ".XXXXXX.lock";
        const int fd = ::mkostemps(staged.data(), 5, O_CLOEXEC);
        if (fd < 0) return Acquire(path, true);
        // Only a probe that found the staged file between its making and here can hold it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !NamesFile(fd, staged)) {
            ::close(fd);
            ::unlink(staged.c_str());
            continue;
        }
        const int linked = ::link(staged.c_str(), path.c_str()) == 0 ? 0 : errno;
        ::unlink(staged.c_str());
        if (linked == 0) {
            fd_ = fd;
            error_ = 0;
            return true;
        }
        ::close(fd);
        if (linked != EEXIST) return Acquire(path, true);
        const int existing = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (existing >= 0) {
            if (::flock(existing, LOCK_EX | LOCK_NB) == 0 && NamesFile(existing, path)) {
                fd_ = existing;
                error_ = 0;
                return true;
            }
            ::close(existing);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (attempt + 1)));
    }
    error_ = ETIMEDOUT;
    return false;
}

bool FileLock::Acquire(const std::string& path, bool waitOutProbes) {
    Release();
    // A cleaner may delete the file between its opening and its locking here: then the lock is
    // on a file nobody else can find, and the path is opened again. A cleaner's probe holds the
    // lock for an instant; an owner waits that out, 0.1 ms more on each try (half a second in all).
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error_ = errno;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error_ = errno;
            ::close(fd);
            if (error_ != EWOULDBLOCK || !waitOutProbes) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (attempt + 1)));
            continue;
        }
        if (NamesFile(fd, path)) {
            fd_ = fd;
            error_ = 0;
            return true;
        }
        ::close(fd);
    }
    error_ = ETIMEDOUT;
    return false;
}

bool FileLock::RemoveAbandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        removed = NamesFile(fd, path) && ::unlink(path.c_str()) == 0;
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return removed;
}

void FileLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace plat
