// Run folders of several programs in one data folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/PageFiles.h"
#include "engine/run/run_fixture.h"

namespace {

// Another program cleaning the data folder (its probe takes each run lock for an instant, also
// between a live run's creating its lock file and locking it) never makes a live run fail to take
// its own folder. The cleaner here probes the lock file that the next run will take, again and
// again, as TRunFolder::RemoveAbandoned does to each lock file it finds.
TEST(RunFolder, ACleanerBesideAnOpenerNeverFailsIt) {
    const std::string previous = std::getenv("VELORA_MODULE_DIR");
    const std::string module = plat::JoinPath(previous, "cleaner-beside-opener");
    plat::RemoveFolder(module);
    plat::CreateDir(module);
    setenv("VELORA_MODULE_DIR", module.c_str(), 1);
    runtest::EnsureDataFolder();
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
    for (int i = 0; i < kOpens; ++i) {
        TRunFolder run;
        if (const int error = run.Open(); error != 0) {
            failures.push_back(error);
            continue;
        }
        // "run-<process>-<n>": the next is n + 1.
        const std::string folder = plat::NativeName(run.Folder());
        const size_t dash = folder.rfind('-');
        std::lock_guard<std::mutex> hold(guard);
        nextLock = folder.substr(0, dash + 1) + std::to_string(std::stoi(folder.substr(dash + 1)) + 1) + ".lock";
    }
    stop = true;
    cleaner.join();
    setenv("VELORA_MODULE_DIR", previous.c_str(), 1);
    plat::RemoveFolder(module);
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kOpens << " opens failed, the first with error "
                                  << failures.front();
}

}  // namespace
