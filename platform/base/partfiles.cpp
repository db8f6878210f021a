#include "platform/base/partfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/base/files.h"

namespace plat {

namespace {

FileSystemCalls g_calls = SystemFileSystemCalls();

constexpr int kRandomLetters = 6;

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// stem, kRandomLetters random letters or digits, and suffix.
std::string RandomName(const std::string& stem, const std::string& suffix) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomLetters];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        thread_local std::mt19937 fallback(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(fallback());
    }
    std::string name = stem;
    for (unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
    return name + suffix;
}

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// True when name is prefix, kRandomLetters letters or digits and suffix.
bool IsPartName(const std::string& name, const std::string& prefix, const std::string& suffix) {
    if (name.size() != prefix.size() + kRandomLetters + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = prefix.size(); i < prefix.size() + kRandomLetters; ++i)
        if (!IsLetterOrDigit(name[i])) return false;
    return true;
}

// The refusals of a file system that lacks a way of naming, as opposed to a failure of the step.
bool Unsupported(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}
bool LinksRefused(int error) { return Unsupported(error) || error == EPERM || error == EXDEV || error == EMLINK; }

}  // namespace

FileSystemCalls SystemFileSystemCalls() {
    FileSystemCalls calls{};
    calls.openUnnamed = [](const char* folder, int flags, unsigned mode) {
        return ::open(folder, O_TMPFILE | flags, static_cast<mode_t>(mode));
    };
    calls.renameNoReplace = [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    };
    calls.link = [](const char* from, const char* to) { return ::link(from, to); };
    calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    calls.linkUnnamed = [](int fd, const char* to) {
        // Through /proc for any user; without /proc, by the descriptor itself (which needs
        // CAP_DAC_READ_SEARCH).
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != ENOENT) return -1;
        return ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
    };
    return calls;
}

FileSystemCalls SetFileSystemCalls(const FileSystemCalls& calls) {
    const FileSystemCalls previous = g_calls;
    g_calls = calls;
    return previous;
}

int CreateUniqueFile(const std::string& stem, const std::string& suffix, std::string& path, unsigned mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomName(stem, suffix);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) {
            path = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int CreateUnnamedFile(const std::string& folder) {
    const int fd = g_calls.openUnnamed(folder.c_str(), O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a named one, unnamed at once.
    std::string path;
    const int named = CreateUniqueFile(JoinPath(folder, ".velora-"), ".tmp", path, 0600);
    if (named >= 0) ::unlink(path.c_str());
    return named;
}

int CreateHeldFile(const std::string& stem, const std::string& suffix, std::string& path, unsigned mode) {
    // A cleaner may take the lock of the new file between its creation and its locking here, and
    // remove it: the file is then made again under a new name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = CreateUniqueFile(stem, suffix, path, mode);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return fd;  // no locks here: the file stays unheld
        } else if (NamesFile(fd, path)) {
            return fd;
        }
        if (NamesFile(fd, path)) ::unlink(path.c_str());
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

int RemoveAbandonedFiles(const std::string& folder, const std::string& prefix, const std::string& suffix, int fresh,
                         int minimumAge) {
    const long long nowMs = fresh >= 0 ? FileTimeMs(fresh) : -1;
    if (minimumAge > 0 && nowMs < 0) return 0;  // no time to judge an age by
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> found;
    while (dirent* entry = ::readdir(dir))
        if (IsPartName(entry->d_name, prefix, suffix)) found.push_back(entry->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : found)
        if (FileLock::RemoveAbandoned(JoinPath(folder, name), minimumAge * 1000LL, nowMs)) ++removed;
    return removed;
}

int PartFile::Create(const std::string& folder, const std::string& prefix, const std::string& suffix,
                     unsigned mode) {
    Discard();
    folder_ = folder;
    prefix_ = prefix;
    suffix_ = suffix;
    mode_ = mode;
    published_ = false;
    fd_ = g_calls.openUnnamed(folder.c_str(), O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) {
        // Held too, for the part name it may take on its way (Replace).
        ::flock(fd_, LOCK_EX | LOCK_NB);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return errno;
    } else if ((fd_ = CreateHeldFile(JoinPath(folder, prefix), suffix, path_, mode)) < 0) {
        return errno;
    }
    // The new file, made first, tells the file system's time for the others' ages.
    RemoveAbandonedFiles(folder, prefix, suffix, fd_);
    return 0;
}

int PartFile::LinkUnder(const std::string& to) {
    if (g_calls.linkUnnamed(fd_, to.c_str()) == 0) return 0;
    return errno;
}

// A file without a name that the file system cannot name after all: its bytes go to a held part
// file, which takes its place under the same descriptor.
int PartFile::NameByCopy() {
    std::string path;
    const int named = CreateHeldFile(JoinPath(folder_, prefix_), suffix_, path, mode_);
    if (named < 0) return errno;
    int failure = 0;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = errno;
        if (got <= 0) break;
        if ((failure = WriteAll(named, buffer, static_cast<size_t>(got))) != 0) break;
        at += got;
    }
    if (failure == 0 && ::fsync(named) != 0) failure = errno;
    if (failure == 0 && ::dup3(named, fd_, O_CLOEXEC) < 0) failure = errno;
    if (failure != 0) ::unlink(path.c_str());
    ::close(named);
    if (failure == 0) path_ = path;
    return failure;
}

int PartFile::Publish(const std::string& to) {
    if (fd_ < 0 || published_) return EBADF;
    if (path_.empty()) {
        const int error = LinkUnder(to);
        if (error == 0 || error == EEXIST) {
            published_ = error == 0;
            return error;
        }
        if (const int failure = NameByCopy(); failure != 0) return failure;
    }
    const int error = RenameNoReplace(path_, to);
    if (error == 0) {
        path_.clear();
        published_ = true;
    }
    return error;
}

int PartFile::Replace(const std::string& to) {
    if (fd_ < 0 || published_) return EBADF;
    // A file without a name first takes a part name of its own, so that the rename puts it in
    // place whole.
    for (int attempt = 0; path_.empty() && attempt < 100; ++attempt) {
        const std::string name = RandomName(JoinPath(folder_, prefix_), suffix_);
        const int error = LinkUnder(name);
        if (error == 0) {
            path_ = name;
        } else if (error != EEXIST) {
            if (const int failure = NameByCopy(); failure != 0) return failure;
        }
    }
    if (path_.empty()) return EEXIST;
    if (::rename(path_.c_str(), to.c_str()) != 0) return errno;
    path_.clear();
    published_ = true;
    return 0;
}

void PartFile::Discard() {
    if (fd_ < 0) return;
    if (!path_.empty() && !published_ && NamesFile(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

namespace {

// After a failed rename over the reservation at to: the reservation goes, but never by its name,
// which another program may have given its own file meanwhile. Whatever the name holds is moved
// to a private name first and looked at there: the empty file made here is removed, anything
// else is given its name back. Where even that cannot be done, the empty reservation stays.
void TakeBackReservation(const std::string& to, const struct stat& made) {
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    std::string aside;
    const int held = CreateUniqueFile(JoinPath(folder, ".velora-"), ".aside", aside, 0600);
    if (held < 0) return;
    ::close(held);
    if (::rename(to.c_str(), aside.c_str()) != 0) {
        ::unlink(aside.c_str());
        return;
    }
    struct stat now{};
    if (::stat(aside.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino && now.st_size == 0)
        ::unlink(aside.c_str());
    else
        ::rename(aside.c_str(), to.c_str());
}

}  // namespace

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (g_calls.renameNoReplace(from.c_str(), to.c_str()) == 0) return 0;
    int error = errno;
    if (!Unsupported(error)) return error;
    // A second name, then the old one gone: a hard link never replaces either.
    if (g_calls.link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    error = errno;
    if (error == EEXIST) {
        // Over NFS a link whose answer was lost is made again and answers EEXIST.
        if (!SameFile(from, to)) return EEXIST;
        ::unlink(from.c_str());
        return 0;
    }
    if (!LinksRefused(error)) return error;
    // The name reserved by an empty file made exclusively, then the file renamed over it: a reader
    // may see that empty file for an instant, never a part of the document.
    const int reserved = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (reserved < 0) return errno;
    struct stat made{};
    const bool known = ::fstat(reserved, &made) == 0;
    ::close(reserved);
    if (g_calls.rename(from.c_str(), to.c_str()) == 0) return 0;
    error = errno;
    if (known) TakeBackReservation(to, made);
    return error;
}

}  // namespace plat
