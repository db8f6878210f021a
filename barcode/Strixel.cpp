// The barcode control library: its one class and the four COM server exports.
#include "barcode/Strixel_i.h"
#include "barcode/prnBarCode.h"
#include "platform/com/com_server.h"
#include "platform/base/files.h"

using namespace plat;

namespace {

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
        TypeLibRegistration lib{LIBID_STRIXELLib, "1.0", "Strixel 1.0 Type Library", {{IID_IprnBarCode, "IprnBarCode"}}};
        return ComServer(std::move(lib), {{std::move(r), &CreateComInstance<CprnBarCode>}});
    }();
    return server;
}

}  // namespace

VELORA_COM_SERVER_EXPORTS(Server)
