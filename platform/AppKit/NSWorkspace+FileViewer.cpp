/*
 * Shows files in the file manager and makes file icons. selectFile() checks that the path exists,
 * then uses the installed viewer or else a D-Bus call made by a child process. When that call
 * fails, the containing folder is opened through the shared workspace.
 */
#include <AppKit/NSWorkspace.h>

#include <AppKit/NSImage.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs a desktop helper and waits for it; true when it ran and succeeded.
bool runHelper(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    // The pointers lead into the by-value argument strings, which must stay unchanged until the
    // spawn.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return false;
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would still be 0, which reads as
    // a successful exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool showInFileManager(const std::string& path) {
    auto file = URL::fileURL(path);
    // With --print-reply the helper waits for the answer, so its exit status tells whether the
    // service took the call.
    if (runHelper({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                   "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                   "array:string:" + file.absoluteString(), "string:"}))
        return true;
    return NSWorkspace::shared()->open(file.deletingLastPathComponent());
}

} // namespace

bool NSWorkspace::selectFile(const std::string& fullPath, const std::string&) {
    struct stat info {};
    if (fullPath.empty() || ::stat(fullPath.c_str(), &info) != 0)
        return false;
    return _fileViewer ? _fileViewer(fullPath) : showInFileManager(fullPath);
}

void NSWorkspace::setFileViewer(FileViewer viewer) {
    _fileViewer = std::move(viewer);
}

void NSWorkspace::activateFileViewerSelecting(const std::vector<URL>& fileURLs) {
    // URLs that are not files are skipped, and one file that fails does not stop the rest.
    for (const auto& url : fileURLs)
        if (url.isFileURL())
            selectFile(url.path(), "");
}

std::shared_ptr<NSImage> NSWorkspace::icon(const std::string& fullPath) const {
    return std::make_shared<NSImage>(NSSize{32, 32}, false, nullptr, "NSWorkspaceFileIcon",
                                     URL::fileURL(fullPath));
}
