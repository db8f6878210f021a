// Files of one writer: a finished file takes its name without replacing another on every file
// system, a file without a name is private wherever it must have one, and a writer's held file
// outlives a cleaner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/fuse_folder.h"
#include "common/refusing_filesystem.h"
#include "platform/base/files.h"
#include "platform/base/partfiles.h"

namespace {

using testing_support::Refusals;
using testing_support::RefusingFileSystem;
using Calls = std::vector<std::string>;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

QStringList EntriesOf(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A folder of its own holding a part file ("document") and the name it is to take.
struct PartFileBeside {
    PartFileBeside() { std::ofstream(from) << "document"; }
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    std::string from = folder + "/.velora-Ab12Cd.part", to = folder + "/bill.pdf";
};

// Each file system refuses what it lacks (NFS and FUSE renameat2's no-replace flag, vfat and SMB
// hard links too): the file takes its name by the next way, never over a file that holds the
// name, and only a failure of every way is an error, with the last way's cause.
TEST(PartFiles, AFileTakesItsNameWhateverWaysTheFileSystemRefuses) {
    struct Case {
        const char* what;
        Refusals refusals;
        int result;
        Calls calls;
    };
    const Case cases[] = {
        {"a local disk", {}, 0, {"renameNoReplace"}},
        {"NFS, FUSE: no RENAME_NOREPLACE", {0, EINVAL}, 0, {"renameNoReplace", "link"}},
        {"no RENAME_NOREPLACE (ENOTSUP)", {0, ENOTSUP}, 0, {"renameNoReplace", "link"}},
        {"no RENAME_NOREPLACE (EOPNOTSUPP)", {0, EOPNOTSUPP}, 0, {"renameNoReplace", "link"}},
        {"no renameat2 at all", {0, ENOSYS}, 0, {"renameNoReplace", "link"}},
        {"vfat: no hard links either", {0, EINVAL, EPERM}, 0, {"renameNoReplace", "link", "rename"}},
        {"SMB: no hard links either", {0, EINVAL, EOPNOTSUPP}, 0, {"renameNoReplace", "link", "rename"}},
        {"every way fails", {0, EINVAL, EPERM, EIO}, EIO, {"renameNoReplace", "link", "rename"}},
        {"a link that fails for a cause of its own", {0, EINVAL, EIO}, EIO, {"renameNoReplace", "link"}},
        {"a failure that is no refusal", {0, EACCES}, EACCES, {"renameNoReplace"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PartFileBeside bill;
        const std::string &folder = bill.folder, &from = bill.from, &to = bill.to;
        {
            RefusingFileSystem fs(c.refusals);
            EXPECT_EQ(plat::RenameNoReplace(from, to), c.result) << std::strerror(c.result);
            EXPECT_EQ(RefusingFileSystem::Calls(), c.calls);
        }
        if (c.result == 0) {
            EXPECT_EQ(ReadAll(to), "document");
            EXPECT_EQ(EntriesOf(folder), QStringList{"bill.pdf"});
        } else {
            EXPECT_EQ(EntriesOf(folder), QStringList{".velora-Ab12Cd.part"}) << "nothing under the final name";
        }

        // The name taken by another file: that file stays as it is, by every way.
        const std::string taken = folder + "/taken.pdf";
        std::ofstream(taken) << "other";
        std::ofstream(from) << "document";
        {
            RefusingFileSystem fs(c.refusals);
            const int result = plat::RenameNoReplace(from, taken);
            EXPECT_TRUE(result == EEXIST || (c.result != 0 && result == c.result)) << std::strerror(result);
        }
        EXPECT_EQ(ReadAll(taken), "other");
        EXPECT_EQ(ReadAll(from), "document");
    }
}

// Where names are reserved (no hard links), a rename that fails leaves the name to whatever
// another program put there meanwhile: only the empty reservation made here goes.
TEST(PartFiles, AFailedRenameLeavesAnotherProgramsFileUnderTheName) {
    static std::string othersFile;  // put under the final name while the rename is under way
    struct Case {
        const char* what;
        bool otherArrives;
        QStringList left;
    };
    const Case cases[] = {
        {"nobody else", false, {".velora-Ab12Cd.part"}},
        {"another program's PDF arrives", true, {".velora-Ab12Cd.part", "bill.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PartFileBeside bill;
        const std::string &folder = bill.folder, &from = bill.from, &to = bill.to;
        othersFile = c.otherArrives ? folder + "/other" : std::string();
        if (c.otherArrives) std::ofstream(othersFile) << "another bill";
        plat::FileSystemCalls calls = plat::SystemFileSystemCalls();
        calls.renameNoReplace = [](const char*, const char*) { return errno = EINVAL, -1; };
        calls.link = [](const char*, const char*) { return errno = EPERM, -1; };
        calls.rename = [](const char*, const char* target) {
            if (!othersFile.empty()) ::rename(othersFile.c_str(), target);
            return errno = EIO, -1;
        };
        const plat::FileSystemCalls previous = plat::SetFileSystemCalls(calls);
        EXPECT_EQ(plat::RenameNoReplace(from, to), EIO);
        plat::SetFileSystemCalls(previous);
        EXPECT_EQ(EntriesOf(folder), c.left);
        if (c.otherArrives) {
            EXPECT_EQ(ReadAll(to), "another bill");
        }
        EXPECT_EQ(ReadAll(from), "document");
    }
}

// A part file takes its name whole: never over another file when published, over it when it
// replaces one; on a file system with files without a name, and on one without, where it has a
// part name from the start; also when a file without a name cannot be linked (no /proc), where
// its bytes go to a part name first. A part file dropped leaves nothing.
TEST(PartFiles, APartFileTakesItsNameWholeOnEveryFileSystem) {
    struct Case {
        const char* what;
        Refusals refusals;
    };
    const Case cases[] = {
        {"files without a name", {}},
        {"files without a name that cannot be linked", {0, 0, 0, 0, ENOENT}},
        {"no files without a name (NFS, FUSE)", {EOPNOTSUPP, EINVAL}},
        {"no files without a name, no hard links (vfat)", {EOPNOTSUPP, EINVAL, EPERM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::ofstream(folder + "/taken.pdf") << "other";
        std::ofstream(folder + "/saved.cds") << "old";
        RefusingFileSystem fs(c.refusals);
        auto write = [&](plat::PartFile& part, const std::string& text) {
            ASSERT_EQ(part.Create(folder, ".velora-", ".part"), 0);
            ASSERT_EQ(plat::WriteAll(part.Descriptor(), text.data(), text.size()), 0);
        };
        {
            plat::PartFile part;
            write(part, "document");
            EXPECT_EQ(part.Publish(folder + "/taken.pdf"), EEXIST);
            EXPECT_EQ(part.Publish(folder + "/bill.pdf"), 0);
        }
        {
            plat::PartFile part;
            write(part, "new");
            EXPECT_EQ(part.Replace(folder + "/saved.cds"), 0);
        }
        {
            plat::PartFile part;
            write(part, "dropped");
        }
        EXPECT_EQ(ReadAll(folder + "/bill.pdf"), "document");
        EXPECT_EQ(ReadAll(folder + "/taken.pdf"), "other");
        EXPECT_EQ(ReadAll(folder + "/saved.cds"), "new");
        EXPECT_EQ(EntriesOf(folder).join(' ').toStdString(), "bill.pdf saved.cds taken.pdf");
    }
}

// Where the file system refuses files without a name (a FUSE mount, vfat), the named file that
// stands in for one is its writer's alone: mode 0600, whatever the umask lets through; and its name
// is gone at once.
TEST(PartFiles, TheStandInForAnUnnamedFileIsPrivate) {
    auto modeOf = [](const std::string& folder) {
        const mode_t previous = ::umask(0);
        const int fd = plat::CreateUnnamedFile(folder);
        ::umask(previous);
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0) return std::string("no file: ") + std::strerror(errno);
        ::close(fd);
        std::ostringstream mode;
        mode << std::oct << (st.st_mode & 07777);
        return mode.str();
    };
    for (int refusal : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(std::strerror(refusal));
        QTemporaryDir dir;
        RefusingFileSystem fs(Refusals{refusal});
        EXPECT_EQ(modeOf(dir.path().toStdString()), "600");
        EXPECT_EQ(RefusingFileSystem::Calls(), Calls{"openUnnamed"});
        EXPECT_TRUE(EntriesOf(dir.path().toStdString()).isEmpty());
    }
    testing_support::FuseFolder fuse;
    if (!fuse.Why().empty()) GTEST_SKIP() << "on a FUSE mount: " << fuse.Why();
    EXPECT_EQ(modeOf(fuse.Path()), "600") << "on a FUSE mount";
}

// A cleaner may take the lock of a writer's new file between its creation and its locking, and
// remove it: the writer still gets a file that it holds and that its name names.
TEST(PartFiles, AHeldFileOutlivesACleanerBetweenItsCreationAndItsLock) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    constexpr int kFiles = 3000;
    std::atomic<bool> stop{false};
    std::thread cleaner([&] {
        while (!stop) plat::RemoveAbandonedFiles(folder, "t.", ".new", -1, 0);
    });
    int failed = 0, lost = 0;
    for (int i = 0; i < kFiles; ++i) {
        std::string path;
        const int fd = plat::CreateHeldFile(folder + "/t.", ".new", path);
        if (fd < 0) {
            ++failed;
            continue;
        }
        struct stat held{}, named{};
        if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino) ++lost;
        ::unlink(path.c_str());
        ::close(fd);
    }
    stop = true;
    cleaner.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(lost, 0) << "files whose name a cleaner took while their writer held them";
}

// The age of a part file left by a writer is judged on the clock of the file system that holds it,
// as the time stamp of a file just made there gives it, never this machine's: a machine whose clock
// runs days ahead of a share's leaves another's fresh part file alone, and one whose clock runs
// days behind still removes an abandoned one.
TEST(PartFiles, AnAbandonedPartFilesAgeIsJudgedOnTheFileSystemsClock) {
    const long long day = 24 * 3600;
    for (const long long shareAhead : {-2 * day, 2 * day}) {
        SCOPED_TRACE("the file system's clock " + std::to_string(shareAhead / day) + " days from this machine's");
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const long long shareNow = std::time(nullptr) + shareAhead;
        // Files as the share stamps them: made now by its clock, or an hour before.
        auto stamped = [](int fd, long long at) {
            const timespec times[2] = {{static_cast<time_t>(at), 0}, {static_cast<time_t>(at), 0}};
            return ::futimens(fd, times) == 0;
        };
        const std::string fresh = folder + "/.velora-Fresh1.part", abandoned = folder + "/.velora-Aband1.part";
        for (const auto& [path, at] : {std::pair{fresh, shareNow}, std::pair{abandoned, shareNow - 3600}}) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(stamped(fd, at));
            ::close(fd);
        }
        const int now = ::open((folder + "/now").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(now, 0);
        ASSERT_TRUE(stamped(now, shareNow));
        EXPECT_EQ(plat::RemoveAbandonedFiles(folder, ".velora-", ".part", now, 15 * 60), 1);
        ::close(now);
        EXPECT_TRUE(plat::FileExists(fresh)) << "a fresh part file went";
        EXPECT_FALSE(plat::FileExists(abandoned)) << "an abandoned part file stayed";
    }
}

}  // namespace
