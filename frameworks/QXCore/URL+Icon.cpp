/*
 * Finds an icon for a folder by probing fixed paths in the installed icon themes. iconImage lets
 * only file URLs of existing directories through; folderIcon then walks base directories, themes
 * and sizes, and the first file found wins. An earlier directory therefore beats a larger size in
 * a later one. The search runs again on each call.
 */
#include <QXCore/URL+Icon.h>

#include <AppKit/NSImage.h>
#include <Foundation/Paths.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The folders icon themes are installed in, most personal first.
std::vector<std::string> iconDirectories() {
    std::vector<std::string> directories;
    const char* home = std::getenv("XDG_DATA_HOME");
    directories.push_back(
        (home && *home ? std::string(home) : platform::Paths::homeDirectory() + "/.local/share") + "/icons");
    const char* shared = std::getenv("XDG_DATA_DIRS");
    std::string list = shared && *shared ? shared : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // After the last entry start becomes size + 1, which ends the loop. Empty entries are skipped,
    // so "/a::/b" gives "/a/icons" and "/b/icons".
    while (start <= list.size()) {
        auto end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            directories.push_back(list.substr(start, end - start) + "/icons");
        start = end + 1;
    }
    return directories;
}

std::shared_ptr<NSImage> folderIcon() {
    static const char* const themes[] = {"Adwaita", "hicolor"};
    static const int sizes[] = {16, 22, 24, 32, 48};
    // Sizes are tried in rising order, so a theme with both 16x16 and 48x48 yields the 16-point
    // image.
    for (const auto& directory : iconDirectories())
        for (const char* theme : themes)
            for (int size : sizes) {
                auto side = std::to_string(size);
                auto path = directory + "/" + theme + "/" + side + "x" + side + "/places/folder.png";
                // With an error code, a path that can't be examined counts as no file instead of
                // throwing.
                std::error_code error;
                if (std::filesystem::is_regular_file(path, error))
                    return std::make_shared<NSImage>(
                        NSSize{static_cast<double>(size), static_cast<double>(size)}, false, nullptr,
                        "folder", URL::fileURL(path));
            }
    return nullptr;
}

} // namespace

std::shared_ptr<NSImage> iconImage(const URL& url) {
    if (!url.isFileURL())
        return nullptr;
    std::error_code error;
    if (!std::filesystem::is_directory(url.path(), error))
        return nullptr;
    return folderIcon();
}
