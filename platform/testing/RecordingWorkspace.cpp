/*
 * Puts three callbacks into the shared NSWorkspace, for opening URLs, revealing files and
 * launching applications. Each appends its arguments to its own list in the recorder and updates
 * the shared main-thread flag under one mutex. The accessors return copies under the same mutex.
 */
#include <testing/RecordingWorkspace.h>

#include <Foundation/MainThread.h>

namespace platform::testing {

std::shared_ptr<RecordingWorkspace> RecordingWorkspace::install() {
    auto recorder = std::make_shared<RecordingWorkspace>();
    // The callbacks hold the recorder weakly, so the caller of install() must keep the returned
    // pointer; once the recorder is gone they record nothing and return false.
    std::weak_ptr<RecordingWorkspace> weak = recorder;
    NSWorkspace::shared()->setDesktopOpener([weak](const URL& url) {
        auto self = weak.lock();
        if (!self)
            return false;
        std::lock_guard lock(self->_mutex);
        self->_opened.push_back(url);
        // One request from another thread turns the flag false for good; later ones on the main
        // thread don't restore it.
        self->_allOnMainThread = self->_allOnMainThread && platform::isMainThread();
        return true;
    });
    NSWorkspace::shared()->setFileViewer([weak](const std::string& path) {
        auto self = weak.lock();
        if (!self)
            return false;
        std::lock_guard lock(self->_mutex);
        self->_revealed.push_back(path);
        self->_allOnMainThread = self->_allOnMainThread && platform::isMainThread();
        return true;
    });
    NSWorkspace::shared()->setApplicationLauncher(
        [weak](const URL& application, const std::vector<URL>& files) {
            auto self = weak.lock();
            if (!self)
                return false;
            std::lock_guard lock(self->_mutex);
            self->_launches.push_back({application, files});
            self->_allOnMainThread = self->_allOnMainThread && platform::isMainThread();
            return true;
        });
    return recorder;
}

std::vector<RecordingWorkspace::Launch> RecordingWorkspace::launches() const {
    std::lock_guard lock(_mutex);
    return _launches;
}

std::vector<URL> RecordingWorkspace::openedURLs() const {
    std::lock_guard lock(_mutex);
    return _opened;
}

std::vector<std::string> RecordingWorkspace::revealedPaths() const {
    std::lock_guard lock(_mutex);
    return _revealed;
}

bool RecordingWorkspace::allOnMainThread() const {
    std::lock_guard lock(_mutex);
    return _allOnMainThread;
}

} // namespace platform::testing
