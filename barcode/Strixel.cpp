// The barcode control library: its one class and the four COM server exports.
#include "barcode/Strixel_i.h"
#include "barcode/prnBarCode.h"
#include "platform/com/com_server.h"
#include "platform/base/files.h"
#include "platform/base/version.h"

using namespace plat;

namespace {

// The toolbox bitmap: black bars on white, in rows 2 to 13 with a white border around them.
constexpr std::array<uint16_t, 16> BarRows() {
    constexpr uint16_t bars = 0b0110100110110110 & 0x7FFE;
    std::array<uint16_t, 16> rows{};
    for (int row = 2; row <= 13; ++row) rows[row] = bars;
    return rows;
}

VELORA_MODULE_VERSION_RECORD(kVersionRecord);
VELORA_MODULE_RESOURCE(kDescription, ResourceRecord(ResourceKind::Description, 1, ResourceText("Strixel Module")));
VELORA_MODULE_RESOURCE(kProjectName, ResourceRecord(ResourceKind::String, 100, ResourceText("Strixel")));
VELORA_MODULE_RESOURCE(kToolboxBitmap, ResourceRecord(ResourceKind::Bitmap, 101, ToolboxBitmap(BarRows(), 0, 15)));

const ComServer& Server() {
    static const ComServer server = [] {
        ClassRegistration r;
        r.clsid = CLSID_prnBarCode;
        r.description = "prnBarCode Class";
        r.progId = "Strixel.prnBarCode.1";
        r.versionIndependentProgId = "Strixel.prnBarCode";
        r.threadingModel = "Apartment";
        r.programmable = true;
        r.control = true;
        r.toolboxBitmap = 101;
        r.miscStatus = 131473;  // recompose on resize, cannot link inside, inside-out,
                                // activate when visible, set client site first
        r.typeLib = LIBID_STRIXELLib;
        r.version = "1.0";
        return ComServer(RegistrationOf(*StrixelTypeLib()), {{std::move(r), &CreateComInstance<CprnBarCode>}});
    }();
    return server;
}

}  // namespace

VELORA_COM_SERVER_EXPORTS(Server)
