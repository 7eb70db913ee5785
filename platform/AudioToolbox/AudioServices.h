#pragma once

#include <Foundation/URL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// System sounds: short sound files registered once and played as alert sounds.
using OSStatus = std::int32_t;
using SystemSoundID = std::uint32_t;

inline constexpr OSStatus kAudioServicesNoError = 0;
inline constexpr OSStatus kAudioServicesBadSpecifierError = 0x73706563;      // no such sound identifier
inline constexpr OSStatus kAudioServicesSystemSoundUnspecifiedError = -1500; // not a playable sound file

// Called once when a sound's playback has completed, on the main queue.
using AudioServicesSystemSoundCompletionProc = void (*)(SystemSoundID soundID, void* clientData);

// Registers the sound file (AIFF, AIFC, WAVE or CAF) and gives its identifier.
OSStatus AudioServicesCreateSystemSoundID(const URL& fileURL, SystemSoundID* outSystemSoundID);
// The run loop and mode are accepted for the interface's sake; completions always arrive
// on the main queue.
OSStatus AudioServicesAddSystemSoundCompletion(SystemSoundID soundID, const void* runLoop,
                                               const void* runLoopMode,
                                               AudioServicesSystemSoundCompletionProc completion,
                                               void* clientData);
void AudioServicesPlayAlertSound(SystemSoundID soundID);
OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID);

namespace platform {

// Where alert sounds go.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Plays the file and calls `completed` once when done, from any thread.
    virtual void playAlertSound(const std::string& path, std::function<void()> completed) = 0;
};

// The production output. This system is headless and has no audio device the
// application may rely on, so a sound is logged ("Alert sound: <path>") and completes at once.
class LoggingSoundOutput final : public SoundOutput {
public:
    void playAlertSound(const std::string& path, std::function<void()> completed) override;
};

std::shared_ptr<SoundOutput> currentSoundOutput();
void setSoundOutput(std::shared_ptr<SoundOutput> output);

// How many system sound identifiers are registered and not yet disposed of.
std::size_t registeredSystemSoundCount();

} // namespace platform
