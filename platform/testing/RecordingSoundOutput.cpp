/*
 * Records alert sounds under a mutex and calls the completion on the caller's thread before
 * playAlertSound() returns.
 */
#include <testing/RecordingSoundOutput.h>

#include <filesystem>

namespace platform::testing {

void RecordingSoundOutput::playAlertSound(const std::string& path, std::function<void()> completed) {
    {
        // This block ends before completed() runs, so the callback can call back into the recorder
        // without a deadlock.
        std::lock_guard lock(_mutex);
        _played.push_back(path);
    }
    completed();
}

std::vector<std::string> RecordingSoundOutput::playedPaths() const {
    std::lock_guard lock(_mutex);
    return _played;
}

std::vector<std::string> RecordingSoundOutput::playedNames() const {
    std::vector<std::string> names;
    // playedPaths() takes the lock itself, so it must not be held here.
    for (auto& path : playedPaths())
        names.push_back(std::filesystem::path(path).filename().string());
    return names;
}

std::shared_ptr<RecordingSoundOutput> RecordingSoundOutput::install() {
    auto output = std::make_shared<RecordingSoundOutput>();
    setSoundOutput(output);
    return output;
}

} // namespace platform::testing
