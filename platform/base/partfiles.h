// Files of one writer: created exclusively under a name of their own (or with no name), written,
// and given their final name only when whole; and the removal of those whose writer was killed.
#pragma once
#include <string>

namespace plat {

// Creates a new file for one writer: its path is stem, six random letters or digits and suffix
// (so it lies in stem's folder), created exclusively with mode (less the umask; 0666 is the mode
// a plain new file gets). Returns the open descriptor (closed on exec) and sets path; -1 with
// errno set when no file can be created.
int CreateUniqueFile(const std::string& stem, const std::string& suffix, std::string& path, unsigned mode = 0666);
// Creates a file that has no name, in folder (for data that must never outlive its writer): it
// goes with its last descriptor, also when the process is killed. Where the file system has no
// such files, a named one (mode 0600, so no other user can open it) is unnamed at once. Returns
// the open descriptor (closed on exec), or -1 with errno set.
int CreateUnnamedFile(const std::string& folder);

// A file that takes its final name only when whole (a part file), as CreateUniqueFile makes it,
// and held under an exclusive lock (flock) for as long as its writer keeps the descriptor, so that
// RemoveAbandonedFiles can tell it from one whose writer is gone. Returns the open descriptor and
// sets path; -1 with errno set.
int CreateHeldFile(const std::string& stem, const std::string& suffix, std::string& path, unsigned mode = 0666);
// How long a part file lies untouched before it counts as abandoned: a lock may hold only on
// the machine that took it (some network and FUSE file systems), and a live writer on another
// machine keeps its file changing.
constexpr int kAbandonedAfterSeconds = 15 * 60;
// Removes the part files of folder named prefix, six letters or digits and suffix that nobody
// holds and that were not changed for minimumAge seconds; returns how many went. Their age is
// measured on the clock of the file system that holds them, never this machine's: fresh is the
// descriptor of a file just made in folder, whose time stamp says what time it is there (-1:
// no such file, and only files nobody holds with a minimumAge of 0 go).
int RemoveAbandonedFiles(const std::string& folder, const std::string& prefix, const std::string& suffix, int fresh,
                         int minimumAge = kAbandonedAfterSeconds);

// A file of one writer that takes its final name only when whole. Where the file system allows
// it (O_TMPFILE), it has no name until then, so a killed writer leaves nothing; elsewhere it is a
// held part file (CreateHeldFile) of the folder, prefix and suffix given, and the part files of
// those that a killed writer left go with a later Create (their age judged by the new file's
// time stamp). Its mode is that of CreateUniqueFile.
class PartFile {
public:
    PartFile() = default;
    ~PartFile() { Discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Returns 0 or the error number; the file is open read and write.
    int Create(const std::string& folder, const std::string& prefix, const std::string& suffix, unsigned mode = 0666);
    int Descriptor() const { return fd_; }
    // Gives the whole file the name to, never replacing a file there: 0, EEXIST when to is taken
    // (the file can then be published under another name), or the error number of the failure.
    int Publish(const std::string& to);
    // Gives the whole file the name to in place of the file there: 0 or the error number.
    int Replace(const std::string& to);
    // Closes the file; one that was not published goes.
    void Discard();

private:
    int LinkUnder(const std::string& to);
    int NameByCopy();
    int fd_ = -1;
    std::string path_;  // the part file's name while it has one
    std::string folder_, prefix_, suffix_;
    unsigned mode_ = 0666;
    bool published_ = false;
};

// Gives the file at from the name to, never replacing a file there, on every file system:
// renameat2 with RENAME_NOREPLACE; where that is refused (NFS, FUSE), a hard link and the old
// name's removal; where hard links are refused too (vfat, SMB), to is first created empty and
// exclusively, as the name's reservation, and the file renamed over it (a failed rename takes the
// reservation back without ever removing a file by that name). Returns 0, EEXIST when to is
// taken, or the error number of the last way tried when every way failed.
int RenameNoReplace(const std::string& from, const std::string& to);

// The system calls whose answer depends on the file system, each answering as the call does
// (-1 with errno set); replaceable so that tests can play a file system that refuses some.
struct FileSystemCalls {
    int (*openUnnamed)(const char* folder, int flags, unsigned mode);  // open with O_TMPFILE
    int (*renameNoReplace)(const char* from, const char* to);        // renameat2, RENAME_NOREPLACE
    int (*link)(const char* from, const char* to);
    int (*rename)(const char* from, const char* to);  // replaces to
    int (*linkUnnamed)(int fd, const char* to);       // linkat of a file without a name
};
FileSystemCalls SystemFileSystemCalls();
// Puts calls in force; returns those in force before.
FileSystemCalls SetFileSystemCalls(const FileSystemCalls& calls);

}  // namespace plat
