// Loads arbitrary bytes as a binary data packet. A refused packet must leave the set closed;
// an accepted one must read and navigate, and write back exactly the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/data/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (!bytes.empty() && bytes[0] == '<') return 0;  // the XML reader has its own target
    TClientDataSet ds;
    try {
        ds.SetData(bytes);
    } catch (const Exception&) {
        if (ds.Active() || ds.FieldCount() != 0 || ds.RecordCount() != 0) std::abort();
        return 0;
    }
    if (bytes.empty()) return 0;
    for (ds.First(); !ds.Eof(); ds.Next())
        for (TField* f : ds.FieldList()) (void)f->DisplayText();
    if (ds.Data() != bytes) std::abort();
    // The XML form carries the same table (texts aside, which XML cannot hold byte for byte).
    std::string xml = ds.XMLData();
    TClientDataSet back;
    back.SetData(std::vector<uint8_t>(xml.begin(), xml.end()));
    if (back.RecordCount() != ds.RecordCount() || back.FieldCount() != ds.FieldCount()) std::abort();
    return 0;
}
