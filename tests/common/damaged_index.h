// Damage in an SQLite file that the quick check does not see: one byte of a key changed in an
// index's root page, so that a lookup through the index misses the row while a scan of the
// table still finds it.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/data/sqlite.h"

namespace testing_support {

// Changes the last byte of `key` (as stored, UTF-8) on the root page of the index `index` of
// the database file `path` to another letter. False when the key is not on that page.
inline bool HideKeyInIndex(const std::string& path, const std::string& index, const std::string& key) {
    int64_t root = 0, pageSize = 0;
    {
        plat::SqliteDatabase db;
        db.Open(path, 1000);
        plat::SqliteStatement q(db, "SELECT rootpage FROM sqlite_master WHERE type='index' AND name=:name");
        q.BindText("name", index);
        if (!q.Step()) return false;
        root = q.ColumnInt(0);
        plat::SqliteStatement size(db, "PRAGMA page_size");
        if (!size.Step()) return false;
        pageSize = size.ColumnInt(0);
    }
    const std::streamoff start = static_cast<std::streamoff>((root - 1) * pageSize);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string page(static_cast<size_t>(pageSize), '\0');
    file.seekg(start);
    file.read(page.data(), static_cast<std::streamsize>(page.size()));
    const size_t at = page.find(key);
    if (!file || key.empty() || at == std::string::npos) return false;
    const size_t last = at + key.size() - 1;
    // Another letter, not the same one in the other case (names compare without ASCII case).
    const char other = (page[last] | 0x20) == 'z' ? 'Y' : 'Z';
    file.seekp(start + static_cast<std::streamoff>(last));
    file.put(other);
    return static_cast<bool>(file.flush());
}

}  // namespace testing_support
