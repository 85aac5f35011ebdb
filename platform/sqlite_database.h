#pragma once
// A small face over SQLite: one connection, statements with bound values.
#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class SqliteError : public std::runtime_error {
public:
    SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    // The file is no database, or a damaged one.
    bool Corrupt() const;

private:
    int code_;
};

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Positions count from 1.
    SqliteStatement& Bind(int position, const std::string& text);
    SqliteStatement& Bind(int position, long long value);
    // True while a row is ready; false when done. Throws SqliteError.
    bool Step();
    // Runs to the end and makes the statement ready for new values.
    void Run();
    std::string Text(int column) const;
    long long Int(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDatabase {
public:
    // Opens, or creates, the file. Throws SqliteError.
    explicit SqliteDatabase(const std::string& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void Exec(const std::string& sql);
    SqliteStatement Prepare(const std::string& sql) { return SqliteStatement(db_, sql); }
    // A statement kept for many runs; it must go before the database does.
    std::unique_ptr<SqliteStatement> PrepareKept(const std::string& sql) {
        return std::make_unique<SqliteStatement>(db_, sql);
    }
    long long LastInsertId() const;

private:
    sqlite3* db_ = nullptr;
};

// Runs `work` in one transaction: committed when it returns, rolled back
// when it throws.
template <typename F> void InTransaction(SqliteDatabase& db, F work) {
    db.Exec("BEGIN IMMEDIATE");
    try {
        work();
    } catch (...) {
        db.Exec("ROLLBACK");
        throw;
    }
    db.Exec("COMMIT");
}

} // namespace platform
