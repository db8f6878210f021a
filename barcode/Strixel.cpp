// The barcode control library: its one class and the four COM server exports.
#include "barcode/Strixel_i.h"
#include "barcode/prnBarCode.h"
#include "platform/com/com_server.h"
#include "platform/base/files.h"
#include "platform/base/version.h"

using namespace plat;

namespace {

// The toolbox bitmap: a 16 x 16, 16-colour .bmp of black bars on white.
constexpr std::array<char, 246> ToolboxBitmap() {
    std::array<char, 246> b{};
    size_t n = 0;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[n++] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put('B' | ('M' << 8), 2);
    put(246, 4);
    put(0, 4);
    put(118, 4);  // file header, info header and palette come before the pixels
    put(40, 4);
    put(16, 4);
    put(16, 4);
    put(1, 2);
    put(4, 2);
    put(0, 4);
    put(128, 4);
    put(0, 4);
    put(0, 4);
    put(16, 4);
    put(0, 4);
    // The standard 16-colour palette, as blue, green, red, 0.
    constexpr uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (uint32_t c : palette) put(c, 4);
    // Rows bottom up, two pixels a byte; bars in rows 2 to 13, a white border around them.
    constexpr uint16_t bars = 0b0110100110110110;
    for (int row = 0; row < 16; ++row) {
        for (int pair = 0; pair < 8; ++pair) {
            uint8_t byte = 0;
            for (int half = 0; half < 2; ++half) {
                const int x = pair * 2 + half;
                const bool bar = row >= 2 && row <= 13 && x >= 1 && x <= 14 && ((bars >> (15 - x)) & 1);
                byte = static_cast<uint8_t>((byte << 4) | (bar ? 0x0 : 0xF));
            }
            b[n++] = static_cast<char>(byte);
        }
    }
    return b;
}

VELORA_MODULE_VERSION_RECORD(kVersionRecord);
VELORA_MODULE_RESOURCE(kDescription, ResourceRecord(ResourceKind::Description, 1, ResourceText("Strixel Module")));
VELORA_MODULE_RESOURCE(kProjectName, ResourceRecord(ResourceKind::String, 100, ResourceText("Strixel")));
VELORA_MODULE_RESOURCE(kToolboxBitmap, ResourceRecord(ResourceKind::Bitmap, 101, ToolboxBitmap()));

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
