/*
 * Wraps the SQLite C API in a connection, prepared statements and a transaction guard, and turns
 * every failing result code into an ESqliteError whose text is converted with ToGbk.
 * SqliteDatabase owns the connection handle. SqliteStatement copies that handle when it is built,
 * so the statement has to be destroyed before its database is closed or reopened.
 * SqliteTransaction issues BEGIN IMMEDIATE, COMMIT and ROLLBACK through SqliteDatabase::Execute.
 * It checks AutoCommit so that it skips a rollback when no transaction is left open.
 */
#include "platform/data/sqlite.h"

#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace plat {

namespace {

// The connection's own message is more specific than the generic text for the code, so it is
// preferred whenever a handle exists.
[[noreturn]] void Raise(sqlite3* db, int rc) {
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw ESqliteError(ToGbk(text ? text : "SQLite error"), rc);
}

// SQLite keeps the journal's name (the database's own and "-journal") within the same limit.
constexpr size_t kJournalSuffix = 8;

}  // namespace

// If the default VFS is missing, the check is skipped. When getcwd fails, a relative path is
// measured as it stands.
void CheckSqlitePath(const std::string& path) {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) return;
    char buffer[PATH_MAX];
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/')
        if (::getcwd(buffer, sizeof buffer)) absolute = std::string(buffer) + "/" + path;
    // SQLite builds the full path element by element in a buffer of its limit, following links
    // as it goes; the path it arrives at must leave room for the journal's suffix.
    const size_t slash = absolute.rfind('/');
    std::string resolved = absolute;
    // Only the directory is resolved, since the file itself may not exist yet. If realpath fails,
    // for example because the directory is missing, the unresolved absolute path is measured
    // instead.
    if (slash != std::string::npos && ::realpath(slash == 0 ? "/" : absolute.substr(0, slash).c_str(), buffer)) {
        resolved = buffer;
        if (resolved.back() != '/') resolved += '/';
        resolved += absolute.substr(slash + 1);
    }
    const size_t buffered = static_cast<size_t>(vfs->mxPathname);
    // For example, an mxPathname of 512 gives a limit of 504 bytes.
    const size_t limit = buffered - kJournalSuffix;
    const bool walkFits = absolute.size() < buffered;
    if (resolved.size() <= limit && walkFits) return;
    // The message reports the path that broke the limit: the resolved one when the element walk
    // fits, otherwise the absolute one.
    const std::string& shown = walkFits ? resolved : absolute;
    throw ESqliteError(ToGbk("数据库文件的路径太长（" + std::to_string(shown.size()) + " 字节，SQLite 最多接受 " +
                             std::to_string(limit) + " 字节）：" + shown),
                       SQLITE_CANTOPEN);
}

// ---- SqliteDatabase ----

SqliteDatabase::~SqliteDatabase() { Close(); }

void SqliteDatabase::Open(const std::string& path, int busyTimeoutMs) {
    // The previous connection is closed first, and db_ is assigned only after success, so a failed
    // Open leaves the object closed.
    Close();
    CheckSqlitePath(path);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // The message is copied before sqlite3_close, because closing frees the handle that owns
        // it.
        ESqliteError error(ToGbk(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc);
        sqlite3_close(db);
        throw error;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    db_ = db;
}

void SqliteDatabase::Close() noexcept {
    if (db_) {
        // Statements are owned by RAII objects that end before their connection.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void SqliteDatabase::Execute(const std::string& sql) {
    if (!db_) throw ESqliteError("database not open", SQLITE_MISUSE);
    char* message = nullptr;
    // Every statement in sql is run in turn, and execution stops at the first error.
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        // The message is allocated by SQLite, so it is copied before it is freed with
        // sqlite3_free.
        sqlite3_free(message);
        throw ESqliteError(ToGbk(text), rc);
    }
}

// Returns 0 when no connection is open.
int64_t SqliteDatabase::LastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }


// A closed database counts as autocommit, so a transaction's destructor then does nothing.
bool SqliteDatabase::AutoCommit() const { return !db_ || sqlite3_get_autocommit(db_) != 0; }

// ---- SqliteStatement ----

SqliteStatement::SqliteStatement(SqliteDatabase& db, const std::string& sql) : db_(db.db_) {
    if (!db_) throw ESqliteError("database not open", SQLITE_MISUSE);
    // Only the first statement in sql is compiled, and any text after it is ignored.
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) Raise(db_, rc);
    // SQL made only of whitespace or comments compiles to a null statement.
    if (!stmt_) throw ESqliteError("empty SQL statement", SQLITE_MISUSE);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Check(int rc) const {
    if (rc != SQLITE_OK) Raise(db_, rc);
}

// The colon is added here, so parameters written with another prefix such as @ or $ are never
// found. SQLite reports index 0 for an unknown name.
int SqliteStatement::ParameterIndex(std::string_view name) const {
    std::string key = ":";
    key.append(name);
    int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
    if (index == 0) throw ESqliteError("unknown parameter " + ToGbk(key), SQLITE_RANGE);
    return index;
}

void SqliteStatement::Bind(std::string_view name, int64_t value) {
    Check(sqlite3_bind_int64(stmt_, ParameterIndex(name), value));
}

void SqliteStatement::BindText(std::string_view name, std::string_view utf8) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away right after
    // the call.
    Check(sqlite3_bind_text64(stmt_, ParameterIndex(name), utf8.data(), utf8.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
}

void SqliteStatement::BindBlob(std::string_view name, const void* data, size_t size) {
    // A zero-length blob is still a blob, not NULL.
    if (size == 0) {
        // Passing bind_blob64 a null data pointer would bind NULL.
        Check(sqlite3_bind_zeroblob(stmt_, ParameterIndex(name), 0));
        return;
    }
    Check(sqlite3_bind_blob64(stmt_, ParameterIndex(name), data, size, SQLITE_TRANSIENT));
}


bool SqliteStatement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // sqlite3_reset gives the error of the failed step and leaves the statement reusable.
    rc = sqlite3_reset(stmt_);
    // This falls back to SQLITE_ERROR if the reset reports OK, so that a failed step never raises
    // with a success code.
    Raise(db_, rc == SQLITE_OK ? SQLITE_ERROR : rc);
}

// Any rows produced are discarded.
void SqliteStatement::Run() {
    while (Step()) {
    }
}

void SqliteStatement::Reset() noexcept { sqlite3_reset(stmt_); }

// This is a linear scan on each call, so every by-name getter pays it once.
int SqliteStatement::ColumnIndex(std::string_view name) const {
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(stmt_, i);
        if (column && SameTextAscii(column, name)) return i;
    }
    throw ESqliteError("unknown column " + ToGbk(name), SQLITE_RANGE);
}

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t SqliteStatement::ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqliteStatement::ColumnText(int column) const {
    // The text is fetched before its size, so that the byte count measures the UTF-8 form. NULL
    // gives an empty string, which is indistinguishable from ''; use IsNull to tell them apart.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
}

std::vector<uint8_t> SqliteStatement::ColumnBlob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // Both NULL and a zero-length blob give an empty vector.
    if (!data || size <= 0) return {};
    return std::vector<uint8_t>(data, data + size);
}

// ---- SqliteTransaction ----

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
    db_.Execute("BEGIN IMMEDIATE");
    // This is set only after BEGIN succeeds.
    open_ = true;
}

SqliteTransaction::~SqliteTransaction() {
    // SQLite may already have rolled back on its own after some errors. In that case ROLLBACK
    // would fail, so AutoCommit is checked first.
    if (open_ && !db_.AutoCommit()) {
        try {
            db_.Execute("ROLLBACK");
        } catch (...) {
            // A failed rollback leaves SQLite to roll back when the connection closes.
        }
    }
}

void SqliteTransaction::Commit() {
    db_.Execute("COMMIT");
    // If COMMIT throws, for example with SQLITE_BUSY, open_ stays true and the destructor rolls
    // back.
    open_ = false;
}

}  // namespace plat
