#pragma once

#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <Foundation/URL.h>

#include <cstddef>
#include <memory>
#include <optional>

// The one User-Guided Extraction window: the in-app browser that lists what a page loads.
class QXGuidedExtractionWindowController : public NSWindowController {
public:
    // The one controller, absent until the window is first opened, then kept.
    static inline std::shared_ptr<QXGuidedExtractionWindowController> _shared;

    // True while the chosen results are being added to the queue.
    bool _isAddingLinksToQueue = false;

    // Creates the one controller on first use and shows its window.
    static void show();
    // Creates the one controller on first use, loads the link in its browser and makes
    // its window key and front.
    static void openURLInUserGuidedExtraction(const URL& url);

    // The page the browser was last asked to load.
    const std::optional<URL>& loadedURL() const { return _loadedURL; }

    // Results listed and not yet queued.
    std::size_t numberOfResults() const { return _numberOfResults; }
    void setNumberOfResults(std::size_t count) { _numberOfResults = count; }

    // Closes at once with fewer than ten results or when the warning is off; otherwise
    // asks whether to discard the results.
    bool windowShouldClose(NSWindow& window);

protected:
    void loadWindow() override;

private:
    static const std::shared_ptr<QXGuidedExtractionWindowController>& sharedController();

    std::size_t _numberOfResults = 0;
    std::optional<URL> _loadedURL;
};
