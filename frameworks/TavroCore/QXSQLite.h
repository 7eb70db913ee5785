#pragma once

#include <Foundation/Data.h>

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over SQLite for the engine's stores: one connection, prepared statements
// with bound parameters only (no value is ever spliced into SQL), and failures thrown as
// NSError in the store's own error domain.
class QXSQLiteDatabase {
public:
    // Opens (creating) the database in WAL mode with full synchronisation, so that a
    // committed transaction survives the process and the power failing.
    QXSQLiteDatabase(const std::string& path, std::string errorDomain);
    ~QXSQLiteDatabase();
    QXSQLiteDatabase(const QXSQLiteDatabase&) = delete;
    QXSQLiteDatabase& operator=(const QXSQLiteDatabase&) = delete;

    void execute(const char* sql);
    std::int64_t lastInsertRowID() const;
    [[noreturn]] void fail(const std::string& what) const;
    sqlite3* handle() const { return _db; }
    const std::string& errorDomain() const { return _domain; }

    // BEGIN IMMEDIATE … COMMIT, rolled back when the scope is left by an exception.
    class Transaction {
    public:
        explicit Transaction(QXSQLiteDatabase& db);
        ~Transaction();
        void commit();

    private:
        QXSQLiteDatabase& _db;
        bool _done = false;
    };

private:
    sqlite3* _db = nullptr;
    std::string _domain;
};

// A prepared statement, finalised when it goes out of scope.
class QXSQLiteStatement {
public:
    QXSQLiteStatement(const QXSQLiteDatabase& db, const char* sql);
    ~QXSQLiteStatement();
    QXSQLiteStatement(const QXSQLiteStatement&) = delete;
    QXSQLiteStatement& operator=(const QXSQLiteStatement&) = delete;

    int parameterCount() const;
    void bind(int i, const std::string& text);
    void bind(int i, const std::optional<std::string>& text);
    void bind(int i, std::int64_t value);
    void bind(int i, const std::optional<std::int64_t>& value);
    void bind(int i, int value) { bind(i, static_cast<std::int64_t>(value)); }
    void bind(int i, double value);
    void bind(int i, const std::optional<Data>& data);
    void bindNull(int i);
    // True while a row is available; throws on an error.
    bool step();
    // Makes the statement ready for another run with new parameters.
    void reset();

    bool isNull(int i) const;
    std::optional<std::string> text(int i) const;
    std::int64_t integer(int i) const;
    std::optional<std::int64_t> optionalInteger(int i) const;
    double real(int i) const;
    std::optional<Data> blob(int i) const;

private:
    const QXSQLiteDatabase& _db;
    sqlite3_stmt* _statement = nullptr;
};
