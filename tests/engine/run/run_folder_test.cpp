// Run folders of several programs in one data folder, on a local disk and on a FUSE mount (where
// a lock holds only for the name it was taken by).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_age.h"
#include "common/fuse_folder.h"
#include "common/small_filesystem.h"
#include "engine/run/PageFiles.h"
#include "engine/run/run_fixture.h"

namespace {

using runtest::OwnDataFolder;
using testing_support::MakeOlder;

// The folders a data folder can lie on; the FUSE mount's Why() says why it is missing.
struct Place {
    const char* what;
    std::string base;  // empty: under the test's module folder
    std::string skip;
};
std::vector<Place> Places(const testing_support::FuseFolder& fuse) {
    return {{"a local disk", "", ""}, {"a FUSE mount (bindfs)", fuse.Path(), fuse.Why()}};
}

// Another program cleaning the data folder never makes a live run fail to take its own folder.
// The cleaner here probes the lock file that the next run will take, again and again, with no age
// rule (the worst case), as TRunFolder::RemoveAbandoned does to each lock file it finds.
TEST(RunFolder, ACleanerBesideAnOpenerNeverFailsIt) {
    testing_support::FuseFolder fuse;
    for (const Place& place : Places(fuse)) {
        SCOPED_TRACE(place.what);
        if (!place.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << place.skip;  // the last place
        OwnDataFolder data("cleaner-beside-opener", place.base);
        std::mutex guard;
        std::string nextLock;  // the lock file of the next run
        std::atomic<bool> stop{false};
        std::thread cleaner([&] {
            while (!stop) {
                std::string path;
                {
                    std::lock_guard<std::mutex> hold(guard);
                    path = nextLock;
                }
                if (!path.empty()) plat::FileLock::RemoveAbandoned(path);
            }
        });
        constexpr int kOpens = 1000;
        std::vector<int> failures;
        int lost = 0;
        for (int i = 0; i < kOpens; ++i) {
            TRunFolder run;
            if (const int error = run.Open(); error != 0) {
                failures.push_back(error);
                continue;
            }
            // "run-<machine>-<process>-<n>": the next is n + 1.
            const std::string folder = plat::NativeName(run.Folder());
            const size_t dash = folder.rfind('-');
            {
                std::lock_guard<std::mutex> hold(guard);
                nextLock = folder.substr(0, dash + 1) + std::to_string(std::stoi(folder.substr(dash + 1)) + 1) + ".lock";
            }
            if (!plat::DirectoryExists(folder) || !plat::FileExists(folder + ".lock")) ++lost;
        }
        stop = true;
        cleaner.join();
        EXPECT_EQ(lost, 0) << "runs whose folder or lock file went while they were open";
        EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kOpens << " opens failed, the first with error "
                                      << failures.front();
    }
}

// What a cleaner takes: a run of this machine once nobody holds its lock (and it is not brand
// new); a run of another machine (or of an unknown one, as older programs named them), whose lock
// may hold only there, only once nothing of it changed for a day. A live run stays however old
// it looks, also on a FUSE mount; names of other forms stay.
TEST(RunFolder, ACleanerTakesOnlyRunsThatAreGone) {
    testing_support::FuseFolder fuse;
    const std::string host = plat::HostName();
    for (const Place& place : Places(fuse)) {
        SCOPED_TRACE(place.what);
        if (!place.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << place.skip;
        OwnDataFolder data("cleaner-rules", place.base);
        struct Entry {
            std::string name;
            int age;            // seconds since its last change
            bool withLock;      // a lock file beside the folder
            bool gone;          // what the cleaner must do
        };
        const int hour = 3600, day = 24 * hour;
        const Entry entries[] = {
            {"run-" + host + "-700-1", hour, true, true},
            {"run-" + host + "-700-2", 1, true, false},       // brand new: its maker may not have locked it yet
            {"run-" + host + "-700-3", hour, false, true},    // a folder whose lock file went first
            {"run-other-pc-700-1", hour, true, false},        // another machine: its lock may hold only there
            {"run-other-pc-700-2", 2 * day, true, true},
            {"run-700-9", hour, true, false},                 // an older program's name: no machine
            {"run-700-8", 2 * day, true, true},
            {"run-notes", 2 * day, false, false},             // not a run's name
            {"run-" + host + "-x-1", 2 * day, true, false},
        };
        // A live run of this machine, made to look old: its lock is all that keeps it.
        TRunFolder live;
        ASSERT_EQ(live.Open(), 0);
        const std::string liveFolder = plat::NativeName(live.Folder());
        for (const std::string& f : {liveFolder, liveFolder + ".lock"}) MakeOlder(f, 2 * day);
        const std::string temp = data.Temp();
        for (const Entry& e : entries) {
            const std::string folder = plat::JoinPath(temp, e.name);
            plat::CreateDir(folder);
            std::ofstream(folder + "/1.tmp") << "page";
            if (e.withLock) std::ofstream(folder + ".lock") << "";
            for (const std::string& f : {folder + "/1.tmp", folder + ".lock", folder}) MakeOlder(f, e.age);
        }
        TRunFolder::RemoveAbandoned();
        for (const Entry& e : entries) {
            const std::string folder = plat::JoinPath(temp, e.name);
            EXPECT_EQ(!plat::DirectoryExists(folder), e.gone) << e.name;
            EXPECT_EQ(!plat::FileExists(folder + ".lock"), e.gone || !e.withLock) << e.name << ".lock";
        }
        EXPECT_TRUE(plat::DirectoryExists(liveFolder)) << "the live run's folder";
        EXPECT_TRUE(plat::FileExists(liveFolder + ".lock")) << "the live run's lock";
    }
}

// A run takes a new name when its name is taken, whether by a run of a process that had this id
// before (a lock file left behind) or by a folder left without its lock; what such a folder holds
// is left to the cleaner.
TEST(RunFolder, ATakenNameIsPassedBy) {
    OwnDataFolder data("taken-name");
    TRunFolder first;
    ASSERT_EQ(first.Open(), 0);
    const std::string taken = plat::NativeName(first.Folder());
    const size_t dash = taken.rfind('-');
    const std::string stem = taken.substr(0, dash + 1);
    const int n = std::stoi(taken.substr(dash + 1));
    // The next two names are taken: a lock file, then a lock file whose owner holds it.
    std::ofstream(stem + std::to_string(n + 1) + ".lock") << "";
    plat::FileLock other;
    ASSERT_TRUE(other.TryAcquire(stem + std::to_string(n + 2) + ".lock"));
    TRunFolder second;
    ASSERT_EQ(second.Open(), 0);
    EXPECT_EQ(plat::NativeName(second.Folder()), stem + std::to_string(n + 3));
    EXPECT_TRUE(plat::FileExists(stem + std::to_string(n + 1) + ".lock"));
    EXPECT_TRUE(plat::FileExists(stem + std::to_string(n + 2) + ".lock"));
}

// The first runs of a fresh data folder, started in several programs at once, all make or find
// the temp folder: one that another program made meanwhile is no error.
TEST(RunFolder, FirstRunsOfSeveralProgramsAllTakeAFolder) {
    OwnDataFolder data("first-runs");
    ASSERT_TRUE(plat::RemoveFolder(data.Temp()));
    constexpr int kPrograms = 8;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> programs;
    for (int i = 0; i < kPrograms; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            char go;
            ::close(start[1]);
            if (::read(start[0], &go, 1) != 0) _exit(100);  // all start when the pipe closes
            TRunFolder run;
            _exit(run.Open());
        }
        programs.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    std::vector<int> results;
    for (pid_t pid : programs) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    EXPECT_EQ(results, std::vector<int>(kPrograms, 0));
}

// A run that cannot take a folder of its own (no free inode left in the temp folder, or one only,
// which its lock file takes) fails with the system's reason, and its print and preview delete
// nothing: another program's live run keeps its lock and its pages, and nothing of the failed
// run stays behind.
TEST(RunFolder, ARunWithoutAFolderOfItsOwnDeletesNothing) {
    for (int freeInodes : {0, 1}) {
        SCOPED_TRACE(std::to_string(freeInodes) + " inodes free");
        testing_support::SmallFileSystem disk(4096, 64);
        if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
        OwnDataFolder data("full-temp", disk.Path());
        TRunFolder live;
        ASSERT_EQ(live.Open(), 0);
        const std::string liveFolder = plat::NativeName(live.Folder());
        std::ofstream(liveFolder + "/1.tmp") << "page";
        int fillers = 0;
        for (;; ++fillers) {  // every inode left
            const std::string filler = disk.Path() + "/filler-" + std::to_string(fillers);
            const int fd = ::open(filler.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (fd < 0) {
                ASSERT_EQ(errno, ENOSPC);
                break;
            }
            ::close(fd);
        }
        for (int i = 1; i <= freeInodes; ++i) ::unlink((disk.Path() + "/filler-" + std::to_string(fillers - i)).c_str());
        const std::vector<std::string> before = plat::ListFiles(data.Temp());
        testing_support::RecordingPresenter presenter;
        {
            TReportRun run;
            runtest::Load(run, runtest::BillTemplate());
            const TDataPacketBytes master = runtest::Master({"A001"}), detail = runtest::Detail(3);
            run.PrepareData(&master, &detail, nullptr);
            EXPECT_EQ(run.BuildPages(), 0);
            EXPECT_FALSE(run.PrintPages());
            run.PreviewPages(true);
        }
        ASSERT_FALSE(presenter.messages.empty());
        const std::string& text = presenter.messages[0].text;
        EXPECT_TRUE(text.ends_with("当前错误号为：28")) << text;
        EXPECT_TRUE(plat::FileExists(liveFolder + ".lock"));
        EXPECT_TRUE(plat::FileExists(liveFolder + "/1.tmp"));
        EXPECT_EQ(plat::ListFiles(data.Temp()), before) << "the failed run's lock file stays";
        EXPECT_EQ(plat::ListFolders(data.Temp()).size(), 1u);
    }
}

}  // namespace
