// The print-manager control library: the coclass Pendrel and the four COM server exports.
#include "control/PendrelControl.h"
#include "platform/com/com_server.h"
#include "platform/base/files.h"
#include "platform/base/version.h"

using namespace plat;

namespace {

// The toolbox bitmap that the registration names: a printer with a page, navy on white.
constexpr std::array<uint16_t, 16> kPrinterRows = {
    0b0000000000000000,
    0b0001111111111000,
    0b0001000000001000,
    0b0001011111101000,
    0b0001000000001000,
    0b0111111111111110,
    0b0100000000000010,
    0b0100000000001010,
    0b0100000000000010,
    0b0111111111111110,
    0b0001000000001000,
    0b0001011111001000,
    0b0001000000001000,
    0b0001111111111000,
    0b0000000000000000,
    0b0000000000000000,
};
VELORA_MODULE_RESOURCE(kToolboxBitmap,
                       ResourceRecord(ResourceKind::Bitmap, kPendrelToolboxBitmap, ToolboxBitmap(kPrinterRows, 4, 15)));

const ComServer& Server() {
    static const ComServer server = [] {
        ClassRegistration r;
        r.clsid = CLSID_Pendrel;
        r.description = "Pendrel Control";
        r.progId = kPendrelProgId;
        r.programmable = true;
        r.control = true;
        r.toolboxBitmap = kPendrelToolboxBitmap;
        r.miscStatus = kPendrelMiscStatus;
        r.typeLib = LIBID_PendrelProj;
        r.version = "1.0";
        return ComServer(RegistrationOf(*PendrelTypeLib()), {{std::move(r), &CreatePendrel}});
    }();
    return server;
}

}  // namespace

VELORA_COM_SERVER_EXPORTS(Server)
