#include "platform/base/version.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace plat {
namespace {

#define VELORA_STR2(x) #x
#define VELORA_STR(x) VELORA_STR2(x)

// The record every module linking this unit holds: a tag, then four dotted numbers and a NUL.
__attribute__((used)) const char kVersionRecord[] =
    "VeloraFileVersion:" VELORA_STR(VELORA_VERSION_MAJOR) "." VELORA_STR(VELORA_VERSION_MINOR) "." VELORA_STR(
        VELORA_VERSION_RELEASE) "." VELORA_STR(VELORA_VERSION_BUILD);

constexpr std::streamsize kMaxScan = 64LL * 1024 * 1024;

}  // namespace

bool ReadFileVersion(const std::string& nativePath, uint16_t version[4]) {
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) return false;
    std::vector<char> data;
    char chunk[65536];
    while (in && static_cast<std::streamsize>(data.size()) < kMaxScan) {
        in.read(chunk, sizeof chunk);
        data.insert(data.end(), chunk, chunk + in.gcount());
    }
    // The tag is put together here so that this code's own text does not hold it whole.
    std::string tag = std::string("VeloraFile") + "Version:";
    auto it = data.begin();
    while (true) {
        it = std::search(it, data.end(), tag.begin(), tag.end());
        if (it == data.end()) return false;
        auto p = it + static_cast<long>(tag.size());
        uint32_t numbers[4] = {0, 0, 0, 0};
        int part = 0;
        bool ok = true;
        int digits = 0;
        for (; p != data.end() && *p != '\0'; ++p) {
            if (*p >= '0' && *p <= '9' && digits < 5) {
                numbers[part] = numbers[part] * 10 + static_cast<uint32_t>(*p - '0');
                ++digits;
            } else if (*p == '.' && digits > 0 && part < 3) {
                ++part;
                digits = 0;
            } else {
                ok = false;
                break;
            }
        }
        if (ok && part == 3 && digits > 0 && p != data.end()) {
            for (int i = 0; i < 4; ++i) version[i] = static_cast<uint16_t>(std::min<uint32_t>(numbers[i], 0xFFFF));
            return true;
        }
        ++it;
    }
}

}  // namespace plat
