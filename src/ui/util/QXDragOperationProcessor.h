#pragma once

#include <AppKit/NSPasteboard.h>
#include <Foundation/URL.h>

#include <cstddef>
#include <optional>
#include <vector>

// The funnel through which dropped, pasted and opened links reach the engine. Holds no
// state: make one where it is needed.
struct QXDragOperationProcessor {
    // A dropped file that is neither a list nor a web location is read as text up to
    // this size; anything larger (a video) is not read.
    static constexpr std::size_t maximumTextFileSize = 16 * 1024 * 1024;

    // Hands the pasteboard's links to processURLs(). True when they were handed on, or
    // when a link list on the pasteboard queued at least one download.
    bool handlePasteboardContent(const NSPasteboard& pasteboard) const;
    // The links on the pasteboard in the order found; nothing when there is none. Link
    // lists on it are queued here directly.
    std::optional<std::vector<URL>> extractURLs(const NSPasteboard& pasteboard) const;
    // Hands the links, unchanged, to the engine; false when they were refused (this
    // version is several updates behind) or there are none.
    bool processURLs(const std::vector<URL>& urls) const;

private:
    std::optional<std::vector<URL>> _extractURLs(const NSPasteboard& pasteboard,
                                                 std::size_t& listDownloads) const;
    void _handleFile(const URL& file, std::vector<URL>& result, std::size_t& listDownloads) const;
    std::optional<URL> _urlInWebLoc(const URL& url) const;
    void _showUpdateAlert() const;
};
