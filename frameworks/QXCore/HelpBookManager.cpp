/*
 * Turns help links and page names into file URLs under the help folder and passes them to the
 * installed viewer. Links and named pages both go through show, which checks the path before
 * building the URL. The mutex guards the viewer, which may be replaced while pages are opened from
 * another thread.
 */
#include <QXCore/HelpBookManager.h>

#include <Foundation/Bundle.h>
#include <Foundation/FileManager.h>
#include <QXCore/QXLog.h>

const std::shared_ptr<HelpBookManager>& HelpBookManager::shared() {
    // The pointer is allocated and never freed, so the manager stays usable while other statics
    // are destroyed at exit.
    static const std::shared_ptr<HelpBookManager>& manager =
        *new std::shared_ptr<HelpBookManager>(std::make_shared<HelpBookManager>());
    return manager;
}

void HelpBookManager::setViewer(Viewer viewer) {
    std::lock_guard lock(_mutex);
    _viewer = std::move(viewer);
}

std::string HelpBookManager::helpFolder() {
    return Bundle::main()->resourcePath() + "/Help";
}

bool HelpBookManager::canHandleURL(const URL& url) const {
    return url.scheme() == "help";
}

bool HelpBookManager::handleURL(const URL& url) {
    if (!canHandleURL(url))
        return false;
    auto path = url.path();
    // "help:/import.html" has the path "/import.html"; without this the leading slash would make
    // an empty component, which show refuses.
    while (path.starts_with('/'))
        path.erase(0, 1);
    return show(path.empty() ? "index.html" : path, url.fragment());
}

bool HelpBookManager::openPage(const std::string& name, const std::string& pathExtension,
                               const std::optional<std::string>& book) {
    auto file = pathExtension.empty() ? name : name + "." + pathExtension;
    return show(book ? *book + "/" + file : file, std::nullopt);
}

bool HelpBookManager::show(const std::string& relativePath, const std::optional<std::string>& fragment) {
    // A help link is outside input: it names a page of the book and nothing beside it.
    for (std::size_t start = 0; start <= relativePath.size();) {
        auto slash = relativePath.find('/', start);
        auto component =
            relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..") {
            QXLog("Not a help page: {}", relativePath);
            return false;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    auto page = URL::fileURL(helpFolder() + "/" + relativePath);
    // A fragment that does not form a valid URL is dropped, and the page opens without it.
    if (fragment)
        if (auto withFragment = URL::fromString(page.absoluteString() + "#" + *fragment))
            page = *withFragment;
    Viewer viewer;
    {
        // Copied under the lock and called outside it, so a viewer may itself call setViewer
        // without deadlock.
        std::lock_guard lock(_mutex);
        viewer = _viewer;
    }
    QXLog("Opening help page {}", page.absoluteString());
    if (viewer)
        viewer(page);
    // True means the path was accepted, even when no viewer is set.
    return true;
}
