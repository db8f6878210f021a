// Feeds arbitrary bytes to the three template readers: they may refuse, never crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/TemplateFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto attempt = [&](auto read) {
        TMemoryStream s(bytes);
        try {
            read(s);
        } catch (const Exception&) {
        }
    };
    attempt([](TStream& s) { ReadTemplateStream(s); });
    attempt([](TStream& s) { ReadPageFile(s, 0xAA63); });
    attempt([](TStream& s) { ReadTemplateFile(s); });
    return 0;
}
