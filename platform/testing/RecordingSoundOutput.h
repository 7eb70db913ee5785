#pragma once

#include <AudioToolbox/AudioServices.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::testing {

// Stands in for the speakers: keeps the path of every alert sound played, in order, and
// completes each playback at once.
class RecordingSoundOutput final : public SoundOutput {
public:
    void playAlertSound(const std::string& path, std::function<void()> completed) override;

    std::vector<std::string> playedPaths() const;
    // The file names (last path components) of the sounds played.
    std::vector<std::string> playedNames() const;

    // Installs a new recording output as the process's sound output and returns it.
    static std::shared_ptr<RecordingSoundOutput> install();

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _played;
};

} // namespace platform::testing
