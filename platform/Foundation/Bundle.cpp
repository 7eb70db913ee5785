/*
 * Finds a program's resource folder, loads its Info.plist, and answers look-ups of keys and
 * resource files from them. The main bundle is made on first request: resources belonging to the
 * running executable are preferred, then the application's. A missing or unreadable Info.plist is
 * logged and leaves an empty dictionary, so the bundle still serves files.
 */
#include <Foundation/Bundle.h>

#include <Foundation/FileManager.h>
#include <Foundation/Log.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>

#ifndef TAVRO_SOURCE_RESOURCES
#define TAVRO_SOURCE_RESOURCES "resources"
#endif

namespace {

// The application's resources, for its executable in `folder` (if known).
std::string applicationResourcePath(const std::optional<std::filesystem::path>& folder) {
    // A non-empty environment value wins unchecked over every folder below; an empty one counts as
    // unset.
    if (const char* env = std::getenv("TAVRO_RESOURCES"); env && *env)
        return env;
    std::error_code ec;
    if (folder) {
        // For an executable in /opt/x/bin this looks below /opt/x/share.
        auto installed = *folder / ".." / "share" / "tavro" / "resources";
        if (std::filesystem::is_directory(installed, ec))
            return std::filesystem::weakly_canonical(installed, ec).string();
    }
    return TAVRO_SOURCE_RESOURCES;
}

std::string mainResourcePath() {
    std::error_code ec;
    // On Linux this link names the running executable, however it was started.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return applicationResourcePath(std::nullopt);
    if (auto own = Bundle::resourcePathForExecutable(executable.string()))
        return *own;
    return applicationResourcePath(executable.parent_path());
}

} // namespace

const std::shared_ptr<Bundle>& Bundle::main() {
    // The pointer is allocated and never deleted, so the main bundle stays usable while other
    // static objects are destroyed at exit.
    static const std::shared_ptr<Bundle>& bundle = *new std::shared_ptr<Bundle>([] {
        auto b = std::make_shared<Bundle>(mainResourcePath());
        b->_isMain = true;
        return b;
    }());
    return bundle;
}

std::optional<std::string> Bundle::resourcePathForExecutable(const std::string& executablePath) {
    std::filesystem::path executable(executablePath);
    auto folder = executable.parent_path();
    auto name = executable.filename().string();
    // An empty path, or one ending in a slash, names no executable.
    if (name.empty())
        return std::nullopt;
    std::error_code ec;
    // The first existing folder wins: for /opt/bin/tool, the shared folder's "tool" comes before
    // /opt/bin/tool.resources.
    for (const auto& own : {folder / ".." / "share" / "tavro" / name, folder / (name + ".resources")})
        if (std::filesystem::is_directory(own, ec))
            return std::filesystem::weakly_canonical(own, ec).string();
    // Only the application's own executable falls back to its resources here; for another name the
    // caller learns that there are none.
    if (name == applicationExecutableName)
        return applicationResourcePath(folder);
    return std::nullopt;
}

Bundle::Bundle(std::string resourcePath) : _resourcePath(std::move(resourcePath)) {
    auto path = _resourcePath + "/Info.plist";
    auto data = FileManager::defaultManager()->contents(path);
    if (!data) {
        NSLog(fmt::format("No Info.plist at {}", path));
        return;
    }
    try {
        auto value = PropertyListSerialization::propertyList(*data);
        if (auto dictionary = value.dictionaryValue())
            _infoDictionary = *dictionary;
        else
            NSLog(fmt::format("Info.plist at {} is not a dictionary", path));
    } catch (const NSError& error) {
        NSLog(fmt::format("Info.plist at {} could not be read: {}", path, error.localizedDescription()));
    }
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    // A value that is not a string counts as missing.
    if (auto value = objectForInfoDictionaryKey("CFBundleIdentifier"); value && value->stringValue())
        return *value->stringValue();
    // The main bundle has an identifier even without an Info.plist.
    if (_isMain)
        return std::string(applicationIdentifier);
    return std::nullopt;
}

std::optional<PropertyListValue> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = _infoDictionary.find(key);
    if (it == _infoDictionary.end())
        return std::nullopt;
    return it->second;
}

std::optional<URL> Bundle::urlForResource(const std::string& name, const std::string& ext) const {
    // Refuses ".." anywhere in the name, even in "a..b", so the name cannot climb out of the
    // folder; a slash may still lead into a subfolder.
    if (name.empty() || name.find("..") != std::string::npos)
        return std::nullopt;
    // "icon" with "png" gives "icon.png"; an empty extension adds no dot.
    auto path = _resourcePath + "/" + name + (ext.empty() ? "" : "." + ext);
    if (!FileManager::defaultManager()->fileExists(path))
        return std::nullopt;
    return URL::fileURL(path);
}
