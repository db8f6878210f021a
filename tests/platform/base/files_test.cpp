#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/file_age.h"
#include "common/fuse_folder.h"
#include "common/permission_bits.h"
#include "platform/base/files.h"
#include "platform/base/stream.h"

TEST(Files, FindFileIgnoringCase) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    for (const char* name : {"Table_M.XML", "table_m.xml", "RPDB.MDB", "rpdb.mdb.bak", "Config.Cfg", "config.CFG"})
        std::ofstream(plat::JoinPath(folder, name)) << name;
    struct {
        const char* wanted;
        const char* found;
    } cases[] = {
        {"table_m.xml", "table_m.xml"},  // the exact spelling first
        {"Table_M.XML", "Table_M.XML"},
        {"TABLE_m.xml", "Table_M.XML"},  // else the first match in byte order
        {"RPDB.mdb", "RPDB.MDB"},
        {"CONFIG.CFG", "Config.Cfg"},
        {"rpdb.mdb.", "rpdb.mdb."},      // no match: the name as given
        {"table_b.xml", "table_b.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::FindFileIgnoringCase(folder, c.wanted), plat::JoinPath(folder, c.found)) << c.wanted;
    // folders are not files; a missing folder finds nothing
    std::filesystem::create_directory(plat::JoinPath(folder, "TEMP"));
    EXPECT_EQ(plat::FindFileIgnoringCase(folder, "temp"), plat::JoinPath(folder, "temp"));
    EXPECT_EQ(plat::FindFileIgnoringCase(folder + "/none", "a"), folder + "/none/a");
}

// A file that cannot be opened or created is named in the error, with the cause in the user's
// words.
TEST(Files, StreamErrorsNameTheFileAndTheCause) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string inFolder = plat::JoinPath(folder, "子目录");
    std::filesystem::create_directory(inFolder);
    struct Case {
        const char* what;
        std::string path;
        bool create;
        std::string text;  // UTF-8
    };
    const Case cases[] = {
        {"missing file", plat::JoinPath(folder, "无.KFL"), false,
         "无法打开文件“" + plat::JoinPath(folder, "无.KFL") + "”：文件或文件夹不存在"},
        {"missing folder", plat::JoinPath(folder, "no/x.pdf"), true,
         "无法创建文件“" + plat::JoinPath(folder, "no/x.pdf") + "”：文件或文件夹不存在"},
        {"a folder", inFolder, true, "无法创建文件“" + inFolder + "”：这是一个文件夹，不是文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            TFileStream stream(c.path, c.create ? TFileMode::fmCreate : TFileMode::fmOpenRead);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(plat::FromGbk(e.Message()), c.text);
            EXPECT_TRUE(c.create ? dynamic_cast<const EFCreateError*>(&e) != nullptr
                                 : dynamic_cast<const EFOpenError*>(&e) != nullptr);
        }
    }
    TMemoryStream empty;
    char byte;
    try {
        empty.ReadBuffer(&byte, 1);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(plat::FromGbk(e.Message()), "读取数据出错");
    }
}

// A lock that cannot be taken says why, in the system's own error number.
TEST(Files, FileLockNamesWhyItCannotBeTaken) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string readOnly = plat::JoinPath(folder, "read-only");
    plat::CreateDir(readOnly);
    chmod(readOnly.c_str(), 0555);
    std::ofstream(plat::JoinPath(folder, "plain")) << "x";
    plat::FileLock other;
    ASSERT_TRUE(other.TryAcquire(plat::JoinPath(folder, "held.lock")));
    testing_support::ScopedPermissionBits bits;
    if (!bits.Held()) GTEST_SKIP() << "permission bits cannot be made to hold";
    struct {
        const char* path;
        bool made;  // a new file taken by its maker (AcquireNew)
        int error;
    } cases[] = {
        {"held.lock", false, EWOULDBLOCK},
        {"held.lock", true, EEXIST},  // the name is taken: the maker takes another
        {"read-only/a.lock", false, EACCES},
        {"read-only/a.lock", true, EACCES},
        {"plain/a.lock", false, ENOTDIR},
        {"missing/a.lock", true, ENOENT},
    };
    for (const auto& c : cases) {
        plat::FileLock lock;
        const std::string path = plat::JoinPath(folder, c.path);
        EXPECT_FALSE(c.made ? lock.AcquireNew(path) : lock.TryAcquire(path)) << c.path;
        EXPECT_FALSE(lock.Held()) << c.path;
        EXPECT_EQ(lock.Error(), c.error) << c.path << (c.made ? ", new" : "");
    }
    chmod(readOnly.c_str(), 0755);
}

// Only a lock file nobody holds is removed; its owner keeps a file that stays the path's.
TEST(Files, OnlyAnAbandonedLockFileIsRemoved) {
    QTemporaryDir dir;
    const std::string path = plat::JoinPath(dir.path().toStdString(), "run.lock");
    EXPECT_FALSE(plat::FileLock::RemoveAbandoned(path)) << "no file";
    plat::FileLock owner;
    ASSERT_TRUE(owner.TryAcquire(path));
    EXPECT_FALSE(plat::FileLock::RemoveAbandoned(path));
    EXPECT_TRUE(plat::FileExists(path));
    owner.Release();
    EXPECT_TRUE(plat::FileLock::RemoveAbandoned(path));
    EXPECT_FALSE(plat::FileExists(path));
    // A lock taken again after the removal is on a new file that the path names.
    ASSERT_TRUE(owner.TryAcquire(path));
    EXPECT_FALSE(plat::FileLock::RemoveAbandoned(path));
    EXPECT_TRUE(plat::FileExists(path));
}

// A file and its lock are never lost to a cleaner while they are held, on a local disk and on a
// FUSE mount, where a lock holds only for the name it was taken by. A cleaner looping on the name
// (with no age rule, the worst case) may take a new file before its maker locks it: the maker
// then fails with EAGAIN and takes another name, and never holds a lock on a file that its name
// no longer names.
TEST(Files, AHeldLockFileIsNeverLostToALoopingCleaner) {
    testing_support::FuseFolder fuse;
    QTemporaryDir local;
    struct Case {
        const char* what;
        std::string folder;
        std::string skip;
    };
    const Case cases[] = {{"a local disk", local.path().toStdString(), ""},
                          {"a FUSE mount (bindfs)", fuse.Path(), fuse.Why()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case: the local disk's result stands.
        if (!c.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << c.skip;
        const std::string path = plat::JoinPath(c.folder, "run-1-1.lock");
        constexpr int kTakes = 2000;
        std::atomic<bool> stop{false};
        std::thread cleaner([&] {
            while (!stop) plat::FileLock::RemoveAbandoned(path);
        });
        std::vector<int> failures;
        int lost = 0;
        for (int i = 0; i < kTakes; ++i) {
            plat::FileLock owner;
            if (!owner.AcquireNew(path)) {
                if (owner.Error() != EAGAIN) failures.push_back(owner.Error());
                continue;
            }
            // Another program's cleaner, in this process: it must find the lock held.
            if (plat::FileLock::RemoveAbandoned(path) || !plat::FileExists(path)) ++lost;
            plat::DeleteFile(path);
        }
        stop = true;
        cleaner.join();
        EXPECT_EQ(lost, 0) << "held lock files that a cleaner removed";
        EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kTakes << " failed, the first with error "
                                      << failures.front();
    }
}

// A lock file is removed only when nobody holds it and it lay untouched for the age given; what
// it guards goes first, under its lock.
TEST(Files, AnAbandonedLockFileGoesOnlyWhenOldEnough) {
    QTemporaryDir dir;
    const std::string path = plat::JoinPath(dir.path().toStdString(), "run.lock");
    std::vector<std::string> events;
    auto remove = [&](int age) {
        // The file system's time: that of a file made beside it now.
        std::ofstream(path + ".now") << "";
        const int now = ::open((path + ".now").c_str(), O_RDONLY);
        const long long nowMs = plat::FileTimeMs(now);
        ::close(now);
        return plat::FileLock::RemoveAbandoned(path, age * 1000LL, nowMs, [&] {
            events.push_back(plat::FileExists(path) ? "guarded removed, lock file there" : "lock file gone first");
        });
    };
    std::ofstream(path) << "";
    EXPECT_FALSE(remove(60)) << "a new file";
    ASSERT_TRUE(testing_support::MakeOlder(path, 120));
    {
        plat::FileLock owner;
        ASSERT_TRUE(owner.TryAcquire(path));
        EXPECT_FALSE(remove(60)) << "a held file";
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(remove(60));
    EXPECT_EQ(events, std::vector<std::string>{"guarded removed, lock file there"});
    EXPECT_FALSE(plat::FileExists(path));
}
