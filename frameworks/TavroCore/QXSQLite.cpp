/*
 * Wraps an SQLite connection, its transactions and its prepared statements, turning failures to
 * open, prepare or run into NSError in the domain the database was given. A statement is bound
 * from index 1, stepped while step returns true with columns read from index 0, and reset before
 * it is bound again. Statements and transactions must be gone before their database is destroyed.
 */
#include <TavroCore/QXSQLite.h>

#include <Foundation/NSError.h>

#include <sqlite3.h>

#include <filesystem>

QXSQLiteDatabase::QXSQLiteDatabase(const std::string& path, std::string errorDomain)
    : _domain(std::move(errorDomain)) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // NOMUTEX leaves out SQLite's own locking of the connection, so callers must keep two threads
    // from using it at once.
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = _db ? sqlite3_errmsg(_db) : "out of memory";
        int code = _db ? sqlite3_errcode(_db) : SQLITE_NOMEM;
        sqlite3_close(_db);
        _db = nullptr;
        throw NSError(_domain, code, "The database " + path + " cannot be opened: " + message);
    }
    sqlite3_busy_timeout(_db, 5000);
    // A destructor does not run for an object whose constructor throws, so the connection is
    // closed here. A file that is no database tends to show up here, since opening alone does not
    // read it.
    try {
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=FULL");
    } catch (...) {
        sqlite3_close(_db);
        _db = nullptr;
        throw;
    }
}

QXSQLiteDatabase::~QXSQLiteDatabase() {
    sqlite3_close(_db);
}

void QXSQLiteDatabase::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "";
        sqlite3_free(message);
        throw NSError(_domain, sqlite3_errcode(_db), text);
    }
}

std::int64_t QXSQLiteDatabase::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(_db);
}

// Reads the connection's latest error, so call it straight after the failed call.
void QXSQLiteDatabase::fail(const std::string& what) const {
    throw NSError(_domain, _db ? sqlite3_errcode(_db) : -1,
                  what + ": " + (_db ? sqlite3_errmsg(_db) : "no database"));
}

// IMMEDIATE takes the write lock at the start, so a busy database is reported before anything has
// changed.
QXSQLiteDatabase::Transaction::Transaction(QXSQLiteDatabase& db) : _db(db) {
    _db.execute("BEGIN IMMEDIATE");
}

QXSQLiteDatabase::Transaction::~Transaction() {
    // Calls SQLite directly because execute could throw out of a destructor. A failed COMMIT
    // leaves _done false and so ends here too.
    if (!_done)
        sqlite3_exec(_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void QXSQLiteDatabase::Transaction::commit() {
    _db.execute("COMMIT");
    _done = true;
}

QXSQLiteStatement::QXSQLiteStatement(const QXSQLiteDatabase& db, const char* sql) : _db(db) {
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &_statement, nullptr) != SQLITE_OK)
        db.fail("Preparing a query");
}

QXSQLiteStatement::~QXSQLiteStatement() {
    sqlite3_finalize(_statement);
}

int QXSQLiteStatement::parameterCount() const {
    return sqlite3_bind_parameter_count(_statement);
}

void QXSQLiteStatement::bind(int i, const std::string& text) {
    sqlite3_bind_text(_statement, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void QXSQLiteStatement::bind(int i, const std::optional<std::string>& text) {
    if (text)
        bind(i, *text);
    else
        bindNull(i);
}

void QXSQLiteStatement::bind(int i, std::int64_t value) {
    sqlite3_bind_int64(_statement, i, value);
}

void QXSQLiteStatement::bind(int i, const std::optional<std::int64_t>& value) {
    if (value)
        bind(i, *value);
    else
        bindNull(i);
}

void QXSQLiteStatement::bind(int i, double value) {
    sqlite3_bind_double(_statement, i, value);
}

void QXSQLiteStatement::bind(int i, const std::optional<Data>& data) {
    if (data)
        sqlite3_bind_blob64(_statement, i, data->data(), data->size(), SQLITE_TRANSIENT);
    else
        bindNull(i);
}

void QXSQLiteStatement::bindNull(int i) {
    sqlite3_bind_null(_statement, i);
}

bool QXSQLiteStatement::step() {
    int rc = sqlite3_step(_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        _db.fail("Running a query");
    return false;
}

// sqlite3_reset keeps the bound values; without clearing them, a parameter left unbound would
// repeat the previous row's value.
void QXSQLiteStatement::reset() {
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
}

bool QXSQLiteStatement::isNull(int i) const {
    return sqlite3_column_type(_statement, i) == SQLITE_NULL;
}

std::optional<std::string> QXSQLiteStatement::text(int i) const {
    if (isNull(i))
        return std::nullopt;
    // The text is fetched before its length because fetching may convert it to UTF-8, and the
    // length must be that of the converted text. The copy is needed since the next step
    // invalidates the pointer.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(_statement, i));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(_statement, i)));
}

std::int64_t QXSQLiteStatement::integer(int i) const {
    return sqlite3_column_int64(_statement, i);
}

std::optional<std::int64_t> QXSQLiteStatement::optionalInteger(int i) const {
    if (isNull(i))
        return std::nullopt;
    return integer(i);
}

double QXSQLiteStatement::real(int i) const {
    return sqlite3_column_double(_statement, i);
}

std::optional<Data> QXSQLiteStatement::blob(int i) const {
    if (isNull(i))
        return std::nullopt;
    // An empty blob arrives as a null pointer with 0 bytes, which makes an empty Data, distinct
    // from the nullopt for NULL.
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(_statement, i));
    return Data(bytes, bytes + sqlite3_column_bytes(_statement, i));
}
