#pragma once

#include <Foundation/Data.h>
#include <Foundation/Date.h>
#include <Foundation/URL.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QXDownloader;
class QXSQLiteDatabase;

// One record of the history of finished downloads.
struct QXCompletedDownload {
    std::int64_t identifier = 0; // the store's key; 0 before the record is saved
    std::string uuid;            // the download's
    std::string title;
    Date date;
    std::optional<URL> refererURL;
    std::optional<std::string> originalWebSiteURLString; // the link that was downloaded
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::optional<URL> firstFileURL;
    std::optional<Data> previewImageData;

    friend bool operator==(const QXCompletedDownload&, const QXCompletedDownload&) = default;
};

// A connection to the history database for one thread or queue: changes are kept until
// save() writes them in one transaction. Use each context only on its own queue.
class QXCompletedDownloadsContext {
public:
    explicit QXCompletedDownloadsContext(const std::string& databasePath);
    ~QXCompletedDownloadsContext();
    QXCompletedDownloadsContext(const QXCompletedDownloadsContext&) = delete;
    QXCompletedDownloadsContext& operator=(const QXCompletedDownloadsContext&) = delete;

    void insert(QXCompletedDownload record);
    void deleteRecord(const QXCompletedDownload& record);
    bool hasChanges() const { return !_inserted.empty() || !_deleted.empty(); }
    // Writes the pending changes and returns the inserted records with their keys;
    // throws NSError when the database refuses them (nothing is then written).
    std::vector<QXCompletedDownload> save();
    void rollback();

    std::vector<QXCompletedDownload> fetchAll() const; // newest first
    // The newest record matching a condition whose every parameter takes `argument`.
    std::optional<QXCompletedDownload> fetchFirst(const std::string& whereClause, const std::string& argument) const;
    void deleteAll();

private:
    std::unique_ptr<QXSQLiteDatabase> _db;
    std::vector<QXCompletedDownload> _inserted;
    std::vector<std::int64_t> _deleted;
};

// The history store: SQLite under the data root.
class QXCompletedDownloadsController {
public:
    static const std::shared_ptr<QXCompletedDownloadsController>& shared();
    static std::string databasePath();

    explicit QXCompletedDownloadsController(std::string databasePath);

    // Records a finished download and returns the record.
    QXCompletedDownload addCompletedDownload(const std::shared_ptr<QXDownloader>& downloader);
    std::vector<QXCompletedDownload> fetchAllCompletedDownloads() const; // newest first
    void removeCompletedDownload(const QXCompletedDownload& record);
    void clearAndSave();

    // True when the setting skipDuplicateDownloads is on and the link was downloaded before.
    bool shouldSkipDownload(const URL& url) const;
    // A record of the same link (level 0); level 1 also counts a record whose referring
    // page is the link.
    std::optional<QXCompletedDownload> findDuplicity(const URL& url, int level) const;

    // The context of the main thread; every call above goes through it.
    QXCompletedDownloadsContext& viewContext() const { return *_viewContext; }
    // A new context for work off the main thread.
    std::shared_ptr<QXCompletedDownloadsContext> createBackgroundContext() const;

private:
    std::string _path;
    mutable std::recursive_mutex _mutex;
    std::unique_ptr<QXCompletedDownloadsContext> _viewContext;
};
