// The print-manager control library: the coclass Pendrel and the four COM server exports.
#include "control/PendrelControl.h"
#include "platform/com/com_server.h"
#include "platform/base/files.h"

using namespace plat;

namespace {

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
