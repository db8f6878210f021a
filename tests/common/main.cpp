// Test main: a QApplication (offscreen platform) and a private registry and module folder;
// every test checks that no error reached the application's event dispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/unguarded_errors.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char tmpl[] = "/tmp/velora-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir) {
        std::string reg = std::string(dir) + "/registry.ini";
        setenv("VELORA_REGISTRY", reg.c_str(), 0);
        setenv("VELORA_MODULE_DIR", dir, 0);
        setenv("XDG_RUNTIME_DIR", dir, 0);  // private (0700), so Qt has no complaint about it
    }
    plat::QuietenPlatformNotes();
    plat::Application app(argc, argv);
    testing_support::CheckUnguardedErrorsInEveryTest();
    int rc = RUN_ALL_TESTS();
    if (dir) {
        std::string cmd = std::string("rm -rf '") + dir + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    return rc;
}
