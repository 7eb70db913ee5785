/*
 * Keeps downloads, links being processed and files awaiting deletion in three tables of one SQLite
 * file. Calls that touch the database take the mutex and go through openLocked, which opens the
 * file on first need. A write gathers its changes under that lock and runs them in one
 * transaction; new rows pass their ids back to the caller's records after the commit. bindRecord,
 * readRecord and the column lists share one column order and must change together. Database errors
 * arrive as NSError and end here instead of reaching the caller.
 */
#include <TavroCore/QXQueueStore.h>

#include <Foundation/FileManager.h>
#include <Foundation/NSError.h>
#include <Foundation/Paths.h>
#include <QXCore/QXLog.h>
#include <TavroCore/QXSQLite.h>

#include <sqlite3.h>

#include <filesystem>

namespace {

constexpr const char* errorDomain = "QXQueueStoreErrorDomain";

// Runs at every opening, so a table is created only when absent; a column added here does not
// appear in a table that already exists. Without AUTOINCREMENT, SQLite can give out the highest id
// again after its row is deleted.
constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS downloads ("
    "id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, type TEXT NOT NULL, url TEXT NOT NULL, "
    "state INTEGER NOT NULL, referer_url TEXT, file_url TEXT, error_type INTEGER, error_description TEXT, "
    "title TEXT, flags INTEGER NOT NULL DEFAULT 0, completed_bytes INTEGER NOT NULL DEFAULT 0, "
    "total_bytes INTEGER, postprocessing INTEGER NOT NULL DEFAULT 0, destination TEXT, "
    "priority INTEGER NOT NULL DEFAULT 2, partial_path TEXT, final_path TEXT, "
    "file_step INTEGER NOT NULL DEFAULT 0, expected_size INTEGER, details TEXT, preview_image BLOB);"
    "CREATE TABLE IF NOT EXISTS pending_links ("
    "id INTEGER PRIMARY KEY, url TEXT NOT NULL, destination TEXT, postprocessing INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS discarded_files (id INTEGER PRIMARY KEY, path TEXT NOT NULL);";

// The columns after the key, in the order every statement below binds and reads them.
constexpr const char* recordColumns =
    "uuid, type, url, state, referer_url, file_url, error_type, error_description, title, flags, "
    "completed_bytes, total_bytes, postprocessing, destination, priority, partial_path, final_path, "
    "file_step, expected_size, details, preview_image";

// The uuid is left out of updates: it never changes, and leaving it out spares its index.
constexpr const char* updateAssignments =
    "type = ?2, url = ?3, state = ?4, referer_url = ?5, file_url = ?6, error_type = ?7, "
    "error_description = ?8, title = ?9, flags = ?10, completed_bytes = ?11, total_bytes = ?12, "
    "postprocessing = ?13, destination = ?14, priority = ?15, partial_path = ?16, final_path = ?17, "
    "file_step = ?18, expected_size = ?19, details = ?20, preview_image = ?21";

// Parameter numbers follow recordColumns, from uuid as 1 to preview_image as 21, for the insert
// and the update alike. The update's text never mentions ?1, but its numbering runs to ?22, so
// binding the uuid there is accepted and has no effect.
void bindRecord(QXSQLiteStatement& s, const QXQueueRecord& r) {
    s.bind(1, r.uuid);
    s.bind(2, r.type);
    s.bind(3, r.url);
    s.bind(4, r.state);
    s.bind(5, r.refererURL);
    s.bind(6, r.fileURL);
    if (r.errorType)
        s.bind(7, *r.errorType);
    else
        s.bindNull(7);
    s.bind(8, r.errorDescription);
    s.bind(9, r.title);
    s.bind(10, r.flags);
    s.bind(11, r.completedBytes);
    s.bind(12, r.totalBytes);
    s.bind(13, r.postprocessingOption);
    s.bind(14, r.customDestinationFolder);
    s.bind(15, r.priority);
    s.bind(16, r.partialPath);
    s.bind(17, r.finalPath);
    s.bind(18, r.fileStep);
    s.bind(19, r.expectedSize);
    s.bind(20, r.details);
    s.bind(21, r.previewImage);
}

// Expects id first and recordColumns after it. Parameters count from 1 and result columns from 0,
// so the leading id makes the two agree: the title is bound as 9 and read as column 9.
QXQueueRecord readRecord(const QXSQLiteStatement& s) {
    QXQueueRecord r;
    r.identifier = s.integer(0);
    r.uuid = s.text(1).value_or("");
    r.type = s.text(2).value_or("");
    r.url = s.text(3).value_or("");
    r.state = static_cast<int>(s.integer(4));
    r.refererURL = s.text(5);
    r.fileURL = s.text(6);
    if (auto type = s.optionalInteger(7))
        r.errorType = static_cast<int>(*type);
    r.errorDescription = s.text(8);
    r.title = s.text(9);
    r.flags = static_cast<int>(s.integer(10));
    r.completedBytes = s.integer(11);
    r.totalBytes = s.optionalInteger(12);
    r.postprocessingOption = static_cast<int>(s.integer(13));
    r.customDestinationFolder = s.text(14);
    r.priority = static_cast<int>(s.integer(15));
    r.partialPath = s.text(16);
    r.finalPath = s.text(17);
    r.fileStep = static_cast<int>(s.integer(18));
    r.expectedSize = s.optionalInteger(19);
    r.details = s.text(20);
    r.previewImage = s.blob(21);
    return r;
}

// An extended SQLite code carries its primary code in the low byte: SQLITE_CORRUPT_VTAB is 267,
// and 267 & 0xff gives 11, SQLITE_CORRUPT. Other errors, such as a locked database, leave the file
// where it is.
bool isDamaged(const NSError& error) {
    auto code = error.code() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

} // namespace

std::string QXQueueStore::defaultPath() {
    return platform::Paths::applicationSupportDirectory() + "/TavroCore/Queue.sqlite";
}

QXQueueStore::QXQueueStore(std::string path) : _path(std::move(path)) {}

// Defined here because destroying the unique_ptr needs the full QXSQLiteDatabase, which the header
// only declares.
QXQueueStore::~QXQueueStore() = default;

bool QXQueueStore::isOpen() {
    std::lock_guard lock(_mutex);
    return openLocked();
}

// Needs _mutex held by the caller. The first outcome is final for this store: after a failure
// _triedOpening turns later calls away at once, without touching the file or logging again.
bool QXQueueStore::openLocked() {
    if (_db)
        return true;
    if (_triedOpening)
        return false;
    _triedOpening = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            auto db = std::make_unique<QXSQLiteDatabase>(_path, errorDomain);
            db->execute(schema);
            // Reading one row finds a damaged file before the queue relies on it.
            QXSQLiteStatement probe(*db, "SELECT count(*) FROM downloads");
            probe.step();
            _db = std::move(db);
            return true;
        } catch (const NSError& error) {
            // Unwinding has already finalized the probe and closed the database, so this
            // connection no longer holds the file when it is moved. Damage found on the second
            // attempt is reported as a plain failure.
            if (attempt == 0 && isDamaged(error)) {
                auto aside = platform::moveAsideDamagedFile(_path);
                QXLog("The saved queue {} is damaged ({}); it was moved to {} and the queue starts empty",
                      _path, error.localizedDescription(), aside.value_or("nowhere"));
                // SQLite finds a write-ahead log by the database's name, so one left behind would
                // be taken up by the new database at the same path. The companions therefore
                // follow the moved file; one that does not exist is no error.
                for (const char* suffix : {"-wal", "-shm"}) {
                    std::error_code ignored;
                    if (aside)
                        std::filesystem::rename(_path + suffix, *aside + suffix, ignored);
                    else
                        std::filesystem::remove(_path + suffix, ignored);
                }
                if (aside)
                    continue;
            }
            QXLog("The queue cannot be saved to {}: {}", _path, error.localizedDescription());
            return false;
        }
    }
    return false;
}

bool QXQueueStore::write(Changes& changes) {
    return write([&](Changes& into) { into = std::move(changes); });
}

// Empty changes succeed without opening the database; others fail when it cannot be opened. The
// mutex is recursive, so encode may call this store again on the same thread. The records and
// links it points to must stay alive until this returns, because their identifiers are filled in
// at the end.
bool QXQueueStore::write(const std::function<void(Changes&)>& encode) {
    std::lock_guard lock(_mutex);
    Changes changes;
    encode(changes);
    if (changes.isEmpty() || !openLocked())
        return changes.isEmpty();
    try {
        writeLocked(changes);
        return true;
    } catch (const NSError& error) {
        QXLog("Could not save the queue: {}", error.localizedDescription());
        return false;
    }
}

void QXQueueStore::writeLocked(Changes& changes) {
    // Identifiers are only handed out once the transaction has committed.
    std::vector<std::pair<QXQueueRecord*, std::int64_t>> inserted;
    std::vector<std::pair<QXPendingLink*, std::int64_t>> insertedLinks;
    // Declared outside the blocks that hold the statements, so those are finalized before COMMIT
    // or ROLLBACK runs; COMMIT fails while a write statement is still in progress.
    QXSQLiteDatabase::Transaction transaction(*_db);
    if (!changes.records.empty()) {
        // A uuid already stored keeps its row, and with it its id and place in the queue.
        // RETURNING yields the id on both paths, whereas the last insert row id does not change
        // when the conflict turns the insert into an update.
        QXSQLiteStatement insert(
            *_db, (std::string("INSERT INTO downloads (") + recordColumns +
                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                   "?16, ?17, ?18, ?19, ?20, ?21) ON CONFLICT(uuid) DO UPDATE SET " +
                   updateAssignments + " RETURNING id")
                      .c_str());
        QXSQLiteStatement update(
            *_db, (std::string("UPDATE downloads SET ") + updateAssignments + " WHERE id = ?22").c_str());
        for (auto* record : changes.records) {
            if (record->identifier != 0) {
                bindRecord(update, *record);
                update.bind(22, record->identifier);
                update.step();
                update.reset();
            } else {
                bindRecord(insert, *record);
                if (insert.step())
                    inserted.emplace_back(record, insert.integer(0));
                // Runs the statement on to its end, so that an error there is thrown by step;
                // reset does not report one.
                while (insert.step()) {
                }
                insert.reset();
            }
        }
    }
    if (!changes.removedRecords.empty()) {
        QXSQLiteStatement remove(*_db, "DELETE FROM downloads WHERE id = ?1");
        for (auto id : changes.removedRecords) {
            remove.bind(1, id);
            remove.step();
            remove.reset();
        }
    }
    if (!changes.addedLinks.empty()) {
        QXSQLiteStatement insert(
            *_db, "INSERT INTO pending_links (url, destination, postprocessing) VALUES (?1, ?2, ?3)");
        for (auto* link : changes.addedLinks) {
            insert.bind(1, link->url);
            insert.bind(2, link->customDestinationFolder);
            insert.bind(3, link->postprocessingOption);
            insert.step();
            insertedLinks.emplace_back(link, _db->lastInsertRowID());
            insert.reset();
        }
    }
    if (!changes.removedLinks.empty()) {
        QXSQLiteStatement remove(*_db, "DELETE FROM pending_links WHERE id = ?1");
        for (auto id : changes.removedLinks) {
            remove.bind(1, id);
            remove.step();
            remove.reset();
        }
    }
    if (!changes.discardedFiles.empty()) {
        QXSQLiteStatement insert(*_db, "INSERT INTO discarded_files (path) VALUES (?1)");
        for (auto& path : changes.discardedFiles) {
            insert.bind(1, path);
            insert.step();
            insert.reset();
        }
    }
    // A path may be stored more than once, since the column is not unique. If one path was added
    // twice, discardedFiles lists it once and a single delete here removes both rows.
    if (!changes.deletedDiscards.empty()) {
        QXSQLiteStatement remove(*_db, "DELETE FROM discarded_files WHERE path = ?1");
        for (auto& path : changes.deletedDiscards) {
            remove.bind(1, path);
            remove.step();
            remove.reset();
        }
    }
    transaction.commit();
    // Had an id been set before a commit that then failed, the next write would take the record
    // for a stored one and update a row that does not exist. With 0 kept, it inserts again.
    for (auto [record, id] : inserted)
        record->identifier = id;
    for (auto [link, id] : insertedLinks)
        link->identifier = id;
}

// The body runs with the mutex held and the query open, so a slow one holds up other threads using
// the store. If reading fails midway, the records already handed over stand and the rest are left
// out.
void QXQueueStore::forEachRecord(const std::function<void(QXQueueRecord&&)>& body) {
    std::lock_guard lock(_mutex);
    if (!openLocked())
        return;
    try {
        QXSQLiteStatement s(
            *_db, (std::string("SELECT id, ") + recordColumns + " FROM downloads ORDER BY id").c_str());
        while (s.step())
            body(readRecord(s));
    } catch (const NSError& error) {
        QXLog("Could not read the saved queue: {}", error.localizedDescription());
    }
}

std::vector<QXPendingLink> QXQueueStore::pendingLinks() {
    std::lock_guard lock(_mutex);
    std::vector<QXPendingLink> links;
    if (!openLocked())
        return links;
    try {
        QXSQLiteStatement s(*_db,
                            "SELECT id, url, destination, postprocessing FROM pending_links ORDER BY id");
        while (s.step())
            links.push_back(
                {s.integer(0), s.text(1).value_or(""), s.text(2), static_cast<int>(s.integer(3))});
    } catch (const NSError& error) {
        QXLog("Could not read the links being processed: {}", error.localizedDescription());
    }
    return links;
}

std::vector<std::string> QXQueueStore::discardedFiles() {
    std::lock_guard lock(_mutex);
    std::vector<std::string> files;
    if (!openLocked())
        return files;
    try {
        QXSQLiteStatement s(*_db, "SELECT DISTINCT path FROM discarded_files");
        while (s.step())
            files.push_back(s.text(0).value_or(""));
    } catch (const NSError& error) {
        QXLog("Could not read the files to delete: {}", error.localizedDescription());
    }
    return files;
}

std::size_t QXQueueStore::numberOfRecords() {
    std::lock_guard lock(_mutex);
    if (!openLocked())
        return 0;
    try {
        QXSQLiteStatement s(*_db, "SELECT count(*) FROM downloads");
        return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
    } catch (const NSError&) {
        return 0;
    }
}

// The tables stay, and numbering starts over at 1. A record still in memory with its old
// identifier would update nothing, or a newer row that has since received that number, so set it
// to 0 before writing it again.
void QXQueueStore::removeAll() {
    std::lock_guard lock(_mutex);
    if (!openLocked())
        return;
    try {
        QXSQLiteDatabase::Transaction transaction(*_db);
        _db->execute("DELETE FROM downloads; DELETE FROM pending_links; DELETE FROM discarded_files;");
        transaction.commit();
    } catch (const NSError& error) {
        QXLog("Could not reset the saved queue: {}", error.localizedDescription());
    }
}
