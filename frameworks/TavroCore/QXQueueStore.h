#pragma once

#include <Foundation/Data.h>
#include <Foundation/URL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QXSQLiteDatabase;

// One download as the queue store keeps it: a row of plain columns, so that restoring a
// long queue reads values instead of parsing a document, and a change rewrites one row.
struct QXQueueRecord {
    std::int64_t identifier = 0; // the row; rows are in queue order; 0 before the first write
    std::string uuid;
    std::string type;
    std::string url;
    int state = 2;
    std::optional<std::string> refererURL;
    std::optional<std::string> fileURL;
    std::optional<int> errorType;
    std::optional<std::string> errorDescription;
    std::optional<std::string> title;
    int flags = 0;
    std::int64_t completedBytes = 0;
    std::optional<std::int64_t> totalBytes;
    int postprocessingOption = 0;
    std::optional<std::string> customDestinationFolder;
    int priority = 2;
    // The files the download owns on disk and how far it got with them.
    std::optional<std::string> partialPath;
    std::optional<std::string> finalPath;
    int fileStep = 0;
    std::optional<std::int64_t> expectedSize;
    // What a kind of download keeps beyond the columns, as JSON text.
    std::optional<std::string> details;
    std::optional<Data> previewImage;
};

// A link handed to link processing that has not yet become a download (or been refused).
struct QXPendingLink {
    std::int64_t identifier = 0;
    std::string url;
    std::optional<std::string> customDestinationFolder;
    int postprocessingOption = 0;
};

// The queue on disk: an SQLite database under Application Support. Every write is one
// transaction; calls are safe from any thread. A store that cannot be opened logs why and
// does nothing, so the queue still works in memory.
class QXQueueStore {
public:
    static std::string defaultPath();

    explicit QXQueueStore(std::string path);
    ~QXQueueStore();

    const std::string& path() const { return _path; }
    bool isOpen();

    // What one transaction writes. Records without an identifier are inserted (a uuid that
    // is already stored updates that row) and receive theirs.
    struct Changes {
        std::vector<QXQueueRecord*> records;
        std::vector<std::int64_t> removedRecords;
        std::vector<QXPendingLink*> addedLinks;
        std::vector<std::int64_t> removedLinks;
        // Files to delete once nothing that is stored claims them, and those deleted.
        std::vector<std::string> discardedFiles;
        std::vector<std::string> deletedDiscards;
        bool isEmpty() const {
            return records.empty() && removedRecords.empty() && addedLinks.empty() && removedLinks.empty() &&
                   discardedFiles.empty() && deletedDiscards.empty();
        }
    };
    // False (logged) when the database refused the changes; nothing of them is then written.
    bool write(Changes& changes);
    // `encode` runs inside the store's lock, right before the write, so that a row can never be
    // overwritten by an older picture of the same download.
    bool write(const std::function<void(Changes&)>& encode);

    // Every record in queue order, handed over one at a time.
    void forEachRecord(const std::function<void(QXQueueRecord&&)>& body);
    std::vector<QXPendingLink> pendingLinks();
    std::vector<std::string> discardedFiles();
    std::size_t numberOfRecords();

    // Drops every record, link and discarded file.
    void removeAll();

private:
    bool openLocked();
    void writeLocked(Changes& changes);

    std::string _path;
    std::recursive_mutex _mutex;
    std::unique_ptr<QXSQLiteDatabase> _db;
    bool _triedOpening = false;
};
