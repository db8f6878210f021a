// The registry's batches: one write of the file for many calls, failures raised, state restored.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/registry.h"

using plat::Registry;

namespace {

const char kKey[] = "HKEY_CURRENT_USER\\Software\\BatchTest";

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points the registry at another file for one test.
class OtherRegistryFile {
public:
    explicit OtherRegistryFile(const std::string& path) : saved_(Registry::FilePath()) {
        setenv("VELORA_REGISTRY", path.c_str(), 1);
    }
    ~OtherRegistryFile() { setenv("VELORA_REGISTRY", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Sets (or, with no value, unsets) environment variables for a scope.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first, it->second->c_str(), 1);
            else unsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

// Without a file named, the settings live in the user's configuration folder: with HOME unset,
// under the home folder the user database gives, never under the root folder. Naming the file
// makes nothing (the user's own home stays as it is); the first write makes its folder.
TEST(RegistryFile, WithoutHomeTheUserDatabaseNamesTheFolder) {
    const passwd* user = getpwuid(getuid());
    if (!user || !user->pw_dir || !*user->pw_dir) GTEST_SKIP() << "this user has no home folder in the user database";
    const std::string home = user->pw_dir;
    const std::string scratch = testing::TempDir() + "registry-xdg-" + std::to_string(getpid());
    struct {
        std::optional<std::string> home, xdg;
        std::string folder;
    } cases[] = {
        {std::nullopt, std::nullopt, home + "/.config"},
        {std::string(), std::nullopt, home + "/.config"},
        {std::nullopt, scratch, scratch},
    };
    for (const auto& c : cases) {
        ScopedEnvironment env;
        env.Set("VELORA_REGISTRY", std::nullopt);
        env.Set("HOME", c.home);
        env.Set("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(Registry::FilePath(), c.folder + "/Velora/registry.ini") << "XDG_CONFIG_HOME " << c.xdg.value_or("unset");
    }
    EXPECT_NE(access(scratch.c_str(), F_OK), 0) << "naming the settings file made its folder";
    {
        ScopedEnvironment env;
        env.Set("VELORA_REGISTRY", std::nullopt);
        env.Set("XDG_CONFIG_HOME", scratch);
        Registry::WriteString(kKey, "Name", "first");
        EXPECT_EQ(Registry::ReadString(kKey, "Name").value_or("<none>"), "first");
    }
    EXPECT_NE(FileText(scratch + "/Velora/registry.ini").find("first"), std::string::npos);
    std::remove((scratch + "/Velora/registry.ini").c_str());
    std::remove((scratch + "/Velora").c_str());
    std::remove(scratch.c_str());
}

TEST(RegistryBatch, CallsShareOneCopyWrittenOnceAtTheEnd) {
    Registry::WriteString(kKey, "Kept", "before");
    const std::string path = Registry::FilePath();
    const std::string before = FileText(path);
    Registry::Batch([&] {
        Registry::WriteString(kKey, "Name", "value");
        Registry::WriteInteger(kKey, "Count", 7);
        Registry::Batch([&] { Registry::DeleteValue(kKey, "Kept"); });  // joins the outer batch
        Registry::CreateKey(std::string(kKey) + "\\Sub");
        // Reads inside the batch see its writes; the file is not written yet.
        EXPECT_EQ(Registry::ReadString(kKey, "Name").value_or("<none>"), "value");
        EXPECT_FALSE(Registry::ReadValue(kKey, "Kept"));
        EXPECT_TRUE(Registry::KeyExists(std::string(kKey) + "\\Sub"));
        EXPECT_EQ(FileText(path), before);
    });
    EXPECT_NE(FileText(path), before);
    EXPECT_EQ(Registry::ReadString(kKey, "Name").value_or("<none>"), "value");
    EXPECT_EQ(std::get<int32_t>(Registry::ReadValue(kKey, "Count").value()), 7);
    EXPECT_FALSE(Registry::ReadValue(kKey, "Kept"));
    EXPECT_TRUE(Registry::KeyExists(std::string(kKey) + "\\Sub"));
}

TEST(RegistryBatch, AnErrorInsideEndsTheBatch) {
    EXPECT_THROW(Registry::Batch([] {
                     Registry::WriteString(kKey, "Half", "done");
                     throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    // Later calls write the file themselves again.
    const std::string path = Registry::FilePath();
    const std::string before = FileText(path);
    Registry::WriteString(kKey, "After", "written");
    EXPECT_NE(FileText(path), before);
    EXPECT_EQ(Registry::ReadString(kKey, "After").value_or("<none>"), "written");
}

TEST(RegistryBatch, AFileThatCannotBeWrittenIsReported) {
    // A regular file where the registry's folder should be: nothing can be written below it.
    const std::string blocker = Registry::FilePath() + ".blocker";
    std::ofstream(blocker) << "x";
    {
        OtherRegistryFile other(blocker + "/registry.ini");
        EXPECT_THROW(Registry::Batch([] { Registry::WriteString(kKey, "Name", "value"); }), plat::ERegistryException);
        EXPECT_THROW(Registry::WriteString(kKey, "Name", "value"), plat::ERegistryException);
    }
    std::remove(blocker.c_str());
}
