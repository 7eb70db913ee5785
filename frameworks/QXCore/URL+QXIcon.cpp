/*
 * Finds a folder's icon in the installed themes and loads it from the file's bytes. iconImage
 * admits only file URLs of directories; loadFolderIcon goes through the base directories and two
 * theme names in order and asks folderIconIn for each theme's best size. A missing theme, or a
 * file that gives no image, just moves the search on to the next candidate.
 */
#include <QXCore/URL+QXIcon.h>

#include <AppKit/NSImage.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Where icon themes live, most personal first, as the desktop's base directories say.
std::vector<fs::path> iconDirectories() {
    std::vector<fs::path> directories;
    // An empty variable counts as unset. With neither variable usable, only the shared directories
    // are searched.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome)
        directories.emplace_back(fs::path(dataHome) / "icons");
    else if (const char* home = std::getenv("HOME"); home && *home)
        directories.emplace_back(fs::path(home) / ".local/share/icons");
    std::string dataDirs = "/usr/local/share:/usr/share";
    if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs && *dirs)
        dataDirs = dirs;
    std::stringstream list(dataDirs);
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty())
            directories.emplace_back(fs::path(dir) / "icons");
    return directories;
}

// The theme's "places/folder.png" nearest to 64 pixels, the larger one on a tie.
std::optional<fs::path> folderIconIn(const fs::path& theme) {
    std::error_code error;
    std::optional<fs::path> best;
    int bestDistance = 0;
    // Directory order is unspecified, so the walk covers the whole theme and keeps the best so
    // far. A theme that can't be opened sets the error and the body is skipped.
    for (fs::directory_iterator it(theme, error), end; !error && it != end; it.increment(error)) {
        auto file = it->path() / "places" / "folder.png";
        if (!fs::is_regular_file(file, error))
            continue;
        // atoi reads the leading digits: "48x48" gives 48, while "scalable" gives 0 and is passed
        // over.
        int size = std::atoi(it->path().filename().string().c_str());
        if (size <= 0)
            continue;
        // Falling short of 64 counts double: 48 scores 32 and 80 scores 16, so of two sizes
        // equally far away the larger wins.
        int distance = size >= 64 ? size - 64 : (64 - size) * 2;
        if (!best || distance < bestDistance) {
            best = file;
            bestDistance = distance;
        }
    }
    return best;
}

std::shared_ptr<NSImage> loadFolderIcon() {
    for (const auto& directory : iconDirectories())
        for (const char* theme : {"Adwaita", "hicolor"})
            if (auto file = folderIconIn(directory / theme)) {
                std::ifstream in(*file, std::ios::binary);
                // The extra parentheses around the first argument keep this from being parsed as a
                // function declaration.
                Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (auto image = NSImage::imageWithData(bytes))
                    return image;
            }
    return nullptr;
}

} // namespace

std::shared_ptr<NSImage> iconImage(const URL& url) {
    std::error_code error;
    if (!url.isFileURL() || !fs::is_directory(url.path(), error))
        return nullptr;
    return loadFolderIcon();
}
