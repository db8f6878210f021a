// Files left by a writer that was killed: tests make them look as old as such a file gets.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

namespace testing_support {

// Sets the file's last change back by seconds; false when it cannot be changed.
inline bool MakeOlder(const std::string& path, int seconds) {
    const timespec past{std::time(nullptr) - seconds, 0};
    const timespec times[2] = {past, past};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace testing_support
