// Fuzz target of the OpenType feature reader: the first two bytes give the length of a GSUB
// table, the rest of the bytes after it are a GPOS table. Any bytes are read without a fault,
// and an accepted pair of tables answers for every glyph.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gdi/shaping_triggers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t gsubSize = std::min<size_t>((size_t{data[0]} << 8) | data[1], size - 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto triggers = plat::ShapingTriggers::FromTables(bytes.substr(0, gsubSize), bytes.substr(gsubSize));
    if (triggers) {
        unsigned count = 0;
        for (unsigned glyph = 0; glyph < 70000; ++glyph) count += triggers->Contains(glyph);
        if (count < 70000 - 65536) std::abort();  // glyphs past the table's range always count
    }
    return 0;
}
