/*
 * Finds the program that the desktop starts for a URL scheme by reading the XDG text files afresh
 * on each call; nothing is kept between calls. defaultApplicationExecutable drives the rest: it
 * walks the mimeapps.list files in order of precedence, takes the entry identifiers from each,
 * looks those up in the application folders and resolves the Exec program to an executable file.
 * The parsing steps work on text passed in, so they need no file system. Apart from that,
 * declaredURLSchemes collects the schemes of an Info.plist in the same lower case that the lookup
 * uses.
 */
#include <AppKit/DesktopApplications.h>

#include <Foundation/Paths.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 can have.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns a view into the same characters, so the result lives no longer than the text it was cut
// from. Text that is all white space gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Pieces are trimmed and empty ones dropped, so "a; ;b;" split at ';' gives "a" and "b". Callers
// rely on this when they read a piece's first character without a check.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        auto end = text.find(separator);
        auto piece = trimmed(text.substr(0, end));
        if (!piece.empty())
            pieces.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        // Steps over the separator too; without the extra one, find would return 0 from then on
        // and the loop would not end.
        text.remove_prefix(end + 1);
    }
    return pieces;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback.
std::string baseFolder(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? std::string(value) : fallback;
}

// An unset or empty variable gives the fallback list. Relative folders are left out, so "/a:b:/c"
// gives "/a" and "/c".
std::vector<std::string> baseFolders(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::vector<std::string> folders;
    for (auto& folder : split(value && *value ? value : fallback, ':'))
        if (folder.front() == '/')
            folders.push_back(folder);
    return folders;
}

// Nothing means that the file could not be opened; an empty file gives an empty string, which the
// parsers take as text without entries.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The check for a regular file is needed because access also grants X_OK for folders that may be
// searched. The error code overload turns a failed lookup into false instead of an exception.
bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A name with a slash is taken as a path and not searched for. A bare name is tried in the PATH
// folders in order, and the first executable file wins.
std::optional<std::string> resolvedProgram(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program) ? std::optional(program) : std::nullopt;
    for (const auto& folder : baseFolders("PATH", "/usr/local/bin:/usr/bin:/bin"))
        if (auto candidate = std::filesystem::path(folder) / program; isExecutableFile(candidate))
            return candidate.string();
    return std::nullopt;
}

} // namespace

// Earlier paths take precedence: the user's configuration, the system's configuration, then the
// user's and the system's data folders. Within one folder the files of the current desktops come
// before the general one, so "A:B" gives a-mimeapps.list, b-mimeapps.list and mimeapps.list.
std::vector<std::string> DesktopApplications::mimeAppsListPaths() {
    auto home = Paths::homeDirectory();
    std::vector<std::string> desktops;
    if (const char* current = std::getenv("XDG_CURRENT_DESKTOP"))
        for (auto& name : split(current, ':'))
            desktops.push_back(lowercased(name));
    std::vector<std::string> folders{baseFolder("XDG_CONFIG_HOME", home + "/.config")};
    for (auto& folder : baseFolders("XDG_CONFIG_DIRS", "/etc/xdg"))
        folders.push_back(folder);
    folders.push_back(baseFolder("XDG_DATA_HOME", home + "/.local/share") + "/applications");
    for (auto& folder : baseFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder + "/applications");
    std::vector<std::string> paths;
    for (const auto& folder : folders) {
        for (const auto& desktop : desktops)
            paths.push_back(folder + "/" + desktop + "-mimeapps.list");
        paths.push_back(folder + "/mimeapps.list");
    }
    return paths;
}

// The user's folder comes first, so that an entry there hides one of the same name in the system
// folders.
std::vector<std::string> DesktopApplications::applicationFolders() {
    std::vector<std::string> folders{baseFolder("XDG_DATA_HOME", Paths::homeDirectory() + "/.local/share") +
                                     "/applications"};
    for (auto& folder : baseFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder + "/applications");
    return folders;
}

std::vector<std::string> DesktopApplications::defaultEntries(std::string_view list,
                                                             std::string_view mimeType) {
    std::vector<std::string> entries;
    bool inDefaults = false;
    std::istringstream lines{std::string(list)};
    std::string line;
    while (std::getline(lines, line)) {
        auto text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            // Each group header decides anew, so keys of other groups that follow the defaults are
            // not taken.
            inDefaults = text == "[Default Applications]";
            continue;
        }
        auto equals = text.find('=');
        if (!inDefaults || equals == std::string_view::npos || trimmed(text.substr(0, equals)) != mimeType)
            continue;
        // Appends, so a key that occurs twice in the group adds its entries after the earlier
        // ones. The value "a.desktop;b.desktop;" gives two entries.
        for (auto& entry : split(text.substr(equals + 1), ';'))
            entries.push_back(entry);
    }
    return entries;
}

std::optional<std::string> DesktopApplications::entryProgram(std::string_view entry) {
    bool inEntry = false;
    std::istringstream lines{std::string(entry)};
    std::string line;
    while (std::getline(lines, line)) {
        auto text = trimmed(line);
        if (!text.empty() && text.front() == '[') {
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !text.starts_with("Exec"))
            continue;
        // Skips the four letters of the key and demands '=' next, with optional spaces. "Exec =
        // app" passes, while a longer key such as "ExecOther=app" does not.
        auto value = text.substr(4);
        value = trimmed(value);
        if (value.empty() || value.front() != '=')
            continue;
        value = trimmed(value.substr(1));
        std::string program;
        // A quoted program may hold spaces, and a backslash takes the next character as it is:
        // "/opt/a b/run" %U gives /opt/a b/run. Unquoted, the program ends at the first space or
        // tab.
        if (!value.empty() && value.front() == '"') {
            for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                program += value[i];
            }
        } else {
            program = std::string(value.substr(0, value.find_first_of(" \t")));
        }
        // The first Exec line of the group settles the result; an empty program there ends the
        // search rather than moving on to a later line.
        if (program.empty())
            return std::nullopt;
        return program;
    }
    return std::nullopt;
}

std::optional<std::string> DesktopApplications::defaultApplicationExecutable(const std::string& scheme) {
    auto type = "x-scheme-handler/" + lowercased(scheme);
    for (const auto& listPath : mimeAppsListPaths()) {
        auto list = readFile(listPath);
        if (!list)
            continue;
        for (const auto& identifier : defaultEntries(*list, type)) {
            // An identifier is a plain file name; one with a slash could lead out of the
            // application folders when it is joined to them.
            if (identifier.find('/') != std::string::npos)
                continue;
            for (const auto& folder : applicationFolders()) {
                auto entry = readFile(folder + "/" + identifier);
                if (!entry)
                    continue;
                if (auto program = entryProgram(*entry))
                    if (auto executable = resolvedProgram(*program))
                        return executable;
                // The first folder that has the entry decides. If its program cannot be found, the
                // search goes on with the next identifier, not with the same entry in a later
                // folder.
                break;
            }
        }
    }
    return std::nullopt;
}

std::set<std::string> declaredURLSchemes(const PropertyListValue::Dictionary& infoDictionary) {
    std::set<std::string> schemes;
    auto types = infoDictionary.find("CFBundleURLTypes");
    // A key that is absent or of another type counts as declaring nothing; the same leniency holds
    // for each element below, so one odd element does not lose the others.
    if (types == infoDictionary.end() || !types->second.arrayValue())
        return schemes;
    for (const auto& type : *types->second.arrayValue()) {
        auto* dictionary = type.dictionaryValue();
        if (!dictionary)
            continue;
        auto found = dictionary->find("CFBundleURLSchemes");
        if (found == dictionary->end() || !found->second.arrayValue())
            continue;
        for (const auto& scheme : *found->second.arrayValue())
            if (auto* text = scheme.stringValue())
                schemes.insert(lowercased(*text));
    }
    return schemes;
}

} // namespace platform
