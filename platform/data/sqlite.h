// A thin layer over the SQLite C API: a connection that waits for locks, prepared
// statements with named parameters, transactions that roll back unless committed.
// Texts handed in and out here are UTF-8; callers convert GBK at their edge.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat {

// A failed SQLite call; the message is the library's own text (GBK, as every Exception).
class ESqliteError : public Exception {
public:
    ESqliteError(const AnsiString& message, int code) : Exception(message), code_(code) {}
    // The SQLite result code (SQLITE_BUSY, SQLITE_NOTADB, ...).
    int Code() const { return code_; }

private:
    int code_;
};

// Raises ESqliteError (SQLITE_CANTOPEN) naming the path as too long when SQLite could not open a
// database there: its full path, with room for the journal's name beside it, passes the limit of
// SQLite's file system layer (about 500 bytes).
void CheckSqlitePath(const std::string& path);

// One connection. Everything raises ESqliteError on failure.
class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens the file (UTF-8 path), creating it when missing; a path too long is refused as
    // CheckSqlitePath says. A statement that finds the file locked by another connection
    // retries for up to busyTimeoutMs milliseconds.
    void Open(const std::string& path, int busyTimeoutMs);
    void Close() noexcept;
    bool IsOpen() const { return db_ != nullptr; }

    // Runs one or more statements without parameters or results.
    void Execute(const std::string& sql);
    // Row id of the last inserted row of this connection.
    int64_t LastInsertRowId() const;
    // True when no explicit transaction is open.
    bool AutoCommit() const;

private:
    friend class SqliteStatement;
    sqlite3* db_ = nullptr;
};

// A prepared statement. Parameters are bound by name without the leading colon: the
// statement "... WHERE FNames= :FNames" takes Bind("FNames", ...).
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // An unknown parameter name raises.
    void Bind(std::string_view name, int64_t value);
    void BindText(std::string_view name, std::string_view utf8);
    void BindBlob(std::string_view name, const void* data, size_t size);

    // Advances; true while a row is ready, false once the statement is done.
    bool Step();
    // Steps to the end (for statements without results).
    void Run();
    // Makes the statement ready to run again; bindings stay.
    void Reset() noexcept;

    // Column of the current row by its name, ignoring ASCII case; an unknown name raises.
    int ColumnIndex(std::string_view name) const;
    bool IsNull(int column) const;
    int64_t ColumnInt(int column) const;
    std::string ColumnText(int column) const;
    std::vector<uint8_t> ColumnBlob(int column) const;

    bool IsNull(std::string_view name) const { return IsNull(ColumnIndex(name)); }
    int64_t ColumnInt(std::string_view name) const { return ColumnInt(ColumnIndex(name)); }
    std::string ColumnText(std::string_view name) const { return ColumnText(ColumnIndex(name)); }
    std::vector<uint8_t> ColumnBlob(std::string_view name) const { return ColumnBlob(ColumnIndex(name)); }

private:
    int ParameterIndex(std::string_view name) const;
    void Check(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction (the write lock is taken at once, waiting up to the
// busy timeout); ROLLBACK on destruction unless Commit ran.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void Commit();

private:
    SqliteDatabase& db_;
    bool open_ = false;
};

}  // namespace plat
