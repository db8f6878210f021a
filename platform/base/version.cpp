/*
 * Finds the build's version record and tagged resource records by scanning the raw bytes of a
 * module file, without parsing its format. ReadModuleImage loads at most the first 64 MiB of the
 * file. ReadFileVersion and ReadFileResource each search those bytes for their own tag and skip
 * any match that does not parse, so a stray copy of a tag does not stop the search.
 */
#include "platform/base/version.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace plat {
namespace {

VELORA_MODULE_VERSION_RECORD(kVersionRecord);

constexpr std::streamsize kMaxScan = 64LL * 1024 * 1024;

// The first kMaxScan bytes of a file; empty when it cannot be read.
std::vector<char> ReadModuleImage(const std::string& nativePath) {
    std::vector<char> data;
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) return data;
    char chunk[65536];
    // Reads whole 64 KiB chunks. Because kMaxScan is a multiple of the chunk size, the data never
    // grows past kMaxScan.
    while (in && static_cast<std::streamsize>(data.size()) < kMaxScan) {
        in.read(chunk, sizeof chunk);
        data.insert(data.end(), chunk, chunk + in.gcount());
    }
    return data;
}

uint32_t LittleEndian(const char* p, int bytes) {
    uint32_t v = 0;
    // Builds the value from the highest byte down: the bytes 34 12 with bytes = 2 give 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

}  // namespace

bool ReadFileVersion(const std::string& nativePath, uint16_t version[4]) {
    const std::vector<char> data = ReadModuleImage(nativePath);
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
            // Each part takes at most five digits, so it stays at or below 99999 before the clamp
            // to 65535.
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

std::optional<std::string> ReadFileResource(const std::string& nativePath, ResourceKind kind, uint16_t id) {
    const std::vector<char> data = ReadModuleImage(nativePath);
    const std::string tag = std::string("Velora") + "Resource:";
    for (auto it = data.begin();; ++it) {
        it = std::search(it, data.end(), tag.begin(), tag.end());
        if (it == data.end()) return std::nullopt;
        const size_t at = static_cast<size_t>(it - data.begin());
        // If the header would run past the data, the search ends, since any later tag lies even
        // closer to the end.
        if (data.size() - at < kResourceHeaderSize) return std::nullopt;
        const char* head = data.data() + at + kResourceTagSize;
        const uint32_t size = LittleEndian(head + 3, 4);
        if (head[0] != static_cast<char>(kind) || LittleEndian(head + 1, 2) != id) continue;
        // A record whose length runs past the scanned data is skipped, and the search goes on.
        if (data.size() - at - kResourceHeaderSize < size) continue;
        return std::string(data.data() + at + kResourceHeaderSize, size);
    }
}

std::string ReadFileDescription(const std::string& nativePath) {
    return ReadFileResource(nativePath, ResourceKind::Description, 1).value_or(std::string());
}

}  // namespace plat
