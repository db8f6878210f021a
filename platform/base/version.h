// The build's version and the version record that our own modules carry.
#pragma once
#include <cstdint>
#include <string>

#define VELORA_VERSION_MAJOR 1
#define VELORA_VERSION_MINOR 0
#define VELORA_VERSION_RELEASE 0
#define VELORA_VERSION_BUILD 1

namespace plat {

// The four version numbers (major, minor, release, build) of a file that carries the
// version record of this build family; false for any other file (or one that cannot be read).
bool ReadFileVersion(const std::string& nativePath, uint16_t version[4]);

}  // namespace plat
