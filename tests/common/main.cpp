// Test main: a QApplication (offscreen platform) and a private registry, module folder and home;
// every test checks that no error reached the application's event dispatch, and a message box
// or dialog that no presenter of the test answers fails the test instead of waiting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/private_folder.h"
#include "common/unanswered_boxes.h"
#include "common/unguarded_errors.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop.h"

namespace {
std::string g_privateFolder;
}  // namespace

namespace testing_support {

const std::string& PrivateFolder() { return g_privateFolder; }
std::string PrivateRegistryFile() { return g_privateFolder.empty() ? std::string() : g_privateFolder + "/registry.ini"; }
std::string PrivateHome() { return g_privateFolder.empty() ? std::string() : g_privateFolder + "/home"; }

}  // namespace testing_support

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char tmpl[] = "/tmp/velora-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) {
        std::perror("velora tests: no private folder");
        return 1;
    }
    g_privateFolder = dir;
    // Always this program's own, even when the environment names others: programs that run
    // side by side would otherwise share one settings file and data folder.
    setenv("VELORA_REGISTRY", testing_support::PrivateRegistryFile().c_str(), 1);
    setenv("VELORA_MODULE_DIR", dir, 1);
    setenv("XDG_RUNTIME_DIR", dir, 0);  // private (0700), so Qt has no complaint about it
    // The home and the user's configuration, cache and data folders too: Qt keeps the file
    // dialogs' history in its configuration, and libraries keep caches there. Set before the
    // application exists, which reads them.
    const std::string home = testing_support::PrivateHome();
    if (mkdir(home.c_str(), 0700) != 0) {
        std::perror(("velora tests: no private home " + home).c_str());
        rmdir(dir);
        return 1;
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    plat::QuietenPlatformNotes();
    plat::Application app(argc, argv);
    testing_support::CheckUnguardedErrorsInEveryTest();
    testing_support::FailOnUnansweredBoxes();
    int rc = RUN_ALL_TESTS();
    std::string cmd = std::string("rm -rf '") + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
    return rc;
}
