#pragma once

#include <AppKit/NSWorkspace.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::testing {

// The desktop's opener, file manager and application launcher in a test: records what
// the application opens, reveals and starts, and which thread asked.
class RecordingWorkspace final : public std::enable_shared_from_this<RecordingWorkspace> {
public:
    // Creates a recorder and makes it NSWorkspace's opener and file viewer.
    static std::shared_ptr<RecordingWorkspace> install();

    std::vector<URL> openedURLs() const;
    std::vector<std::string> revealedPaths() const;
    struct Launch {
        URL application; // the desktop entry
        std::vector<URL> files;
    };
    std::vector<Launch> launches() const;
    // Whether every request came on the main thread.
    bool allOnMainThread() const;

private:
    mutable std::mutex _mutex;
    std::vector<URL> _opened;
    std::vector<std::string> _revealed;
    std::vector<Launch> _launches;
    bool _allOnMainThread = true;
};

} // namespace platform::testing
