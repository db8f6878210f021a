// Damage in an SQLite file that the quick check does not see: one byte of a key changed in an
// index's root page, so that a lookup through the index misses the row while a scan of the
// table still finds it.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/data/sqlite.h"

namespace testing_support {

// Where the root page of the index `index` lies in the database file `path`.
struct IndexRootPage {
    std::streamoff start = 0;
    int64_t size = 0;
};

inline bool FindIndexRootPage(const std::string& path, const std::string& index, IndexRootPage& page) {
    plat::SqliteDatabase db;
    db.Open(path, 1000);
    plat::SqliteStatement q(db, "SELECT rootpage FROM sqlite_master WHERE type='index' AND name=:name");
    q.BindText("name", index);
    if (!q.Step()) return false;
    const int64_t root = q.ColumnInt(0);
    plat::SqliteStatement size(db, "PRAGMA page_size");
    if (!size.Step()) return false;
    page.size = size.ColumnInt(0);
    page.start = static_cast<std::streamoff>((root - 1) * page.size);
    return root > 0;
}

// Opens the database file `path` for reading and writing and reads the root page of the index
// `index` into `page`; false when it cannot be found or read.
inline bool ReadIndexRootPage(const std::string& path, const std::string& index, IndexRootPage& root,
                              std::fstream& file, std::string& page) {
    if (!FindIndexRootPage(path, index, root)) return false;
    file.open(path, std::ios::in | std::ios::out | std::ios::binary);
    page.assign(static_cast<size_t>(root.size), '\0');
    file.seekg(root.start);
    file.read(page.data(), static_cast<std::streamsize>(page.size()));
    return static_cast<bool>(file);
}

// Changes the last byte of `key` (as stored, UTF-8) on the root page of the index `index` of
// the database file `path` to another letter. False when the key is not on that page.
inline bool HideKeyInIndex(const std::string& path, const std::string& index, const std::string& key) {
    IndexRootPage root;
    std::fstream file;
    std::string page;
    if (!ReadIndexRootPage(path, index, root, file, page)) return false;
    const size_t at = page.find(key);
    if (key.empty() || at == std::string::npos) return false;
    const size_t last = at + key.size() - 1;
    // Another letter, not the same one in the other case (names compare without ASCII case).
    const char other = (page[last] | 0x20) == 'z' ? 'Y' : 'Z';
    file.seekp(root.start + static_cast<std::streamoff>(last));
    file.put(other);
    return static_cast<bool>(file.flush());
}

namespace damaged_index_detail {

// An SQLite varint at `at`; `at` moves past it.
inline uint64_t Varint(const std::string& page, size_t& at) {
    uint64_t value = 0;
    for (int i = 0; i < 9 && at < page.size(); ++i) {
        const auto byte = static_cast<uint8_t>(page[at++]);
        if (i == 8) return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) break;
    }
    return value;
}

}  // namespace damaged_index_detail

// Changes column `column` of the entry whose leading columns are the integers `entry` on the
// root page of the index `index` (a leaf page, as in a small database) to the integer `to`,
// without moving a byte: a stored 0 or 1 (no bytes of its own) becomes the other, a one-byte
// integer another one-byte integer. False when no entry matches or `to` does not fit there.
inline bool ChangeIntegerInIndex(const std::string& path, const std::string& index,
                                 const std::vector<int64_t>& entry, size_t column, int64_t to) {
    using damaged_index_detail::Varint;
    IndexRootPage root;
    std::fstream file;
    std::string page;
    if (!ReadIndexRootPage(path, index, root, file, page)) return false;
    if (page.empty() || page[0] != 0x0a) return false;  // 0x0a: a leaf of an index
    const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(page[i]); };
    const size_t cells = (size_t{byteAt(3)} << 8) | byteAt(4);
    for (size_t c = 0; c < cells; ++c) {
        size_t at = (size_t{byteAt(8 + 2 * c)} << 8) | byteAt(9 + 2 * c);
        Varint(page, at);  // the payload's size
        const size_t record = at;
        const size_t headerEnd = record + Varint(page, at);
        // Each column: where its serial type lies, the type, where its value lies.
        struct Column {
            size_t typeAt;
            uint64_t type;
            size_t valueAt;
        };
        std::vector<Column> columns;
        size_t valueAt = headerEnd;
        while (at < headerEnd && at < page.size()) {
            const size_t typeAt = at;
            const uint64_t type = Varint(page, at);
            columns.push_back({typeAt, type, valueAt});
            static const size_t kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
            valueAt += type < 12 ? (type < 10 ? kSizes[type] : 0) : (type - 12 - type % 2) / 2;
        }
        if (column >= columns.size() || entry.size() > columns.size()) continue;
        const auto value = [&](const Column& col, int64_t& v) {
            if (col.type == 8 || col.type == 9) v = static_cast<int64_t>(col.type - 8);
            else if (col.type == 1 && col.valueAt < page.size()) v = static_cast<int8_t>(page[col.valueAt]);
            else return false;
            return true;
        };
        bool matches = true;
        for (size_t i = 0; i < entry.size() && matches; ++i) {
            int64_t v = 0;
            matches = value(columns[i], v) && v == entry[i];
        }
        if (!matches) continue;
        const Column& col = columns[column];
        if ((col.type == 8 || col.type == 9) && (to == 0 || to == 1)) {
            file.seekp(root.start + static_cast<std::streamoff>(col.typeAt));
            file.put(static_cast<char>(8 + to));
        } else if (col.type == 1 && to >= -128 && to <= 127) {
            file.seekp(root.start + static_cast<std::streamoff>(col.valueAt));
            file.put(static_cast<char>(static_cast<int8_t>(to)));
        } else {
            return false;
        }
        return static_cast<bool>(file.flush());
    }
    return false;
}

}  // namespace testing_support
