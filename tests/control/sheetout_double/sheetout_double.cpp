// A test double of Sheetout.dll. It appends what it is asked to SHEETOUT_TEST_LOG ("load",
// "SheetExport <reserved> <master bytes> <detail bytes> <mode>", "unload") and writes the packets
// to $SHEETOUT_TEST_LOG.master and .detail. Built without its export (SHEETOUT_WITHOUT_EXPORT) and
// with an export that fails by throwing (SHEETOUT_THROWS).
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "control/sheetout.h"

namespace {
void Log(const std::string& line) {
    const char* path = std::getenv("SHEETOUT_TEST_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}
__attribute__((constructor)) void Loaded() { Log("load"); }
__attribute__((destructor)) void Unloaded() { Log("unload"); }
}  // namespace

#ifndef SHEETOUT_WITHOUT_EXPORT
extern "C" __attribute__((visibility("default"))) int32_t SheetExport(int32_t reserved, const SheetoutPacket* master,
                                                                      const SheetoutPacket* detail, int32_t mode) {
    Log("SheetExport " + std::to_string(reserved) + " " + std::to_string(master ? master->size : 0) + " " +
        std::to_string(detail ? detail->size : 0) + " " + std::to_string(mode));
    if (const char* path = std::getenv("SHEETOUT_TEST_LOG")) {
        for (auto [packet, suffix] : {std::pair{master, ".master"}, std::pair{detail, ".detail"}}) {
            if (!packet || !packet->data) continue;
            if (FILE* f = std::fopen((std::string(path) + suffix).c_str(), "wb")) {
                std::fwrite(packet->data, 1, packet->size, f);
                std::fclose(f);
            }
        }
    }
#ifdef SHEETOUT_THROWS
    throw std::runtime_error("sheet export failed");
#endif
    return 7;
}
#endif
