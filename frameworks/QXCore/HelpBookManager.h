#pragma once

#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The application's help book. Its pages are HTML files under the resources' "Help"
// folder; a help link is a URL of the scheme "help" whose path names a page
// ("help:import.html", "help:/import.html#anchor"). Opening a page hands its file URL to
// the viewer: production opens it on the desktop.
class HelpBookManager {
public:
    static const std::shared_ptr<HelpBookManager>& shared();

    using Viewer = std::function<void(const URL& page)>;
    void setViewer(Viewer viewer);

    // Whether the URL is a help link.
    bool canHandleURL(const URL& url) const;
    // Opens the page a help link names; false for any other URL and for a path that
    // leaves the book ("..").
    bool handleURL(const URL& url);
    // Opens the page "<name>.<pathExtension>" of a book (the application's own when none).
    bool openPage(const std::string& name, const std::string& pathExtension,
                  const std::optional<std::string>& book = std::nullopt);

    // Where the pages are.
    static std::string helpFolder();

private:
    bool show(const std::string& relativePath, const std::optional<std::string>& fragment);

    mutable std::mutex _mutex;
    Viewer _viewer;
};
