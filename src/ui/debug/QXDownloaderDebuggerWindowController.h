#pragma once

#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindowController.h>
#include <Foundation/URL.h>
#include <TavroCore/QXParsedSource.h>

#include <memory>
#include <optional>
#include <string>

// A developer's window: runs the site support of the downloader that handles a link
// against a page source pasted in, and keeps the last input for the next opening.
class QXDownloaderDebuggerWindowController : public NSWindowController {
public:
    // The last input, saved as a JSON object with the members "url" and "source".
    struct LastSource {
        std::string url;    // the link field's text as typed
        std::string source; // the whole source text

        // In Application Support; computed once per process. Throws NSError when that
        // folder cannot be made.
        static const URL& saveURL();
        // The saved input; nothing when the file is missing, unreadable or lacks a member.
        static std::optional<LastSource> load();
        // Replaces the saved input atomically: a failed save leaves the previous one whole.
        // Throws NSError.
        void save() const;

        friend bool operator==(const LastSource&, const LastSource&) = default;
    };

    // The interface file the window is built as.
    static inline const std::string windowNibName{"QXDownloaderDebuggerWindowController"};

    // Where each segment of the format control points: segment 2 is the fourth format and
    // segment 3 the third.
    static QXParsedSource::Format formatForSegment(int segment);

    // Outlets, empty until the window loads.
    std::weak_ptr<NSTextField> _urlTextField;
    std::weak_ptr<NSTextView> _sourceTextView;
    std::weak_ptr<NSSegmentedControl> _sourceTypeSegmentedControl;

    // The test button: saves the input first, then runs the test of the link's downloader,
    // or shakes the link field when there is no link or no downloader for it.
    void debug(const std::shared_ptr<void>& sender);

protected:
    void loadWindow() override;
    // Fills the fields from the saved input (older settings win once) and styles the source.
    void windowDidLoad() override;

private:
    void shakeURLField();
};
