#pragma once

#include <AppKit/NSWindowController.h>

#include <memory>
#include <string>

class NSButton;
class NSTextField;

// The introduction a new user meets at launch, run as the application's modal window. The
// person answers it through the presenter: its text and its button, nothing that can
// leave the launch waiting for a window nobody sees.
class QXIntroWindowController : public NSWindowController {
public:
    // A plain user-defaults Boolean, outside the settings store: true once a launch has
    // shown the introduction.
    static inline const std::string firstLaunchKey{"QXTavro4FirstLaunch"};
    // Shows the introduction at launch even when an earlier launch has shown it.
    static inline const std::string debugArgument{"--debug-intro"};

    // The one introduction, made on first use with showsAgreement on.
    static const std::shared_ptr<QXIntroWindowController>& shared();

    // Runs the introduction modally when no launch has shown it yet or the process was
    // started with "--debug-intro", then remembers that it was shown; returns once its
    // window has closed. Main thread.
    static void presentIfNecessary();

    // Whether the introduction begins with the welcome and the licence agreement; read
    // when the window is made.
    bool showsAgreement = false;

    // Runs the window as the application's modal window until the person ends it.
    void runModal();
    // Ends the introduction from any page: the modal session stops and the window closes.
    void skip(const std::shared_ptr<void>& sender);

    // The window's text and its one button, as the interface builds them.
    std::shared_ptr<NSTextField> _messageField;
    std::shared_ptr<NSTextField> _textField;
    std::shared_ptr<NSButton> _doneButton;

protected:
    void loadWindow() override;
};
