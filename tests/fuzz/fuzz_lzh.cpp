// Fuzz target of the LZH decoder: arbitrary bytes as a blob must either decode to exactly the
// announced size or raise ElzhException; the same bytes as a source must survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/formats/lzh.h"
#include "platform/base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);

    {
        TMemoryStream blob(bytes), out;
        try {
            DecompressStream(blob, out);
            uint32_t announced = size >= 4 ? data[0] | (data[1] << 8) | (data[2] << 16) |
                                                 (static_cast<uint32_t>(data[3]) << 24)
                                           : 0;
            if (static_cast<uint64_t>(out.Size()) != announced) std::abort();
        } catch (const ElzhException&) {
        }
    }

    {
        TMemoryStream source(bytes), packed, unpacked;
        CompressStream(source, packed);
        DecompressStream(packed, unpacked);
        if (unpacked.Bytes() != bytes) std::abort();
    }
    return 0;
}
