// The folder that the test main makes for its program alone: the settings file
// (VELORA_REGISTRY) and the module folder (VELORA_MODULE_DIR) lie in it, whatever the
// environment named when the program started, so that programs running side by side never
// share them. Child processes that a test starts must be given these values (or folders of
// their own) too.
#pragma once
#include <string>

namespace testing_support {

// The private folder; empty when the test main could not make it.
const std::string& PrivateFolder();
// The settings file in it.
std::string PrivateRegistryFile();

}  // namespace testing_support
