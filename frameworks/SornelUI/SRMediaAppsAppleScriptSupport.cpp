/*
 * Records each request in a process-wide list and refuses it. One mutex guards the list, so
 * requests may be added and read on different threads.
 */
#include <SornelUI/SRMediaAppsAppleScriptSupport.h>

#include <QXCore/QXLog.h>

std::mutex SRMediaAppsAppleScriptSupport::_mutex;
std::vector<SRMediaAppsAppleScriptSupport::Request> SRMediaAppsAppleScriptSupport::_requests;

bool SRMediaAppsAppleScriptSupport::addFile(const URL& fileURL, VideoKind kind, const std::string& playlist,
                                            const std::string& name, const std::string& genre,
                                            const std::optional<std::string>& showName) {
    {
        // The lock covers only the list and is released before the logging.
        std::lock_guard lock(_mutex);
        _requests.push_back({fileURL, kind, playlist, name, genre, showName});
    }
    QXLog("No media library to add {} to (kind {}, playlist \"{}\")", fileURL.path(), static_cast<int>(kind),
          playlist);
    return false;
}

std::vector<SRMediaAppsAppleScriptSupport::Request> SRMediaAppsAppleScriptSupport::requests() {
    // The copy is made under the lock, so later requests do not change the caller's list.
    std::lock_guard lock(_mutex);
    return _requests;
}
