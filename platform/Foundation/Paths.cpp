/*
 * Works out where the program keeps its folders and creates them on request. homeDirectory() only
 * answers; the other methods build a path from $TAVRO_HOME, or else from the XDG variables and
 * fixed fallbacks, and pass it through ensured(), which creates what is missing or throws NSError.
 * Nothing is cached, so a changed environment takes effect at the next call. The runtime folder
 * alone is also checked for its owner and mode before it is handed out.
 */
#include <Foundation/Paths.h>

#include <Foundation/NSError.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// An unset variable and an empty one look the same to callers, so both fall through to the next
// choice.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// $TAVRO_HOME, read anew on every call because tests move it.
std::string tavroHome() {
    return environmentValue("TAVRO_HOME");
}

// mkdir -p with `mode` for the folders it creates.
void makeDirectories(const std::string& path, mode_t mode) {
    struct stat st {};
    // stat() follows links, so a link to a folder counts as a folder.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        throw NSError(NSError::POSIXErrorDomain, ENOTDIR, fmt::format("“{}” is not a folder.", path));
    }
    // Parents come first: "/a/b/c" recurses on "/a/b", then on "/a", whose slash at index 0 ends
    // the recursion.
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        makeDirectories(path.substr(0, slash), mode);
    // EEXIST is accepted because another process may create the folder after the stat() above.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        // Saved first, since the formatting below may change errno.
        int error = errno;
        throw NSError(NSError::POSIXErrorDomain, error,
                      fmt::format("The folder “{}” couldn’t be created: {}.", path, std::strerror(error)));
    }
}

// The mode, less the umask, applies to newly created folders; existing ones keep theirs.
std::string ensured(std::string path, mode_t mode = 0700) {
    makeDirectories(path, mode);
    return path;
}

std::string xdgOrHome(const char* variable, const char* fallbackUnderHome) {
    auto xdg = environmentValue(variable);
    // XDG wants absolute paths; a relative value is ignored.
    if (!xdg.empty() && xdg.front() == '/')
        return xdg;
    return Paths::homeDirectory() + "/" + fallbackUnderHome;
}

} // namespace

std::string Paths::homeDirectory() {
    auto home = environmentValue("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string Paths::configRoot() {
    auto home = tavroHome();
    // With TAVRO_HOME=/t this is "/t/config"; with only XDG_CONFIG_HOME=/x it is "/x/Tavro".
    return ensured(home.empty() ? xdgOrHome("XDG_CONFIG_HOME", ".config") + "/Tavro" : home + "/config");
}

std::string Paths::dataRoot() {
    auto home = tavroHome();
    return ensured(home.empty() ? xdgOrHome("XDG_DATA_HOME", ".local/share") + "/Tavro" : home + "/data");
}

std::string Paths::cacheRoot() {
    auto home = tavroHome();
    return ensured(home.empty() ? xdgOrHome("XDG_CACHE_HOME", ".cache") + "/Tavro" : home + "/cache");
}

std::string Paths::preferencesDirectory() {
    return ensured(configRoot() + "/Preferences");
}

std::string Paths::applicationSupportDirectory() {
    return ensured(dataRoot() + "/Application Support");
}

std::string Paths::groupContainerDirectory(const std::string& groupIdentifier) {
    // The identifier becomes a single path component; a slash or ".." could lead out of Group
    // Containers.
    if (groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".." ||
        groupIdentifier.find('/') != std::string::npos)
        throw NSError(NSError::CocoaErrorDomain, 4,
                      fmt::format("“{}” is not a valid application group identifier.", groupIdentifier));
    return ensured(dataRoot() + "/Group Containers/" + groupIdentifier);
}

std::string Paths::temporaryDirectory() {
    return ensured(cacheRoot() + "/tmp");
}

std::string Paths::downloadsDirectory() {
    auto home = tavroHome();
    return ensured(home.empty() ? homeDirectory() + "/Downloads" : home + "/Downloads", 0755);
}

std::string Paths::runtimeDirectory() {
    std::string path;
    if (auto home = tavroHome(); !home.empty()) {
        path = home + "/run";
    } else if (auto runtime = environmentValue("XDG_RUNTIME_DIR");
               !runtime.empty() && runtime.front() == '/') {
        path = runtime + "/Tavro";
    } else {
        path = fmt::format("/tmp/tavro-{}", ::getuid());
    }
    // An existing folder comes through this unchanged, whatever its owner or mode, hence the
    // checks below.
    ensured(path);
    // Sockets in here accept connections from this user only, so the folder must not be
    // reachable or replaceable by anyone else.
    struct stat st {};
    // lstat() does not follow links, so a symbolic link at this path is refused even when it
    // points to a folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw NSError(NSError::POSIXErrorDomain, ENOTDIR,
                      fmt::format("The runtime folder “{}” is not a folder.", path));
    if (st.st_uid != ::getuid())
        throw NSError(NSError::POSIXErrorDomain, EPERM,
                      fmt::format("The runtime folder “{}” belongs to another user.", path));
    // One group or other bit is enough to fail: 0755 & 077 leaves 055, while 0700 leaves 0.
    if ((st.st_mode & 077) != 0)
        throw NSError(NSError::POSIXErrorDomain, EPERM,
                      fmt::format("The runtime folder “{}” is open to other users (mode {:o}).", path,
                                  st.st_mode & 0777));
    return path;
}

} // namespace platform
