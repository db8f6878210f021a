// Version records and resources found in a file by their tag.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/files.h"
#include "platform/base/version.h"

namespace {

// Bytes copies all N chars of the array, including embedded NUL bytes. Records whose payload holds
// '\0' therefore stay whole when they are joined into one string; going through a const char*
// would cut them at the first NUL.
template <size_t N>
std::string Bytes(const std::array<char, N>& a) {
    return std::string(a.data(), a.size());
}

TEST(ModuleResources, FoundByKindAndNumber) {
    const std::string text = Bytes(plat::ResourceRecord(plat::ResourceKind::String, 100, plat::ResourceText("abc")));
    const std::string bin = Bytes(plat::ResourceRecord(plat::ResourceKind::Bitmap, 300, std::array<char, 3>{'\0', 'x', '\0'}));
    const std::string desc = Bytes(plat::ResourceRecord(plat::ResourceKind::Description, 1, plat::ResourceText("Mod")));
    // A record whose length runs past the end of the file is no resource.
    const std::string cut = Bytes(plat::ResourceRecord(plat::ResourceKind::String, 7, plat::ResourceText("long text")));
    const std::string path = plat::JoinPath(plat::ModuleFolder(), "resources.bin");
    // The file mixes noise with records: "junk" before the first record, a free-standing text
    // between two records, and a last record with its final two bytes cut off. The reader must
    // therefore find each record by its tag, not by its offset.
    std::ofstream(path, std::ios::binary) << "junk" << text << bin << "Velora" << desc << cut.substr(0, cut.size() - 2);

    EXPECT_EQ(plat::ReadFileResource(path, plat::ResourceKind::String, 100).value_or("<none>"), "abc");
    EXPECT_EQ(plat::ReadFileResource(path, plat::ResourceKind::Bitmap, 300).value_or("<none>"), std::string("\0x\0", 3));
    EXPECT_EQ(plat::ReadFileDescription(path), "Mod");
    // A lookup matches only when kind and number both agree: Bitmap 100 and String 300 each share
    // one field with a stored record, but neither shares both.
    EXPECT_FALSE(plat::ReadFileResource(path, plat::ResourceKind::Bitmap, 100));
    EXPECT_FALSE(plat::ReadFileResource(path, plat::ResourceKind::String, 300));
    EXPECT_FALSE(plat::ReadFileResource(path, plat::ResourceKind::String, 7));
    // For a missing file ReadFileResource gives an empty optional, while ReadFileDescription gives
    // empty text.
    EXPECT_FALSE(plat::ReadFileResource(path + ".missing", plat::ResourceKind::String, 100));
    EXPECT_EQ(plat::ReadFileDescription(path + ".missing"), "");
}

}  // namespace
