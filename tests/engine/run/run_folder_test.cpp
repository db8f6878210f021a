// Run folders of several programs in one data folder, on a local disk and on a FUSE mount (where
// a lock holds only for the name it was taken by): their names, their sweeps, and links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <dirent.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_age.h"
#include "common/file_bytes.h"
#include "common/fuse_folder.h"
#include "common/small_filesystem.h"
#include "common/sshfs_folder.h"
#include "engine/run/PageFiles.h"
#include "engine/run/run_fixture.h"
#include "engine/run/run_timings.h"
#include "engine/support/Utils.h"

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

// Two mounts of one folder, as two machines see a share: a lock taken through one is not seen
// through the other, and each gives the files device and inode numbers of its own.
struct TwoMachines {
    QTemporaryDir source;
    testing_support::FuseFolder first{source.path().toStdString()}, second{source.path().toStdString()};
    std::string Why() const { return first.Why().empty() ? second.Why() : first.Why(); }
};

// Sweeps through each module folder in turn, as machines printing in turn do, until done().
bool SweepInTurnsUntil(const std::vector<std::string>& modules, const std::function<bool()>& done) {
    size_t turn = 0;
    return runtest::SweepUntil([&] {
        runtest::ModuleFolderIs machine(modules[turn++ % modules.size()]);
        TRunFolder::RemoveAbandoned();
        return done();
    });
}

// A dead run of another machine: its folder with a page, and its lock file with the last mark its
// run wrote, nobody holding it.
void LeaveDeadRun(const std::string& temp, const std::string& name, bool withLock = true) {
    const std::string folder = plat::JoinPath(temp, name);
    plat::CreateDir(folder);
    std::ofstream(folder + "/1.tmp") << "page";
    if (withLock) std::ofstream(folder + ".lock") << "renewed 0000000000000007 00000000000000aa\n";
}

bool RunGone(const std::string& temp, const std::string& name) {
    const std::string folder = plat::JoinPath(temp, name);
    return !plat::DirectoryExists(folder) && !plat::FileExists(folder + ".lock");
}

// Rewrites the times at which the sweeps saw each leftover (first and last sighting, longest wait
// between two), as a damaged ledger or a step of the file system's clock would.
void RewriteLedger(const std::string& temp, const std::function<void(long long&, long long&, long long&)>& change) {
    const std::string path = plat::JoinPath(temp, "sweep-ledger");
    std::ifstream in(path);
    std::string line, out;
    std::getline(in, line);
    out = line + "\n";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, stamp;
        long long first = 0, last = 0, wait = 0;
        fields >> name >> stamp >> first >> last >> wait;
        change(first, last, wait);
        out += name + " " + stamp + " " + std::to_string(first) + " " + std::to_string(last) + " " +
               std::to_string(wait) + "\n";
    }
    in.close();
    std::ofstream(path) << out;
}

// Adds ms to the times at which the sweeps saw each leftover (first and last), as a step of the
// file system's clock between two sweeps would: forward when ms is negative.
void ShiftLedger(const std::string& temp, long long ms) {
    RewriteLedger(temp, [ms](long long& first, long long& last, long long&) {
        first += ms;
        last += ms;
    });
}

// The descriptor through which this process holds the file at path; -1 when none.
int DescriptorOf(const std::string& path) {
    DIR* fds = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = fds ? ::readdir(fds) : nullptr) {
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) found = std::atoi(entry->d_name);
    }
    if (fds) ::closedir(fds);
    return found;
}

// Makes the handle through which a run holds its lock file fail every write from now on, as a share
// that reconnected leaves it: the lock it held through that handle goes with it.
bool MakeHandleStale(const std::string& lockFile) {
    const int held = DescriptorOf(lockFile);
    const int readOnly = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool made = held >= 0 && readOnly >= 0 && ::dup2(readOnly, held) == held;
    if (readOnly >= 0) ::close(readOnly);
    return made;
}


// Another program cleaning the data folder never makes a live run fail to take its own folder.
// The cleaner here sweeps with no wait at all (the worst case) and probes every lock file it
// finds, the new ones among them, again and again.
TEST(RunFolder, ACleanerBesideAnOpenerNeverFailsIt) {
    testing_support::FuseFolder fuse;
    for (const Place& place : Places(fuse)) {
        SCOPED_TRACE(place.what);
        if (!place.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << place.skip;  // the last place
        OwnDataFolder data("cleaner-beside-opener", place.base);
        TRunTimings noWait = runtest::ShortRunTimings::Short();
        noWait.abandonedMs = 0;
        runtest::ShortRunTimings timings(noWait);
        std::atomic<bool> stop{false};
        std::thread cleaner([&] {
            while (!stop) {
                TRunFolder::RemoveAbandoned();
                for (const std::string& file : plat::ListFiles(data.Temp())) {
                    plat::LockFileLook look(plat::JoinPath(data.Temp(), file));
                    look.LockIfFree();
                }
            }
        });
        constexpr int kOpens = 500;
        std::vector<int> failures;
        int lost = 0;
        for (int i = 0; i < kOpens; ++i) {
            TRunFolder run;
            if (const int error = run.Open(); error != 0) {
                failures.push_back(error);
                continue;
            }
            const std::string folder = plat::NativeName(run.Folder());
            if (!plat::DirectoryExists(folder) || !plat::FileExists(folder + ".lock") || !run.StillOwned()) ++lost;
        }
        stop = true;
        cleaner.join();
        EXPECT_EQ(lost, 0) << "runs whose folder or lock file went while they were open";
        EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kOpens << " opens failed, the first with error "
                                      << failures.front();
    }
}

// What a sweep takes: a run whose lock is free and whose lock file stayed unchanged for the bound,
// measured by the sweeps themselves, whatever time stamps its files carry (a machine's clock a day
// ahead, or a year behind); a folder left without its lock file, and a lock file left without
// its folder, alike; the runs of older names (no random part, or no machine) after the longer
// bound. A live run stays however old it looks, and so does one whose lock another holds; names
// of other forms stay.
TEST(RunFolder, ASweepTakesOnlyRunsThatAreGone) {
    testing_support::FuseFolder fuse;
    for (const Place& place : Places(fuse)) {
        SCOPED_TRACE(place.what);
        if (!place.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << place.skip;
        OwnDataFolder data("sweep-rules", place.base);
        runtest::ShortRunTimings timings;
        struct Entry {
            std::string name;
            int age;        // seconds to add to its time stamps (negative: in the past)
            bool folder;    // a folder of that name
            bool withLock;  // a lock file beside it
            bool gone;      // what the sweep must do
        };
        const int day = 24 * 3600;
        const Entry entries[] = {
            {"run-pc-700-1.a1b2c3d4e5f6", -3600, true, true, true},
            {"run-pc-700-2.a1b2c3d4e5f6", 25 * 3600, true, true, true},   // stamped a day ahead
            {"run-pc-700-3.a1b2c3d4e5f6", -400 * day, true, true, true},  // stamped a year behind
            {"run-pc-700-4.a1b2c3d4e5f6", 0, true, false, true},          // a folder whose lock file went first
            {"run-pc-700-5.a1b2c3d4e5f6", 0, false, true, true},          // a lock file whose folder went first
            {"run-pc-700-6", 0, true, true, true},                        // named before the random part
            {"run-700-9", 0, true, true, true},                           // named before machines were
            {"run-notes", 0, true, false, false},                         // not a run's name
            {"run-pc-x-1.a1b2c3d4e5f6", 0, true, true, false},
            {"run-pc-700-7.A1B2C3D4E5F6", 0, true, true, false},
        };
        const std::string temp = data.Temp();
        auto stamp = [](const std::string& path, int seconds) {
            const timespec at{std::time(nullptr) + seconds, 0};
            const timespec times[2] = {at, at};
            ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        };
        for (const Entry& e : entries) {
            const std::string folder = plat::JoinPath(temp, e.name);
            if (e.folder) {
                plat::CreateDir(folder);
                std::ofstream(folder + "/1.tmp") << "page";
                stamp(folder + "/1.tmp", e.age);
                stamp(folder, e.age);
            }
            if (e.withLock) {
                std::ofstream(folder + ".lock") << "";
                stamp(folder + ".lock", e.age);
            }
        }
        // A live run, made to look old: its lock and its renewals keep it. And a run whose lock
        // another program holds, never renewed: its lock keeps it.
        TRunFolder live;
        ASSERT_EQ(live.Open(), 0);
        const std::string liveFolder = plat::NativeName(live.Folder());
        for (const std::string& f : {liveFolder, liveFolder + ".lock"}) MakeOlder(f, 2 * day);
        const std::string held = plat::JoinPath(temp, "run-pc-701-1.a1b2c3d4e5f6");
        plat::CreateDir(held);
        plat::FileLock holder;
        ASSERT_TRUE(holder.TryAcquire(held + ".lock"));

        auto isGone = [&](const Entry& e) {
            const std::string folder = plat::JoinPath(temp, e.name);
            return !plat::DirectoryExists(folder) && !plat::FileExists(folder + ".lock");
        };
        EXPECT_TRUE(runtest::SweepUntil([&] {
            for (const Entry& e : entries)
                if (e.gone && !isGone(e)) return false;
            return true;
        })) << "the runs that are gone were not all taken";
        for (const Entry& e : entries) {
            const std::string folder = plat::JoinPath(temp, e.name);
            EXPECT_EQ(isGone(e), e.gone) << e.name;
            if (!e.gone) EXPECT_EQ(plat::FileExists(folder + ".lock"), e.withLock) << e.name << ".lock";
        }
        EXPECT_TRUE(live.StillOwned());
        EXPECT_TRUE(plat::DirectoryExists(liveFolder)) << "the live run's folder";
        EXPECT_TRUE(plat::DirectoryExists(held)) << "the run whose lock is held";
        EXPECT_TRUE(plat::FileExists(held + ".lock"));
    }
}

// A run of another machine, whose lock cannot be seen from here (its lock file is free here), stays
// for as long as it renews its lock file, many bounds over; once it stops, it goes.
TEST(RunFolder, ARunThatRenewsStaysAndGoesWhenItStops) {
    testing_support::FuseFolder fuse;
    for (const Place& place : Places(fuse)) {
        SCOPED_TRACE(place.what);
        if (!place.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << place.skip;
        OwnDataFolder data("renewed-run", place.base);
        runtest::ShortRunTimings timings;
        const std::string folder = plat::JoinPath(data.Temp(), "run-pc-1-1.a1b2c3d4e5f6");
        plat::CreateDir(folder);
        std::ofstream(folder + "/1.tmp") << "page";
        std::atomic<bool> renewing{true};
        std::thread otherMachine([&] {
            // What FileLock::Renew writes, with no lock held here.
            for (long n = 0; renewing; ++n) {
                const int fd = ::open((folder + ".lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                const std::string mark = "renewed " + std::to_string(1000000 + n) + "\n";
                if (fd >= 0) {
                    (void)::pwrite(fd, mark.data(), mark.size(), 0);
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(timings.Short().renewMs));
            }
        });
        // Five bounds over, sweeping all along.
        const auto until = std::chrono::steady_clock::now() + 5 * std::chrono::milliseconds(timings.Short().abandonedMs);
        runtest::SweepUntil([&] { return std::chrono::steady_clock::now() > until || !plat::FileExists(folder + "/1.tmp"); });
        EXPECT_TRUE(plat::FileExists(folder + "/1.tmp")) << "a renewed run lost its page";
        renewing = false;
        otherMachine.join();
        EXPECT_TRUE(runtest::SweepUntil([&] { return !plat::DirectoryExists(folder) && !plat::FileExists(folder + ".lock"); }))
            << "a run that stopped renewing stayed";
    }
}

// No sweep goes through a link: a link named like a run (with or without a lock file beside it)
// and links inside a dead run's folder go themselves at most; every file they point to stays.
TEST(RunFolder, ASweepNeverFollowsALink) {
    testing_support::FuseFolder fuse;
    for (const Place& place : Places(fuse)) {
        SCOPED_TRACE(place.what);
        if (!place.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << place.skip;
        OwnDataFolder data("links", place.base);
        runtest::ShortRunTimings timings;
        QTemporaryDir elsewhere;  // someone's folder outside the data folder
        const std::string outside = elsewhere.path().toStdString();
        plat::CreateDir(outside + "/sub");
        for (const std::string& f : {outside + "/keep.txt", outside + "/sub/keep.txt"}) std::ofstream(f) << "keep";
        const std::string temp = data.Temp();
        const std::string linkAlone = temp + "/run-pc-1-1.a1b2c3d4e5f6", linkWithLock = temp + "/run-pc-1-2.a1b2c3d4e5f6",
                          dead = temp + "/run-pc-1-3.a1b2c3d4e5f6";
        ASSERT_EQ(::symlink(outside.c_str(), linkAlone.c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), linkWithLock.c_str()), 0);
        std::ofstream(linkWithLock + ".lock") << "";
        plat::CreateDir(dead);
        std::ofstream(dead + ".lock") << "";
        ASSERT_EQ(::symlink(outside.c_str(), (dead + "/inner").c_str()), 0);
        ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (dead + "/1.tmp").c_str()), 0);
        // A lock file that is a link: no lock file at all.
        ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (temp + "/run-pc-1-4.a1b2c3d4e5f6.lock").c_str()), 0);

        EXPECT_TRUE(runtest::SweepUntil([&] {
            return !plat::DirectoryExists(dead) && !plat::FileExists(dead + ".lock") &&
                   !plat::FileExists(linkWithLock + ".lock");
        }));
        for (const std::string& f : {outside + "/keep.txt", outside + "/sub/keep.txt"}) {
            std::ifstream in(f);
            std::string text;
            in >> text;
            EXPECT_EQ(text, "keep") << f;
        }
        // Folders removed outright, and emptied, never through a link either.
        ClearFolderFiles(linkAlone);
        EXPECT_TRUE(plat::RemoveFolder(linkAlone)) << "the link itself goes";
        EXPECT_TRUE(plat::FileExists(outside + "/keep.txt"));
        EXPECT_TRUE(plat::FileExists(outside + "/sub/keep.txt"));
    }
}

// No two runs ever take one name: not in one program, not in programs on machines of one name
// with one process id (containers, cloned systems), each its own mount of the data folder.
TEST(RunFolder, NamesNeverRepeat) {
    OwnDataFolder data("names");
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        TRunFolder run;
        ASSERT_EQ(run.Open(), 0);
        EXPECT_TRUE(names.insert(run.Folder()).second) << run.Folder();
    }
    // Two machines both called "pc", both running the program as process 1.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::vector<pid_t> machines;
    for (int m = 0; m < 2; ++m) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            if (::unshare(CLONE_NEWUTS | CLONE_NEWPID) != 0) _exit(77);
            const pid_t program = ::fork();
            if (program == 0) {
                if (::sethostname("pc", 2) != 0 || ::getpid() != 1) _exit(78);
                TRunFolder run;
                if (run.Open() != 0) _exit(1);
                const std::string line = plat::NativeName(run.Folder()) + "\n";
                if (::write(out[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
                _exit(0);
            }
            int status = 0;
            ::waitpid(program, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
        }
        machines.push_back(pid);
    }
    ::close(out[1]);
    std::vector<int> results;
    for (pid_t pid : machines) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (results[0] == 77) GTEST_SKIP() << "no namespaces of one's own here (unshare needs root)";
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    const size_t cut = text.find('\n');
    ASSERT_NE(cut, std::string::npos) << text;
    const std::string first = text.substr(0, cut), second = text.substr(cut + 1, text.size() - cut - 2);
    EXPECT_NE(first, second);
    // Both "run-pc-1-<n>.": one machine name, one process id, one count, from the same program.
    EXPECT_EQ(first.substr(0, first.rfind('.')), second.substr(0, second.rfind('.')));
    EXPECT_TRUE(first.find("/run-pc-1-") != std::string::npos) << first;
}

// A run whose folder a sweep took never makes it again, and never removes what is there now
// under that name: its close leaves another's lock and folder as they are.
TEST(RunFolder, ARunWhoseFolderWasTakenLeavesWhatIsThereNow) {
    OwnDataFolder data("taken-folder");
    TRunFolder run;
    ASSERT_EQ(run.Open(), 0);
    const std::string folder = plat::NativeName(run.Folder());
    // A sweep took it, and someone else's files now carry its name.
    ASSERT_TRUE(plat::RemoveFolder(folder));
    ASSERT_TRUE(plat::DeleteFile(folder + ".lock"));
    plat::CreateDir(folder);
    std::ofstream(folder + "/1.tmp") << "another bill";
    plat::FileLock other;
    ASSERT_TRUE(other.TryAcquire(folder + ".lock"));
    EXPECT_FALSE(run.StillOwned());
    TPageFiles pages(run.Folder(), &run);
    pages.Clear();
    run.Close();
    EXPECT_TRUE(plat::FileExists(folder + "/1.tmp"));
    EXPECT_TRUE(plat::FileExists(folder + ".lock"));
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

// A dead run goes while machines sweep in turn, each through a mount of its own: what the sweeps
// compare looks the same through every mount, whatever device and inode numbers each gives (bindfs
// a device of its own, sshfs inode numbers of its own too). So does a folder left without its lock
// file.
TEST(RunFolder, ADeadRunGoesWhileMachinesTakeTurnsSweeping) {
    TwoMachines shared;
    if (!shared.Why().empty()) GTEST_SKIP() << shared.Why();
    testing_support::SshfsFolder third(shared.source.path().toStdString());
    OwnDataFolder data("turns", shared.first.Path());
    runtest::ShortRunTimings timings;
    const std::string temp = data.Temp(), name = "/turns/data/temp/run-pc-9-1.a1b2c3d4e5f6.lock";
    LeaveDeadRun(temp, "run-pc-9-1.a1b2c3d4e5f6");
    LeaveDeadRun(temp, "run-pc-9-2.a1b2c3d4e5f6", false);
    std::vector<std::string> machines = {shared.first.Path() + "/turns", shared.second.Path() + "/turns"};
    struct stat one{}, two{};
    ASSERT_EQ(::stat((shared.first.Path() + name).c_str(), &one), 0);
    ASSERT_EQ(::stat((shared.second.Path() + name).c_str(), &two), 0);
    ASSERT_NE(one.st_dev, two.st_dev) << "the two mounts give the file one device: they show nothing";
    if (third.Why().empty()) {
        struct stat three{};
        ASSERT_EQ(::stat((third.Path() + name).c_str(), &three), 0);
        ASSERT_NE(one.st_ino, three.st_ino) << "sshfs gives the file its inode number: it shows nothing";
        machines.push_back(third.Path() + "/turns");
    } else {
        std::cout << "no machine on sshfs: " << third.Why() << "\n";
    }
    EXPECT_TRUE(SweepInTurnsUntil(machines, [&] {
        return RunGone(temp, "run-pc-9-1.a1b2c3d4e5f6") && RunGone(temp, "run-pc-9-2.a1b2c3d4e5f6");
    })) << "a dead run stayed while machines swept in turn";
}

// A live run seen from another machine, which cannot see its lock, stays many bounds over: the run
// renews its lock file by itself, and when the handle to it went stale (a share that reconnected)
// it opens the file again and renews through the new handle.
TEST(RunFolder, ALiveRunStaysForAMachineThatCannotSeeItsLock) {
    TwoMachines shared;
    if (!shared.Why().empty()) GTEST_SKIP() << shared.Why();
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "its handle went stale" : "renewing");
        OwnDataFolder data("seen-from-afar", shared.first.Path());
        runtest::ShortRunTimings timings;
        TRunFolder run;
        ASSERT_EQ(run.Open(), 0);
        const std::string folder = plat::NativeName(run.Folder());
        std::ofstream(folder + "/1.tmp") << "page";
        const std::string before = testing_support::FileBytes(folder + ".lock");
        if (stale) {
            ASSERT_TRUE(MakeHandleStale(folder + ".lock"));
        }
        // Five bounds over, the other machine sweeping all along.
        const auto until =
            std::chrono::steady_clock::now() + 5 * std::chrono::milliseconds(timings.Short().abandonedMs);
        {
            runtest::ModuleFolderIs otherMachine(shared.second.Path() + "/seen-from-afar");
            runtest::SweepUntil(
                [&] { return std::chrono::steady_clock::now() > until || !plat::FileExists(folder + "/1.tmp"); });
        }
        EXPECT_TRUE(plat::FileExists(folder + "/1.tmp")) << "a live run lost its page";
        EXPECT_TRUE(run.StillOwned());
        const std::string after = testing_support::FileBytes(folder + ".lock");
        EXPECT_NE(after, before) << "never renewed";
        // Renewed by the same holder: the number drawn for it ends every mark.
        EXPECT_EQ(after.substr(after.size() - 18), before.substr(before.size() - 18));
        run.Close();
        EXPECT_TRUE(RunGone(data.Temp(), folder.substr(folder.rfind('/') + 1))) << "the closed run left its folder";
    }
}

// A run whose lock file was taken and is now another's, or whose share came back with other bytes
// under its lock file's name (zeros that a crashed server left, binary, a file short or long) or
// a link (even to a file that holds the run's own mark), never takes that file back, whatever
// handle it holds: its renewals fail, it no longer counts the file as its own, and its close
// leaves that file and the folder as they are. On a local disk its handle is made stale by hand;
// through sshfs, which knows files by their names (a file put in place of another looks the same
// through a handle of before), by cutting the connection.
TEST(RunFolder, ARunNeverTakesBackALockFileThatIsNotItsOwn) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another's mark", "renewed 0000000000000001 1111111111111111\n"},
        {"64 zero bytes", std::string(64, '\0')},
        {"binary with a zero early on", std::string("renew\0\xff\x01", 8) + std::string(56, '\x7f')},
        {"42 bytes, zeros in the first half", std::string(20, '\0') + std::string(22, 'a')},
        {"a short file", "renewed 1"},
        {"an empty file", ""},
        {"a long file", std::string(100000, 'x')},
        {"a link to a file that holds the run's own mark", ""},
    };
    QTemporaryDir source, elsewhere;
    testing_support::SshfsFolder sshfs(source.path().toStdString());
    for (const bool throughSshfs : {false, true}) {
        SCOPED_TRACE(throughSshfs ? "through sshfs, its connection cut" : "on a local disk, its handle stale");
        if (throughSshfs && !sshfs.Why().empty()) GTEST_SKIP() << "through sshfs: " << sshfs.Why();  // the last place
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            OwnDataFolder data("not-taken-back", throughSshfs ? sshfs.Path() : std::string());
            runtest::ShortRunTimings timings;
            TRunFolder run;
            ASSERT_EQ(run.Open(), 0);
            const std::string folder = plat::NativeName(run.Folder());
            // The run's folder as the share itself holds it.
            const std::string shared =
                throughSshfs ? source.path().toStdString() + folder.substr(sshfs.Path().size()) : folder;
            const std::string lockFile = shared + ".lock";
            const bool link = std::string(c.what).starts_with("a link");
            const std::string own = testing_support::FileBytes(lockFile),
                              target = elsewhere.path().toStdString() + "/own-mark";
            if (throughSshfs) {
                ASSERT_TRUE(sshfs.Cut());
            } else {
                ASSERT_TRUE(MakeHandleStale(lockFile));
            }
            // A sweep took it, and other bytes, or a link, now carry its name.
            ASSERT_TRUE(plat::DeleteFile(lockFile));
            if (link) {
                std::ofstream(target, std::ios::binary) << own;
                ASSERT_EQ(::symlink(target.c_str(), lockFile.c_str()), 0);
            } else {
                std::ofstream(lockFile, std::ios::binary) << c.bytes;
            }
            std::ofstream(shared + "/1.tmp") << "another bill";
            // The run's own renewals find it out.
            EXPECT_TRUE(runtest::SweepUntil([&] { return !run.StillOwned(); }, std::chrono::seconds(30)))
                << "the run still counts another's file as its own";
            run.Close();
            if (link) {
                struct stat st{};
                EXPECT_TRUE(::lstat(lockFile.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link was removed";
                EXPECT_EQ(testing_support::FileBytes(target), own) << "renewed through a link";
            } else {
                EXPECT_EQ(testing_support::FileBytes(lockFile), c.bytes);
            }
            EXPECT_EQ(testing_support::FileBytes(shared + "/1.tmp"), "another bill");
        }
    }
}

// A run whose handle went stale so that it no longer shows the file at all (as an NFS handle
// does) takes its lock file back when it closes, and removes its folder and lock file.
TEST(RunFolder, ARunWhoseHandleWentStaleRemovesItsFolderOnClose) {
    OwnDataFolder data("stale-close");
    TRunTimings t = runtest::ShortRunTimings::Short();
    t.renewMs = 10 * 60 * 1000;  // no renewal before the close
    runtest::ShortRunTimings timings(t);
    TRunFolder run;
    ASSERT_EQ(run.Open(), 0);
    const std::string folder = plat::NativeName(run.Folder());
    const int held = DescriptorOf(folder + ".lock");
    ASSERT_GE(held, 0);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::dup2(nothing, held), held);
    ::close(nothing);
    EXPECT_FALSE(run.StillOwned());
    run.Close();
    EXPECT_TRUE(RunGone(data.Temp(), folder.substr(folder.rfind('/') + 1))) << "the closed run left its folder";
}

// The file system's clock stepped forward between two sweeps, by far more than the bound, within
// one renewal of a live run that this machine cannot see: the run stays. A dead one still goes once
// the sweeps have seen it unchanged for long enough besides the step.
TEST(RunFolder, AStepOfTheClockTakesNoLiveRun) {
    OwnDataFolder data("clock-step");
    TRunTimings t = runtest::ShortRunTimings::Short();
    t.renewMs = 3000;  // the two sweeps below fall well within one renewal
    runtest::ShortRunTimings timings(t);
    const std::string name = "run-pc-5-1.a1b2c3d4e5f6";
    LeaveDeadRun(data.Temp(), name);  // its lock free: another machine's
    TRunFolder::RemoveAbandoned();
    ShiftLedger(data.Temp(), -3600 * 1000LL);
    TRunFolder::RemoveAbandoned();
    EXPECT_FALSE(RunGone(data.Temp(), name)) << "an hour's step of the clock took a run between two of its renewals";
    EXPECT_TRUE(runtest::SweepUntil([&] { return RunGone(data.Temp(), name); })) << "the dead run stayed";
}

// The file system's clock set back a day: what the sweeps recorded lies in the future, and starts
// again, so that a dead run still goes within the bound and nothing is kept for ever.
TEST(RunFolder, AClockSetBackStartsALeftoverAgain) {
    OwnDataFolder data("clock-back");
    runtest::ShortRunTimings timings;
    const std::string name = "run-pc-5-2.a1b2c3d4e5f6";
    LeaveDeadRun(data.Temp(), name);
    TRunFolder::RemoveAbandoned();
    ShiftLedger(data.Temp(), 24 * 3600 * 1000LL);
    EXPECT_TRUE(runtest::SweepUntil([&] { return RunGone(data.Temp(), name); }, std::chrono::seconds(30)))
        << "a run recorded in the future was kept";
}

// A ledger entry that cannot be true (damaged on the share: numbers at the ends of their range,
// negative, out of order) starts again as a first sighting: the next sweep leaves the run it
// records, as it would a run just seen, and the sweeps still clear the dead run within the bound.
TEST(RunFolder, ALedgerEntryThatCannotBeTrueStartsAgain) {
    constexpr long long kHour = 3600 * 1000LL;
    const struct {
        const char* what;
        std::function<void(long long&, long long&, long long&)> damage;
    } cases[] = {
        {"a first sighting at the smallest number",
         [](long long& first, long long&, long long&) { first = std::numeric_limits<long long>::min(); }},
        {"a last sighting at the smallest number",
         [](long long&, long long& last, long long&) { last = std::numeric_limits<long long>::min(); }},
        {"negative sightings",
         [](long long& first, long long& last, long long&) {
             first = -2 * kHour;
             last = -1;
         }},
        {"a first sighting after the last",
         [](long long& first, long long& last, long long&) {
             first = last;
             last -= 2 * kHour;
         }},
        {"a negative longest wait",
         [](long long& first, long long&, long long& wait) {
             first -= 2 * kHour;
             wait = -1;
         }},
        {"a longest wait at the largest number",
         [](long long&, long long&, long long& wait) { wait = std::numeric_limits<long long>::max(); }},
        {"a longest wait longer than the sightings span",
         [](long long& first, long long& last, long long& wait) {
             first = last - kHour;
             wait = 2 * kHour;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDataFolder data("damaged-ledger");
        runtest::ShortRunTimings timings;
        const std::string name = "run-pc-5-5.a1b2c3d4e5f6";
        LeaveDeadRun(data.Temp(), name);
        TRunFolder::RemoveAbandoned();
        RewriteLedger(data.Temp(), c.damage);
        TRunFolder::RemoveAbandoned();
        EXPECT_FALSE(RunGone(data.Temp(), name)) << "a damaged record took the run as old at once";
        EXPECT_TRUE(runtest::SweepUntil([&] { return RunGone(data.Temp(), name); }, std::chrono::seconds(30)))
            << "a damaged record kept a dead run";
    }
}

// Runs named as programs that never renewed them wait the longer bound: a preview of such a
// program, open for longer than today's bound, keeps its pages.
TEST(RunFolder, RunsOfOlderNamesWaitTheLongerBound) {
    OwnDataFolder data("older-names");
    TRunTimings t = runtest::ShortRunTimings::Short();
    t.olderFormAbandonedMs = 10 * t.abandonedMs;
    runtest::ShortRunTimings timings(t);
    const std::string today = "run-pc-5-3.a1b2c3d4e5f6", older = "run-pc-5-4", oldest = "run-5-5";
    for (const std::string& name : {today, older, oldest}) LeaveDeadRun(data.Temp(), name);
    ASSERT_TRUE(runtest::SweepUntil([&] { return RunGone(data.Temp(), today); }));
    EXPECT_FALSE(RunGone(data.Temp(), older)) << "gone after today's bound";
    EXPECT_FALSE(RunGone(data.Temp(), oldest)) << "gone after today's bound";
    EXPECT_TRUE(runtest::SweepUntil([&] { return RunGone(data.Temp(), older) && RunGone(data.Temp(), oldest); }));
}

// Whatever has the ledger's name (a FIFO, a device, a folder, a link, a file of another form), a
// sweep never waits on it and never goes through it: it reads it as no ledger and puts its own in
// its place, so that dead runs still go. A folder it cannot replace: it says so once, naming it.
TEST(RunFolder, WhateverHasTheLedgersNameNeverStopsASweep) {
    QTemporaryDir elsewhere;
    const std::string outside = elsewhere.path().toStdString() + "/keep.txt";
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        bool runGoes;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, true},
        {"a device", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }, true},
        {"a link", [&](const std::string& p) { return ::symlink(outside.c_str(), p.c_str()) == 0; }, true},
        {"a file of another form",
         [](const std::string& p) { return bool(std::ofstream(p) << "velora sweep ledger 1\nx 1 2\n"); }, true},
        {"a folder", [](const std::string& p) { return plat::CreateDir(p) == 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(outside) << "keep";
        OwnDataFolder data("ledger-kinds");
        runtest::ShortRunTimings timings;
        const std::string ledger = plat::JoinPath(data.Temp(), "sweep-ledger"), name = "run-pc-6-1.a1b2c3d4e5f6";
        if (!c.make(ledger)) {
            std::cout << "cannot make " << c.what << " here: " << std::strerror(errno) << "\n";
            continue;
        }
        LeaveDeadRun(data.Temp(), name);
        // A sweep stuck on the name is let go after a while, and fails the case.
        std::atomic<bool> swept{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 600 && !swept; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!swept) {
                ADD_FAILURE() << "a sweep waited on the ledger's name";
                ::close(::open(ledger.c_str(), O_WRONLY | O_NONBLOCK));
            }
        });
        testing::internal::CaptureStderr();
        TRunFolder::RemoveAbandoned();
        swept = true;
        watchdog.join();
        const bool gone =
            runtest::SweepUntil([&] { return RunGone(data.Temp(), name); }, std::chrono::seconds(c.runGoes ? 60 : 3));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gone, c.runGoes);
        EXPECT_EQ(testing_support::FileBytes(outside), "keep");
        if (c.runGoes) {
            EXPECT_TRUE(said.empty()) << said;
        } else {
            EXPECT_TRUE(said.find(ledger) != std::string::npos) << said;
            EXPECT_EQ(said.find(ledger), said.rfind(ledger)) << "said more than once: " << said;
        }
    }
}

}  // namespace
