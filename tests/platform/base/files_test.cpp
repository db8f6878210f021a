#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "platform/base/files.h"

TEST(Files, FindFileIgnoringCase) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    for (const char* name : {"Table_M.XML", "table_m.xml", "RPDB.MDB", "rpdb.mdb.bak", "Config.Cfg", "config.CFG"})
        std::ofstream(plat::JoinPath(folder, name)) << name;
    struct {
        const char* wanted;
        const char* found;
    } cases[] = {
        {"table_m.xml", "table_m.xml"},  // the exact spelling first
        {"Table_M.XML", "Table_M.XML"},
        {"TABLE_m.xml", "Table_M.XML"},  // else the first match in byte order
        {"RPDB.mdb", "RPDB.MDB"},
        {"CONFIG.CFG", "Config.Cfg"},
        {"rpdb.mdb.", "rpdb.mdb."},      // no match: the name as given
        {"table_b.xml", "table_b.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::FindFileIgnoringCase(folder, c.wanted), plat::JoinPath(folder, c.found)) << c.wanted;
    // folders are not files; a missing folder finds nothing
    std::filesystem::create_directory(plat::JoinPath(folder, "TEMP"));
    EXPECT_EQ(plat::FindFileIgnoringCase(folder, "temp"), plat::JoinPath(folder, "temp"));
    EXPECT_EQ(plat::FindFileIgnoringCase(folder + "/none", "a"), folder + "/none/a");
}
