/*
 * Wraps one SQLite connection and its prepared statements, and turns SQLite's result codes into
 * SqliteError. A statement borrows the connection's raw handle, so it has to be destroyed before
 * the database object. Values are bound first, then rows are stepped through and their columns
 * read; Run does the stepping itself and leaves the statement reset and unbound.
 */
#include "platform/sqlite_database.h"

#include <sqlite3.h>

namespace platform {
namespace {

[[noreturn]] void Fail(sqlite3* db, int code) {
    throw SqliteError(db ? sqlite3_errmsg(db) : sqlite3_errstr(code), code);
}

} // namespace

bool SqliteError::Corrupt() const {
    // Extended codes keep the primary code in their low byte: 779 (SQLITE_CORRUPT_INDEX) & 0xff is
    // 11, SQLITE_CORRUPT.
    int primary = code_ & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    // A failed prepare leaves stmt_ null, so nothing leaks although the destructor does not run
    // after this throw.
    if (rc != SQLITE_OK) Fail(db, rc);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::Bind(int position, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller may pass a
    // temporary string.
    int rc = sqlite3_bind_text(stmt_, position, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int position, long long value) {
    int rc = sqlite3_bind_int64(stmt_, position, value);
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

bool SqliteStatement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Lets the statement be run again after the failure; the reset repeats the failed step's
    // error, so Fail still reads the right message.
    sqlite3_reset(stmt_);
    Fail(db_, rc);
}

void SqliteStatement::Run() {
    while (Step()) {
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string SqliteStatement::Text(int column) const {
    // The text is fetched before its size, because the fetch may convert the value and the size
    // must be that of the UTF-8 form. SQL NULL comes back as an empty string.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

long long SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

SqliteDatabase::SqliteDatabase(const std::string& path) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close. The close is
        // needed here because SQLite can hand out a handle even when opening fails.
        SqliteError error(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc), rc);
        sqlite3_close(db_);
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process holding the file briefly is waited for, but only so
    // long: the writes come from the window's thread, and a change that
    // fails is written again with the next one.
    sqlite3_busy_timeout(db_, 200);
}

SqliteDatabase::~SqliteDatabase() {
    // SQLite refuses this close while a statement is still unfinalized, and the connection would
    // then stay open.
    sqlite3_close(db_);
}

void SqliteDatabase::Exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string what = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(what, rc);
    }
}

long long SqliteDatabase::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

} // namespace platform
