// Saving a memory stream to a file: the file is always one whole version, whoever saves it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/file_age.h"
#include "platform/base/files.h"
#include "platform/base/partfiles.h"
#include "platform/base/stream.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Two writers saving one file at once, each its own version again and again, while a reader
// reads it: no save fails, every read and the file at the end are one whole version, and no
// temporary file stays beside it.
TEST(StreamSave, TwoWritersSavingOneFileAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/table_m.cds";
    const std::string versions[2] = {std::string(300000, 'a'), std::string(200000, 'b')};
    std::mutex lock;
    std::vector<std::string> failures;
    std::atomic<int> running{2};
    auto writer = [&](int which) {
        TMemoryStream stream;
        stream.WriteBuffer(versions[which].data(), static_cast<int64_t>(versions[which].size()));
        for (int i = 0; i < 60; ++i) {
            try {
                stream.SaveToFile(path);
            } catch (const Exception& e) {
                std::lock_guard<std::mutex> guard(lock);
                failures.push_back(e.what());
            }
        }
        --running;
    };
    std::thread a(writer, 0), b(writer, 1);
    std::vector<size_t> partial;
    while (running > 0) {
        const std::string seen = ReadAll(path);
        if (!seen.empty() && seen != versions[0] && seen != versions[1]) partial.push_back(seen.size());
    }
    a.join();
    b.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed saves, the first: " << failures.front();
    EXPECT_TRUE(partial.empty()) << partial.size() << " reads of a partial file, the first of " << partial.front()
                                 << " bytes";
    const std::string last = ReadAll(path);
    EXPECT_TRUE(last == versions[0] || last == versions[1]) << last.size() << " bytes";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"table_m.cds"});
}

// A saved file has the mode a plain new file gets (0666 less the umask), new or replaced.
TEST(StreamSave, TheFileTakesTheModeOfTheUmask) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/saved.cds";
    struct {
        mode_t umask, mode;
    } cases[] = {{022, 0644}, {027, 0640}, {002, 0664}, {077, 0600}};
    TMemoryStream stream;
    stream.WriteBuffer("data", 4);
    for (const auto& c : cases) {
        const mode_t previous = ::umask(c.umask);
        stream.SaveToFile(path);
        ::umask(previous);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << "umask " << c.umask;
    }
}

// A save killed before its file took the final name leaves ".<file>.velora-XXXXXX.new"; once
// that has lain there untouched for a while, a later save of that file removes it. Until then it
// stays (a lock may hold only on the machine that took it), and so does the file of a live save
// however old it looks, and the files of other names: a user's own "<file>.<six letters>.new" or
// "<file>.backup.new" among them.
TEST(StreamSave, AKilledSavesFileGoesWithALaterSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string path = folder + "/table_m.cds";
    pid_t live = 0;  // the writer that is still saving
    // The name of the file that a writer in another process left, killed or still saving.
    auto leftBy = [&](bool killed) {
        int ready[2];
        if (::pipe(ready) != 0) return std::string();
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(ready[0]);
            std::string made;
            if (plat::CreateHeldFile(folder + "/.table_m.cds.velora-", ".new", made) < 0) _exit(1);
            if (::write(ready[1], made.data(), made.size()) != static_cast<ssize_t>(made.size())) _exit(1);
            if (killed) ::raise(SIGKILL);
            ::pause();
            _exit(0);
        }
        ::close(ready[1]);
        char name[4096];
        const ssize_t n = ::read(ready[0], name, sizeof name);
        ::close(ready[0]);
        if (killed)
            ::waitpid(writer, nullptr, 0);
        else
            live = writer;
        return n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
    };
    const std::string abandoned = leftBy(true), fresh = leftBy(true), held = leftBy(false);
    ASSERT_FALSE(abandoned.empty());
    ASSERT_FALSE(fresh.empty());
    ASSERT_FALSE(held.empty());
    const std::string others[] = {folder + "/.table_b.cds.velora-Ab12Cd.new", folder + "/.table_m.cds.velora-Ab12Cd.bak",
                                  folder + "/.table_m.cds.velora-Ab12C.new", path + ".Ab12Cd.new", path + ".backup.new"};
    for (const std::string& other : others) std::ofstream(other) << "x";
    for (const std::string& file : {abandoned, held})
        ASSERT_TRUE(testing_support::MakeOlder(file, 3600)) << file;
    for (const std::string& file : others) ASSERT_TRUE(testing_support::MakeOlder(file, 3600)) << file;

    TMemoryStream stream;
    stream.WriteBuffer("data", 4);
    stream.SaveToFile(path);
    EXPECT_FALSE(plat::FileExists(abandoned));
    EXPECT_TRUE(plat::FileExists(fresh));
    EXPECT_TRUE(plat::FileExists(held));
    for (const std::string& other : others) EXPECT_TRUE(plat::FileExists(other)) << other;
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
}

}  // namespace
