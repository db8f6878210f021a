// Loads arbitrary bytes as an XML data packet. A refused packet must leave the set closed; an
// accepted one must read, navigate and write back, and its XML must be stable from then on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/data/dataset.h"

namespace {

void Touch(TClientDataSet& ds) {
    for (ds.First(); !ds.Eof(); ds.Next())
        for (TField* f : ds.FieldList()) {
            (void)f->DisplayText();
            (void)f->IsNull();
        }
    if (ds.FieldCount() > 0) {
        try {
            ds.SetIndexFieldNames(ds.Fields(0)->FieldName());
            ds.Last();
        } catch (const Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!plat::LooksLikeXmlPacket(text)) text = "<" + text;
    TClientDataSet ds;
    try {
        ds.SetData(std::vector<uint8_t>(text.begin(), text.end()));
    } catch (const Exception&) {
        if (ds.Active() || ds.FieldCount() != 0 || ds.RecordCount() != 0) std::abort();
        return 0;
    }
    Touch(ds);
    // Written once, the XML reads back to the same XML and the same binary packet.
    std::string first = ds.XMLData();
    std::vector<uint8_t> binary = ds.Data();
    TClientDataSet again;
    again.SetData(std::vector<uint8_t>(first.begin(), first.end()));
    std::string second = again.XMLData();
    TClientDataSet third;
    third.SetData(std::vector<uint8_t>(second.begin(), second.end()));
    if (third.XMLData() != second) std::abort();
    TClientDataSet fromBinary;
    fromBinary.SetData(binary);
    if (fromBinary.Data() != binary) std::abort();
    return 0;
}
