// A folder on a FUSE file system: a private folder mirrored by bindfs onto another, as a PDF
// folder on sshfs or a bindfs share is. Such a file system refuses renameat2's RENAME_NOREPLACE
// (EINVAL) and O_TMPFILE (EOPNOTSUPP). Why() says what a test skips for when it cannot be had.
#pragma once
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>

namespace testing_support {

// Unmounts the FUSE mount at path, lazily (what still uses it keeps it until done).
inline void UnmountFuse(const std::string& path) {
    const QString mount = QString::fromStdString(path);
    if (QProcess::execute("fusermount3", {"-u", "-z", mount}) != 0 &&
        QProcess::execute("fusermount", {"-u", "-z", mount}) != 0)
        ::umount2(path.c_str(), MNT_DETACH);
}

class FuseFolder {
public:
    // Mounts a private folder, or source when given (two mounts of one source stand for two
    // machines sharing it: a lock taken on one is not seen on the other).
    explicit FuseFolder(const std::string& source = std::string()) {
        if (!dir_.isValid()) {
            why_ = "no temporary folder";
        } else if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no FUSE device (/dev/fuse) to use";
        } else if (QStandardPaths::findExecutable("bindfs").isEmpty()) {
            why_ = "bindfs is not installed (scripts/install-deps.sh)";
        } else {
            QDir(dir_.path()).mkdir("source");
            QDir(dir_.path()).mkdir("mount");
            QProcess bindfs;
            const QString from = source.empty() ? dir_.filePath("source") : QString::fromStdString(source);
            bindfs.start("bindfs", {from, dir_.filePath("mount")});
            if (!bindfs.waitForFinished(30000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0)
                why_ = "bindfs could not mount a folder: " + bindfs.readAllStandardError().trimmed().toStdString();
            else
                mounted_ = true;
        }
    }
    ~FuseFolder() {
        if (mounted_) UnmountFuse(Path());
    }
    FuseFolder(const FuseFolder&) = delete;
    FuseFolder& operator=(const FuseFolder&) = delete;

    // Empty when the folder is mounted.
    const std::string& Why() const { return why_; }
    // The mounted folder.
    std::string Path() const { return dir_.filePath("mount").toStdString(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testing_support
