// The whole content of a file, for tests that compare files byte for byte.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// The bytes of the file at path; empty when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace testing_support
