// The test main's private settings file, module folder and home: this program's own, whatever
// the environment named when it started (the ctest entry PrivateFoldersUnderASharedEnvironment
// starts it with both variables naming one shared folder, TestProgramsLeaveTheirHomeAlone with
// a home that must stay empty).
#include <gtest/gtest.h>

#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/private_folder.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"

namespace {

// A variable as the program found it at its start (the kernel's copy, which setenv leaves alone).
std::optional<std::string> StartValue(const std::string& name) {
    std::ifstream in("/proc/self/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string lead = name + "=";
    for (size_t at = 0; at < all.size();) {
        const size_t end = std::min(all.find('\0', at), all.size());
        if (all.compare(at, lead.size(), lead) == 0) return all.substr(at + lead.size(), end - at - lead.size());
        at = end + 1;
    }
    return std::nullopt;
}

bool Inside(const std::string& path, const std::string& folder) {
    return !folder.empty() && (path == folder || path.rfind(folder + "/", 0) == 0);
}

}  // namespace

TEST(PrivateFolder, SettingsFileAndModuleFolderAreThisProgramsOwn) {
    const std::string own = testing_support::PrivateFolder();
    ASSERT_FALSE(own.empty());
    // A folder that mkdtemp made for this user alone.
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0) << own;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // What the code under test uses.
    EXPECT_EQ(plat::Registry::FilePath(), own + "/registry.ini");
    EXPECT_EQ(plat::ModuleFolder(), own);

    // A file or folder that the starting environment named is not used, and holds nothing of ours.
    for (const char* name : {"VELORA_REGISTRY", "VELORA_MODULE_DIR"}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> started = StartValue(name);
        if (!started || started->empty()) continue;
        EXPECT_NE(*started, std::getenv(name));
        EXPECT_FALSE(Inside(own, *started)) << own << " lies in " << *started;
    }
}

TEST(PrivateFolder, HomeAndTheUsersFoldersAreThisProgramsOwn) {
    const std::string home = testing_support::PrivateHome();
    ASSERT_FALSE(home.empty());
    EXPECT_TRUE(Inside(home, testing_support::PrivateFolder())) << home;
    struct stat st {};
    ASSERT_EQ(stat(home.c_str(), &st), 0) << home;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    const struct {
        const char* name;
        std::string value;
    } expected[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_DATA_HOME", home + "/.local/share"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const char* now = std::getenv(e.name);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now, e.value);
        const std::optional<std::string> started = StartValue(e.name);
        if (started && !started->empty()) {
            EXPECT_FALSE(Inside(home, *started)) << home << " lies in " << *started;
        }
    }
    // Where Qt keeps the user's settings (the file dialogs' history among them) and caches.
    for (auto where : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericCacheLocation,
                       QStandardPaths::GenericDataLocation, QStandardPaths::HomeLocation}) {
        const std::string path = QStandardPaths::writableLocation(where).toStdString();
        EXPECT_TRUE(Inside(path, home)) << path;
    }
}
