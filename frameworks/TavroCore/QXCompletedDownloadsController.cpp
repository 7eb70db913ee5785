/*
 * Keeps the history of finished downloads in one SQLite table and answers whether a link was
 * downloaded before. A context collects inserts and deletes in memory until save() writes them in
 * one transaction; its fetches read the table itself, so pending changes don't show up in them.
 * The controller holds one such context and locks its mutex while its methods work with it. Errors
 * from adding, removing, clearing and searching end as log lines there, while those from
 * fetchAllCompletedDownloads() reach the caller.
 */
#include <TavroCore/QXCompletedDownloadsController.h>

#include <Foundation/NSError.h>
#include <Foundation/Paths.h>
#include <QXCore/QXLog.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXPreviewImages.h>
#include <TavroCore/QXSQLite.h>

#include <filesystem>

namespace {

constexpr const char* errorDomain = "QXCompletedDownloadsErrorDomain";

using Statement = QXSQLiteStatement;

// recordFrom() reads these by position, counted from 0, so the order here and the numbers there
// must change together.
constexpr const char* columns =
    "id, uuid, title, date, referer_url, original_url, width, height, file_url, preview_image";

QXCompletedDownload recordFrom(const Statement& s) {
    QXCompletedDownload r;
    r.identifier = s.integer(0);
    // A NULL uuid or title reads as an empty string; the optional fields below stay unset instead.
    r.uuid = s.text(1).value_or("");
    r.title = s.text(2).value_or("");
    r.date = Date{s.real(3)};
    if (auto t = s.text(4))
        r.refererURL = URL::fromString(*t);
    r.originalWebSiteURLString = s.text(5);
    r.width = static_cast<std::int32_t>(s.integer(6));
    r.height = static_cast<std::int32_t>(s.integer(7));
    if (auto t = s.text(8))
        r.firstFileURL = URL::fromString(*t);
    r.previewImageData = s.blob(9);
    return r;
}

std::optional<std::string> urlText(const std::optional<URL>& url) {
    return url ? std::optional<std::string>(url->absoluteString()) : std::nullopt;
}

} // namespace

// Leaves the table and index ready for use in a new file as well as an existing one. A failed
// opening is rethrown under this store's own domain and message; an error from the schema
// statements passes through unchanged.
QXCompletedDownloadsContext::QXCompletedDownloadsContext(const std::string& databasePath) {
    try {
        _db = std::make_unique<QXSQLiteDatabase>(databasePath, errorDomain);
    } catch (const NSError& error) {
        throw NSError(errorDomain, 1, "The history cannot be opened: " + error.localizedDescription());
    }
    // AUTOINCREMENT keys start at 1 and aren't reused after a delete, so identifier 0 can mark an
    // unsaved record and an old key can't point at a newer row. A table that already exists is
    // left as it is: a column added here would not reach it.
    _db->execute(
        "CREATE TABLE IF NOT EXISTS completed_downloads ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, title TEXT NOT NULL, date REAL NOT NULL, "
        "referer_url TEXT, original_url TEXT, width INTEGER NOT NULL DEFAULT 0, "
        "height INTEGER NOT NULL DEFAULT 0, file_url TEXT, preview_image BLOB);"
        "CREATE INDEX IF NOT EXISTS completed_downloads_original_url ON completed_downloads(original_url);");
}

// Defined here because the header only declares QXSQLiteDatabase, and the unique_ptr needs the
// complete type to delete it.
QXCompletedDownloadsContext::~QXCompletedDownloadsContext() = default;

void QXCompletedDownloadsContext::insert(QXCompletedDownload record) { _inserted.push_back(std::move(record)); }

// A saved record is queued for deletion by its key. An unsaved one has no key yet, so it is taken
// out of the pending inserts by comparing all fields, which drops every equal entry.
void QXCompletedDownloadsContext::deleteRecord(const QXCompletedDownload& record) {
    if (record.identifier != 0)
        _deleted.push_back(record.identifier);
    else
        std::erase(_inserted, record);
}

void QXCompletedDownloadsContext::rollback() {
    _inserted.clear();
    _deleted.clear();
}

// When this throws, both pending lists remain filled; the caller has to call rollback(), or the
// next save() tries the same changes again.
std::vector<QXCompletedDownload> QXCompletedDownloadsContext::save() {
    if (!hasChanges())
        return {};
    {
        // An exception inside this block skips commit(), so inserts and deletes take effect
        // together or not at all.
        QXSQLiteDatabase::Transaction transaction(*_db);
        for (auto& r : _inserted) {
            Statement s(
                *_db, "INSERT INTO completed_downloads (uuid, title, date, referer_url, original_url, width, "
                      "height, file_url, preview_image) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(1, r.uuid);
            s.bind(2, r.title);
            s.bind(3, r.date.timeIntervalSinceReferenceDate);
            s.bind(4, urlText(r.refererURL));
            s.bind(5, r.originalWebSiteURLString);
            s.bind(6, std::int64_t{r.width});
            s.bind(7, std::int64_t{r.height});
            s.bind(8, urlText(r.firstFileURL));
            s.bind(9, r.previewImageData);
            s.step();
            // Has to be read before the next INSERT on this connection replaces it.
            r.identifier = _db->lastInsertRowID();
        }
        for (auto id : _deleted) {
            Statement s(*_db, "DELETE FROM completed_downloads WHERE id = ?");
            s.bind(1, id);
            s.step();
        }
        transaction.commit();
    }
    // Moved out first, because rollback() empties the list that is to be returned.
    auto saved = std::move(_inserted);
    rollback();
    return saved;
}

// The key breaks ties: of two records with the same date, the one inserted later comes first.
std::vector<QXCompletedDownload> QXCompletedDownloadsContext::fetchAll() const {
    Statement s(
        *_db,
        (std::string("SELECT ") + columns + " FROM completed_downloads ORDER BY date DESC, id DESC").c_str());
    std::vector<QXCompletedDownload> records;
    while (s.step())
        records.push_back(recordFrom(s));
    return records;
}

// The condition becomes part of the SQL text as it stands; only `argument` is bound as a value.
std::optional<QXCompletedDownload> QXCompletedDownloadsContext::fetchFirst(const std::string& whereClause,
                                                                            const std::string& argument) const {
    Statement s(*_db, (std::string("SELECT ") + columns + " FROM completed_downloads WHERE " + whereClause +
                       " ORDER BY date DESC LIMIT 1")
                          .c_str());
    // Parameters count from 1. Repeated uses of ?1 share one number, so "original_url = ?1 OR
    // referer_url = ?1" is bound once.
    for (int i = 1; i <= s.parameterCount(); ++i)
        s.bind(i, argument);
    if (s.step())
        return recordFrom(s);
    return std::nullopt;
}

// Takes effect at once, without save(). Pending changes are dropped first, so that a later save()
// can't put an old insert back into the emptied table.
void QXCompletedDownloadsContext::deleteAll() {
    rollback();
    _db->execute("DELETE FROM completed_downloads");
}

const std::shared_ptr<QXCompletedDownloadsController>& QXCompletedDownloadsController::shared() {
    // Allocated with new and not freed, so the store is not destroyed at exit while other threads
    // or destructors may still use it.
    static const auto& store = *new auto(std::make_shared<QXCompletedDownloadsController>(databasePath()));
    return store;
}

std::string QXCompletedDownloadsController::databasePath() { return platform::Paths::dataRoot() + "/History.sqlite"; }

QXCompletedDownloadsController::QXCompletedDownloadsController(std::string databasePath)
    : _path(std::move(databasePath)), _viewContext(std::make_unique<QXCompletedDownloadsContext>(_path)) {}

// Returns the record with its key once it is saved. If saving fails, the same data comes back with
// identifier 0, and the caller gets no exception for it.
QXCompletedDownload QXCompletedDownloadsController::addCompletedDownload(const std::shared_ptr<QXDownloader>& d) {
    QXCompletedDownload r;
    r.uuid = d->uuid();
    r.title = d->displayName();
    r.date = Date::now();
    r.refererURL = d->refererURL();
    r.originalWebSiteURLString = d->url().absoluteString();
    if (auto q = d->selectedQuality()) {
        r.width = q->width();
        r.height = q->height();
    }
    r.firstFileURL = d->fileURL();
    // The preview as it was fetched, when the queue has it at hand.
    if (auto preview = d->metadata().previewImageURL)
        r.previewImageData = QXPreviewImages::data(*preview);
    // The downloader and the preview are read before this point, so the lock is held for the
    // database work alone.
    std::lock_guard lock(_mutex);
    _viewContext->insert(r);
    try {
        auto saved = _viewContext->save();
        // insert() appends and save() keeps the order, so the last record is the one added above.
        if (!saved.empty())
            return saved.back();
    } catch (const NSError& error) {
        QXLog("Could not record {} in the history: {}", r.title, error.localizedDescription());
        // Without this the failed record would stay pending and be written along with a later
        // change.
        _viewContext->rollback();
    }
    return r;
}

std::vector<QXCompletedDownload> QXCompletedDownloadsController::fetchAllCompletedDownloads() const {
    std::lock_guard lock(_mutex);
    return _viewContext->fetchAll();
}

void QXCompletedDownloadsController::removeCompletedDownload(const QXCompletedDownload& record) {
    std::lock_guard lock(_mutex);
    _viewContext->deleteRecord(record);
    try {
        _viewContext->save();
    } catch (const NSError& error) {
        QXLog("Could not remove a history record: {}", error.localizedDescription());
        _viewContext->rollback();
    }
}

void QXCompletedDownloadsController::clearAndSave() {
    std::lock_guard lock(_mutex);
    try {
        _viewContext->deleteAll();
    } catch (const NSError& error) {
        QXLog("Could not clear the history: {}", error.localizedDescription());
    }
}

// The setting is tested first, so no query runs while it is off. A failed search counts as no
// duplicate, and the download goes ahead.
bool QXCompletedDownloadsController::shouldSkipDownload(const URL& url) const {
    return QXPreferencesTavroCore::skipDuplicateDownloads() && findDuplicity(url, 0).has_value();
}

// Links are compared as exact text, so two that differ by a trailing slash don't match. A level of
// 0 or below looks at the downloaded link, a higher one at the referring page too.
std::optional<QXCompletedDownload> QXCompletedDownloadsController::findDuplicity(const URL& url, int level) const {
    std::lock_guard lock(_mutex);
    try {
        if (level <= 0)
            return _viewContext->fetchFirst("original_url = ?1", url.absoluteString());
        return _viewContext->fetchFirst("original_url = ?1 OR referer_url = ?1", url.absoluteString());
    } catch (const NSError& error) {
        QXLog("Could not search the history: {}", error.localizedDescription());
        return std::nullopt;
    }
}

// The new context has its own connection and its own pending changes, and it is not covered by
// _mutex.
std::shared_ptr<QXCompletedDownloadsContext> QXCompletedDownloadsController::createBackgroundContext() const {
    return std::make_shared<QXCompletedDownloadsContext>(_path);
}
