// The folder that the test main makes for its program alone: the settings file
// (VELORA_REGISTRY) and the module folder (VELORA_MODULE_DIR) lie in it, whatever the
// environment named when the program started, so that programs running side by side never
// share them. So does a home of the program's own (HOME, and XDG_CONFIG_HOME, XDG_CACHE_HOME
// and XDG_DATA_HOME below it), so that what Qt and the libraries keep for the user (the file
// dialogs' history, caches) never lands in the home the program was started with. Child
// processes that a test starts inherit these values; a test that gives a child another
// environment must give it these (or folders of its own) too.
#pragma once
#include <string>

namespace testing_support {

// The private folder; empty when the test main could not make it.
const std::string& PrivateFolder();
// The settings file in it.
std::string PrivateRegistryFile();
// The home folder in it; empty when the test main could not make the private folder.
std::string PrivateHome();

}  // namespace testing_support
