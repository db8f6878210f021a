#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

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
        bool own;  // taken by its owner, who waits out a probe
        int error;
    } cases[] = {
        {"held.lock", false, EWOULDBLOCK},
        {"held.lock", true, ETIMEDOUT},  // held past the wait: not "busy", which a probe is
        {"read-only/a.lock", false, EACCES},
        {"read-only/a.lock", true, EACCES},
        {"plain/a.lock", false, ENOTDIR},
        {"missing/a.lock", true, ENOENT},
    };
    for (const auto& c : cases) {
        plat::FileLock lock;
        const std::string path = plat::JoinPath(folder, c.path);
        EXPECT_FALSE(c.own ? lock.AcquireOwn(path) : lock.TryAcquire(path)) << c.path;
        EXPECT_FALSE(lock.Held()) << c.path;
        EXPECT_EQ(lock.Error(), c.error) << c.path << (c.own ? ", own" : "");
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

// A cleaner's probe of a lock file (RemoveAbandoned) takes its lock for an instant, also between
// the owner's creating the file and locking it: the owner of a lock named for it alone still
// never fails to take it.
TEST(Files, AnOwnLockIsTakenBesideALoopingCleaner) {
    QTemporaryDir dir;
    const std::string path = plat::JoinPath(dir.path().toStdString(), "run-1-1.lock");
    constexpr int kTakes = 5000;
    std::atomic<bool> stop{false};
    std::thread cleaner([&] {
        while (!stop) plat::FileLock::RemoveAbandoned(path);
    });
    std::vector<int> failures;
    for (int i = 0; i < kTakes; ++i) {
        plat::FileLock owner;
        if (!owner.AcquireOwn(path)) failures.push_back(owner.Error());
    }
    stop = true;
    cleaner.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kTakes << " failed, the first with error "
                                  << failures.front();
}
