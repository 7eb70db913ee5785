/*
 * Turns a desktop entry and a list of files into argument lists and starts them. commandLines
 * reads the entry through GIO, splits its Exec line into words first and replaces field codes word
 * by word afterwards, so that a space or quote in a file name cannot split an argument. launch
 * hands each resulting list to spawnDetached. isLaunchableFile is a separate check that looks at
 * the file's mode, name and first meaningful line without running it.
 */
#include <AppKit/DesktopEntry.h>

#include <AppKit/LaunchServices.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

namespace platform {

namespace {

// Lets unique_ptr drop the GObject reference on each return path; unique_ptr does not call it for
// a null pointer.
struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A URL that is no file URL has no local path to give, so it is passed as a URL even where the
// code asks for a path.
std::string fileArgument(const URL& file, bool asURL) {
    return asURL || !file.isFileURL() ? file.absoluteString() : file.path();
}

// One argument of the Exec line with its single-valued field codes replaced.
std::string expanded(const std::string& argument, const URL* file, const std::string& name,
                     const std::string& entryPath) {
    std::string result;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        // A '%' at the very end has no code letter after it and is kept as it stands.
        if (argument[i] != '%' || i + 1 == argument.size()) {
            result.push_back(argument[i]);
            continue;
        }
        // Moves on to the code letter, so the loop's own step then passes it. This way "%%f" gives
        // "%f" and the 'f' is not read as a code.
        switch (argument[++i]) {
        case '%':
            result.push_back('%');
            break;
        case 'f':
            if (file)
                result += fileArgument(*file, false);
            break;
        case 'u':
            if (file)
                result += fileArgument(*file, true);
            break;
        case 'c':
            result += name;
            break;
        case 'k':
            result += entryPath;
            break;
        default:
            break; // deprecated or unknown codes are dropped
        }
    }
    return result;
}

} // namespace

// Upper and lower case count the same. The length test also keeps substr from starting before the
// beginning of a short path.
bool DesktopEntry::isDesktopEntryPath(const std::string& path) {
    return path.size() > 8 && lowercased(path.substr(path.size() - 8)) == ".desktop";
}

std::optional<std::vector<std::vector<std::string>>>
DesktopEntry::commandLines(const std::string& entryPath, const std::vector<URL>& files) {
    std::unique_ptr<GDesktopAppInfo, GObjectDeleter> info(
        g_desktop_app_info_new_from_filename(entryPath.c_str()));
    if (!info || g_desktop_app_info_get_is_hidden(info.get()))
        return std::nullopt;
    const char* exec = g_app_info_get_commandline(G_APP_INFO(info.get()));
    if (!exec || !*exec)
        return std::nullopt;
    gint argc = 0;
    gchar** argv = nullptr;
    // Splits by shell quoting rules without running a shell. Unbalanced quotes make it fail, and
    // then no array is left to free.
    if (!g_shell_parse_argv(exec, &argc, &argv, nullptr))
        return std::nullopt;
    std::vector<std::string> words(argv, argv + argc);
    g_strfreev(argv);
    std::string name =
        g_app_info_get_name(G_APP_INFO(info.get())) ? g_app_info_get_name(G_APP_INFO(info.get())) : "";
    // This string is a fresh copy that must be freed here, while the command line and the name
    // belong to the entry.
    std::unique_ptr<gchar, decltype(&g_free)> icon(g_desktop_app_info_get_string(info.get(), "Icon"),
                                                   &g_free);

    // Decided over the whole Exec line before any replacement, because it sets how many command
    // lines there will be.
    bool single = std::any_of(words.begin(), words.end(), [](const std::string& word) {
        return word.find("%f") != std::string::npos || word.find("%u") != std::string::npos;
    });
    auto line = [&](const URL* file) {
        std::vector<std::string> arguments;
        for (const auto& word : words) {
            // The list codes work only as a whole word, since they become one argument per file;
            // with no files the word disappears. Inside a longer word they reach expanded, which
            // drops them.
            if (word == "%F" || word == "%U") {
                for (const auto& each : files)
                    arguments.push_back(fileArgument(each, word == "%U"));
            } else if (word == "%i") {
                // Becomes two arguments, or none when the entry has no icon.
                if (icon && *icon) {
                    arguments.emplace_back("--icon");
                    arguments.emplace_back(icon.get());
                }
            } else {
                auto argument = expanded(word, file, name, entryPath);
                // A word that became empty by replacement is dropped, so "app %f" without files
                // gives just "app". A word that was written empty, as "", is kept as an argument.
                if (!argument.empty() || word.empty())
                    arguments.push_back(std::move(argument));
            }
        }
        return arguments;
    };
    std::vector<std::vector<std::string>> lines;
    // With three files, "app %f" gives three command lines and "app %F" gives one with three
    // arguments. Without several files, the single line uses the first file or none.
    if (single && files.size() > 1)
        for (const auto& file : files)
            lines.push_back(line(&file));
    else
        lines.push_back(line(files.empty() ? nullptr : &files.front()));
    std::erase_if(lines, [](const auto& arguments) { return arguments.empty(); });
    if (lines.empty())
        return std::nullopt;
    return lines;
}

bool DesktopEntry::launch(const std::string& entryPath, const std::vector<URL>& files) {
    auto lines = commandLines(entryPath, files);
    if (!lines)
        return false;
    bool started = false;
    // The call stands before the "or", so that one success does not keep the remaining lines from
    // being started.
    for (const auto& arguments : *lines)
        started = spawnDetached(arguments) || started;
    return started;
}

bool DesktopEntry::isLaunchableFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // One execute bit is enough, whoever it is for, even if the current user could not run the
    // file.
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    if (isDesktopEntryPath(path))
        return true;
    // A desktop entry under another name: its first line that is neither blank nor a
    // comment opens the entry's group.
    std::ifstream file(path, std::ios::binary);
    std::string line;
    // The limit of 64 lines keeps a large file of blank or comment lines from being read whole. A
    // file that cannot be opened fails at the first getline and gives false.
    for (int read = 0; read < 64 && std::getline(file, line); ++read) {
        auto begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos || line[begin] == '#')
            continue;
        // Just this first meaningful line decides. Its start is compared over the 15 characters of
        // the header, so trailing text such as a carriage return does no harm.
        return line.compare(begin, 15, "[Desktop Entry]") == 0;
    }
    return false;
}

} // namespace platform
