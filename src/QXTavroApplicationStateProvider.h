#pragma once

#include <QXCore/QXApplicationStateProvider.h>

#include <memory>
#include <string>

class QXDownloader;

// The application's state as support reports show it: the general items, then the
// settings file's age, the page open in the extraction browser, the custom
// integrations, the engine's queues and every download. Read anew each time.
class QXTavroApplicationStateProvider : public QXBasicApplicationStateProvider {
public:
    std::vector<QXApplicationStateItem> stateItems() const override;

    // What a report says of one download.
    static std::string describe(const QXDownloader& downloader);
};
