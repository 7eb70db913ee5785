/*
 * Makes test downloads, each with its own numbered local URL (1/clip.mp4, then 2/clip.mp4), and
 * lets the observer follow a download the queue reports.
 */
#include "ProgressTestSupport.h"

std::shared_ptr<TestDownloader> TestDownloader::make(const std::string& name) {
    static int serial = 0;
    return std::make_shared<TestDownloader>(
        *URL::fromString("http://127.0.0.1/" + std::to_string(++serial) + "/" + name));
}

void RecordingObserver::queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    record("queue add");
    if (followsAddedDownloads)
        QXProgressManager::shared()->addDownloaderProgressObserver(shared_from_this(), downloader);
}
