/*
 * Keeps sound files under numeric identifiers in one process-wide registry, which also holds the
 * output that plays them; one mutex guards both. Creating a sound checks the file's first bytes
 * and hands out the identifier the other calls need. Playing copies the entry and the output under
 * the lock, then calls the output without it. When the output reports the end, the completion is
 * looked up afresh on the main queue.
 */
#include <AudioToolbox/AudioServices.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

struct RegisteredSound {
    std::string path;
    // Null until a completion is added; such a sound plays all the same, and its end goes
    // unannounced.
    AudioServicesSystemSoundCompletionProc completion = nullptr;
    void* clientData = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::map<SystemSoundID, RegisteredSound> sounds;
    // Counts upward only; disposing gives no number back, so a stale identifier is not soon taken
    // for a newer sound.
    SystemSoundID nextID = 4096;
    std::shared_ptr<platform::SoundOutput> output = std::make_shared<platform::LoggingSoundOutput>();
};

Registry& registry() {
    static Registry shared;
    return shared;
}

// Whether the file starts like a sound file the platform plays.
bool isSoundFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<char, 12> header{};
    // A file that cannot be opened or is shorter than 12 bytes fails here.
    if (!file.read(header.data(), header.size()))
        return false;
    auto at = [&](std::size_t offset, const char* tag) {
        return std::memcmp(header.data() + offset, tag, 4) == 0;
    };
    // FORM and RIFF are general containers, so the type at offset 8 must match too: "RIFF", four
    // bytes not looked at, then "WAVE" passes.
    return (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) || (at(0, "RIFF") && at(8, "WAVE")) ||
           at(0, "caff");
}

} // namespace

OSStatus AudioServicesCreateSystemSoundID(const URL& fileURL, SystemSoundID* outSystemSoundID) {
    // Runs before the lock, so reading the file holds up no other caller; on failure the output
    // parameter stays untouched.
    if (!outSystemSoundID || !fileURL.isFileURL() || !isSoundFile(fileURL.path()))
        return kAudioServicesSystemSoundUnspecifiedError;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto id = r.nextID++;
    r.sounds[id] = RegisteredSound{fileURL.path()};
    *outSystemSoundID = id;
    return kAudioServicesNoError;
}

OSStatus AudioServicesAddSystemSoundCompletion(SystemSoundID soundID, const void*, const void*,
                                               AudioServicesSystemSoundCompletionProc completion,
                                               void* clientData) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.sounds.find(soundID);
    if (found == r.sounds.end())
        return kAudioServicesBadSpecifierError;
    // Replaces an earlier completion; null removes it.
    found->second.completion = completion;
    found->second.clientData = clientData;
    return kAudioServicesNoError;
}

void AudioServicesPlayAlertSound(SystemSoundID soundID) {
    auto& r = registry();
    RegisteredSound sound;
    std::shared_ptr<platform::SoundOutput> output;
    {
        std::lock_guard lock(r.mutex);
        auto found = r.sounds.find(soundID);
        if (found == r.sounds.end())
            return;
        sound = found->second;
        // The shared copy keeps this output alive even if setSoundOutput replaces it during
        // playback.
        output = r.output;
    }
    output->playAlertSound(sound.path, [soundID] {
        DispatchQueue::main().async([soundID] {
            AudioServicesSystemSoundCompletionProc completion = nullptr;
            void* clientData = nullptr;
            {
                auto& r = registry();
                std::lock_guard lock(r.mutex);
                // The sound may have been disposed of since playing began, and then no completion
                // runs; one added meanwhile is used.
                auto found = r.sounds.find(soundID);
                if (found == r.sounds.end())
                    return;
                completion = found->second.completion;
                clientData = found->second.clientData;
            }
            // Called with the lock released, so the completion may itself dispose of the sound;
            // the mutex is not recursive.
            if (completion)
                completion(soundID, clientData);
        });
    });
}

OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.sounds.erase(soundID) ? kAudioServicesNoError : kAudioServicesBadSpecifierError;
}

namespace platform {

void LoggingSoundOutput::playAlertSound(const std::string& path, std::function<void()> completed) {
    NSLog("Alert sound: " + path);
    completed();
}

std::shared_ptr<SoundOutput> currentSoundOutput() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.output;
}

void setSoundOutput(std::shared_ptr<SoundOutput> output) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Null brings back the logging output, so the registry's output is never null and playing
    // needs no check.
    r.output = output ? std::move(output) : std::make_shared<LoggingSoundOutput>();
}

std::size_t registeredSystemSoundCount() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.sounds.size();
}

} // namespace platform
