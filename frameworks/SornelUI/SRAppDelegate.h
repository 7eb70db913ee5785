#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSCoder.h>
#include <AppKit/NSResponder.h>
#include <AppKit/NSWindow.h>

#include <Foundation/NotificationCenter.h>

#include <memory>

// The base of the application delegate. Creating it is a launch: it tells from the
// settings store whether the previous launch ended cleanly and counts launches in a row
// that did not (QXPreferencesSornelUI). A launch ends cleanly when the application
// posts its will-terminate notification.
class SRAppDelegate : public NSResponder, public NSApplicationDelegate {
public:
    // Posted (no object) when the user changes the appearance settings.
    static inline const NSNotificationName AppearanceSettingsDidChange{"SRAppearanceSettingsDidChange"};

    // The main window; the main interface connects it.
    std::shared_ptr<NSWindow> window() const { return _window.lock(); }
    void setWindow(const std::shared_ptr<NSWindow>& window) { _window = window; }

    void applicationDidFinishLaunching(const NSNotification& notification) override;
    NSApplication::TerminateReply applicationShouldTerminate(NSApplication& application) override;

    // Whether the decoding initialiser yields an object for this archive: not once the
    // coder has failed.
    static bool canDecode(const NSCoder& coder) { return !coder.error().has_value(); }

protected:
    SRAppDelegate();
    // Decodes from an interface-file archive; only for a coder that canDecode().
    explicit SRAppDelegate(const NSCoder& coder);

private:
    void recordLaunch();
    void recordCleanTermination();

    std::weak_ptr<NSWindow> _window;
    std::shared_ptr<void> _terminationObservation;
};
