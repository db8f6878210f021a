// The build's version, the version record that our own modules carry, and the resources a
// module may carry beside it (strings, bitmaps, its version description), read from the file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#define VELORA_VERSION_MAJOR 1
#define VELORA_VERSION_MINOR 0
#define VELORA_VERSION_RELEASE 0
#define VELORA_VERSION_BUILD 1

#define VELORA_VERSION_STR2(x) #x
#define VELORA_VERSION_STR(x) VELORA_VERSION_STR2(x)
// The version record of this build: a tag, then four dotted numbers and a NUL. Every module
// that links the reader below holds it; a module that does not declares it itself.
#define VELORA_MODULE_VERSION_RECORD(name)                                                        \
    [[gnu::used]] constexpr char name[] =                                                         \
        "VeloraFile" "Version:" VELORA_VERSION_STR(VELORA_VERSION_MAJOR) "." VELORA_VERSION_STR(  \
            VELORA_VERSION_MINOR) "." VELORA_VERSION_STR(VELORA_VERSION_RELEASE) "." VELORA_VERSION_STR(VELORA_VERSION_BUILD)

namespace plat {

// The four version numbers (major, minor, release, build) of a file that carries the
// version record of this build family; false for any other file (or one that cannot be read).
bool ReadFileVersion(const std::string& nativePath, uint16_t version[4]);

// ---- module resources ----
// A resource is a record in the module's data: a tag, its kind, its number (2 bytes), its
// length (4 bytes, little-endian) and its bytes. Define one at namespace scope with
//   VELORA_MODULE_RESOURCE(kName, plat::ResourceRecord(plat::ResourceKind::String, 100, plat::ResourceText("Strixel")));
enum class ResourceKind : char {
    String = 'S',
    Bitmap = 'B',       // a whole .bmp file
    Description = 'D',  // the version block's file description (number 1)
};

inline constexpr size_t kResourceTagSize = 15;
inline constexpr size_t kResourceHeaderSize = kResourceTagSize + 1 + 2 + 4;

template <size_t N>
constexpr std::array<char, kResourceHeaderSize + N> ResourceRecord(ResourceKind kind, uint16_t id,
                                                                   const std::array<char, N>& data) {
    std::array<char, kResourceHeaderSize + N> r{};
    // The tag in two pieces, so that no single literal holds it whole.
    constexpr char a[] = "Velora";
    constexpr char b[] = "Resource:";
    size_t n = 0;
    for (size_t i = 0; i + 1 < sizeof a; ++i) r[n++] = a[i];
    for (size_t i = 0; i + 1 < sizeof b; ++i) r[n++] = b[i];
    r[n++] = static_cast<char>(kind);
    r[n++] = static_cast<char>(id & 0xFF);
    r[n++] = static_cast<char>(id >> 8);
    for (int i = 0; i < 4; ++i) r[n++] = static_cast<char>((static_cast<uint32_t>(N) >> (8 * i)) & 0xFF);
    for (size_t i = 0; i < N; ++i) r[n++] = data[i];
    return r;
}

// The bytes of a string literal without its NUL.
template <size_t N>
constexpr std::array<char, N - 1> ResourceText(const char (&text)[N]) {
    std::array<char, N - 1> r{};
    for (size_t i = 0; i + 1 < N; ++i) r[i] = text[i];
    return r;
}

// A toolbox bitmap: a 16 x 16, 16-colour .bmp file in two colours of the standard palette.
// rows[0] is the top row; in each row the highest bit is the leftmost pixel, a set bit has
// colour ink and a clear one colour paper (palette indexes 0-15).
inline constexpr size_t kToolboxBitmapSize = 246;
constexpr std::array<char, kToolboxBitmapSize> ToolboxBitmap(const std::array<uint16_t, 16>& rows, uint8_t ink,
                                                             uint8_t paper) {
    std::array<char, kToolboxBitmapSize> b{};
    size_t n = 0;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[n++] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put('B' | ('M' << 8), 2);
    put(kToolboxBitmapSize, 4);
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
    // Rows bottom up, two pixels a byte.
    for (int row = 15; row >= 0; --row) {
        for (int pair = 0; pair < 8; ++pair) {
            uint8_t byte = 0;
            for (int half = 0; half < 2; ++half) {
                const int x = pair * 2 + half;
                const bool set = (rows[row] >> (15 - x)) & 1;
                byte = static_cast<uint8_t>((byte << 4) | ((set ? ink : paper) & 0xF));
            }
            b[n++] = static_cast<char>(byte);
        }
    }
    return b;
}

// The bytes of resource `id` of `kind` in the module file; empty when the file cannot be read
// or holds no such resource.
std::optional<std::string> ReadFileResource(const std::string& nativePath, ResourceKind kind, uint16_t id);
// The version description of a module file (empty when it has none).
std::string ReadFileDescription(const std::string& nativePath);

}  // namespace plat

// Keeps a resource record in the module even though no code refers to it.
#define VELORA_MODULE_RESOURCE(name, record) [[gnu::used]] constexpr auto name = record
