#pragma once

#include <Foundation/UUID.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>

#include <fmt/format.h>

#include <cstddef>
#include <vector>

namespace bench {

// A saved queue of prepared downloads under $TAVRO_HOME, as the next start restores it;
// the engine starts none of them by itself.
inline void writeSavedQueue(std::size_t count) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    std::vector<QXQueueRecord> records(count);
    QXQueueStore::Changes changes;
    for (std::size_t i = 0; i < count; ++i) {
        auto& r = records[i];
        r.uuid = UUID().uuidString();
        r.type = "HTTPDirectDownloader";
        r.url = fmt::format("http://127.0.0.1:9/videos/{}/clip.mp4", i);
        r.state = 1;
        r.title = fmt::format("Clip {}", i);
        changes.records.push_back(&r);
    }
    QXQueueStore(QXDownloadsController::queueFilePath()).write(changes);
}

} // namespace bench
