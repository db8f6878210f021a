// Feeds arbitrary bytes to the three template readers: they may refuse, never crash.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/formats/TemplateFormat.h"

// Readers measure cell texts, which needs the font database of a GUI application.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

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
