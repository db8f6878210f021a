// A full disk for tests: a tmpfs of a few kilobytes (and, when given, of a few inodes) mounted on
// a private folder, so that writes and new files really stop short with ENOSPC. Mounting needs root (CAP_SYS_ADMIN); Why() says what a test
// skips for when the file system could not be had.
#pragma once
#include <sys/mount.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <string>

namespace testing_support {

class SmallFileSystem {
public:
    explicit SmallFileSystem(int kilobytes, int inodes = 0) {
        if (!dir_.isValid()) {
            why_ = "no temporary folder";
        } else if (::geteuid() != 0) {
            why_ = "mounting a small file system needs root";
        } else {
            std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
            if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
            if (::mount("tmpfs", Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
                mounted_ = true;
            else
                why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(Path().c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Empty when the file system is mounted.
    const std::string& Why() const { return why_; }
    std::string Path() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testing_support
