/*
 * Carries out file operations through POSIX calls and std::filesystem, and turns their errno
 * values into NSErrors whose text names the file. Reads go through dataContentsOfURL();
 * createFile() and atomic writeData() share writeFileAtomically(), which fills a temporary file
 * and renames it into place. contents() and createFile() swallow the NSError and report only that
 * the operation failed. The manager keeps no state of its own, so its one shared instance holds
 * nothing that calls could disturb.
 */
#include <Foundation/FileManager.h>

#include <Foundation/Paths.h>
#include <Foundation/URL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Trailing slashes are dropped first, so "/tmp/notes/" gives "notes" rather than an empty name.
std::string displayName(const std::string& path) {
    auto trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "/tmp/a.txt" gives "/tmp", "/a.txt" gives "/", and a bare "a.txt" gives "." so that the result
// can always be opened as a folder path.
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Date dateOf(const statx_timestamp& t) {
    return Date::fromTimeIntervalSince1970(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

// write() may accept only part of the data, so this continues from `done` until all bytes are out,
// retrying when a signal interrupts it. On failure it throws and leaves `fd` open for the caller
// to close.
void writeAll(int fd, const Data& data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw platform::fileWriteError(path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

namespace platform {

// Callers must pass errno as it was right after the failing call. ENOTDIR is treated like ENOENT,
// because a path that runs through a plain file leads to nothing either.
NSError fileReadError(const std::string& path, int error) {
    auto name = displayName(path);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return NSError(NSError::CocoaErrorDomain, 260,
                       fmt::format("The file “{}” couldn’t be opened because there is no such file.", name));
    case EACCES:
    case EPERM:
        return NSError(
            NSError::CocoaErrorDomain, 257,
            fmt::format("The file “{}” couldn’t be opened because you don’t have permission to view it.",
                        name));
    default:
        return NSError(NSError::CocoaErrorDomain, 256,
                       fmt::format("The file “{}” couldn’t be opened: {}.", name, std::strerror(error)));
    }
}

NSError fileWriteError(const std::string& path, int error) {
    auto name = displayName(path);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return NSError(
            NSError::CocoaErrorDomain, 4,
            fmt::format("The file “{}” couldn’t be saved because its folder doesn’t exist.", name));
    case EACCES:
    case EPERM:
        return NSError(NSError::CocoaErrorDomain, 513,
                       fmt::format("You don’t have permission to save the file “{}”.", name));
    case EEXIST:
    case ENOTEMPTY:
        return NSError(
            NSError::CocoaErrorDomain, 516,
            fmt::format("“{}” couldn’t be saved because an item with the same name already exists.", name));
    case ENOSPC:
    case EDQUOT:
        return NSError(
            NSError::CocoaErrorDomain, 640,
            fmt::format("The file “{}” couldn’t be saved because there isn’t enough space.", name));
    default:
        return NSError(NSError::CocoaErrorDomain, 512,
                       fmt::format("The file “{}” couldn’t be saved: {}.", name, std::strerror(error)));
    }
}

void writeFileAtomically(const std::string& path, const Data& data, std::optional<unsigned> permissions) {
    auto folder = parentOf(path);
    // The temporary file sits in the target's folder because rename() cannot cross file systems.
    // For "/tmp/a.txt" the pattern is "/tmp/.a.txt.XXXXXX"; mkstemp overwrites the X's in place,
    // so `pattern` then holds the real name used below.
    std::string pattern = folder + "/." + displayName(path) + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw fileWriteError(path, errno);
    try {
        writeAll(fd, data, path);
        // Must come before the rename; otherwise a crash could leave the new name pointing at
        // contents that never reached the disk.
        if (::fsync(fd) != 0)
            throw fileWriteError(path, errno);
        // mkstemp creates 0600; keep the mode an ordinary new file would get.
        if (permissions) {
            // Given permissions are set exactly, without the umask, and failing to set them fails
            // the write before the target is touched.
            if (::fchmod(fd, static_cast<mode_t>(*permissions)) != 0)
                throw fileWriteError(path, errno);
        } else {
            // umask() reveals the current mask only by replacing it, so the old one is put back at
            // once. A mask of 022 gives 0666 & ~022 = 0644.
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
        if (::close(fd) != 0) {
            // On Linux the descriptor is released even when close() fails, so the handler below
            // must not close it again: the number may already belong to another file.
            fd = -1;
            throw fileWriteError(path, errno);
        }
        fd = -1;
        // Replaces an existing file in one step. If `path` is a symbolic link, the link itself is
        // replaced, not the file it points to.
        if (::rename(pattern.c_str(), path.c_str()) != 0)
            throw fileWriteError(path, errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(pattern.c_str());
        throw;
    }
    // Makes the rename itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a folder that cannot be opened or flushed
    // does not fail the write.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace platform

const std::shared_ptr<FileManager>& FileManager::defaultManager() {
    static const std::shared_ptr<FileManager>& manager =
        *new std::shared_ptr<FileManager>(std::make_shared<FileManager>());
    return manager;
}

// stat() follows symbolic links, so a link whose target is gone counts as missing. `isDirectory`
// is left untouched when the result is false.
bool FileManager::fileExists(const std::string& path, bool* isDirectory) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

void FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories) const {
    if (withIntermediateDirectories) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec)
            throw platform::fileWriteError(path, ec.value());
        bool isDirectory = false;
        // An existing folder counts as success here, but the path must really lead to a folder
        // afterwards. Without intermediate directories, mkdir() below reports an existing folder
        // as an error instead.
        if (!fileExists(path, &isDirectory) || !isDirectory)
            throw platform::fileWriteError(path, EEXIST);
        return;
    }
    if (::mkdir(path.c_str(), 0777) != 0)
        throw platform::fileWriteError(path, errno);
}

void FileManager::removeItem(const std::string& path) const {
    std::error_code ec;
    // Looks at the link itself rather than its target, so a dangling symbolic link can still be
    // removed. remove_all() likewise deletes links without following them.
    if (!fs::exists(fs::symlink_status(path, ec)))
        throw NSError(NSError::CocoaErrorDomain, 4,
                      fmt::format("“{}” couldn’t be removed because it doesn’t exist.", displayName(path)));
    fs::remove_all(path, ec);
    if (ec)
        throw platform::fileWriteError(path, ec.value());
}

void FileManager::moveItem(const std::string& path, const std::string& toPath) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        throw platform::fileReadError(path, ENOENT);
    // Checked beforehand because rename() would silently replace an existing file.
    if (fs::exists(fs::symlink_status(toPath, ec)))
        throw platform::fileWriteError(toPath, EEXIST);
    if (::rename(path.c_str(), toPath.c_str()) == 0)
        return;
    // EXDEV means the two paths are on different file systems, where only copying works. The
    // source is removed after the copy has succeeded, so a failed copy leaves it in place.
    if (errno != EXDEV)
        throw platform::fileWriteError(toPath, errno);
    copyItem(path, toPath);
    removeItem(path);
}

void FileManager::copyItem(const std::string& path, const std::string& toPath) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        throw platform::fileReadError(path, ENOENT);
    if (fs::exists(fs::symlink_status(toPath, ec)))
        throw platform::fileWriteError(toPath, EEXIST);
    // Folders are copied with everything below them, and symbolic links are recreated as links
    // instead of having their targets copied.
    fs::copy(path, toPath, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
        throw platform::fileWriteError(toPath, ec.value());
}

std::vector<std::string> FileManager::contentsOfDirectory(const std::string& path) const {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        throw platform::fileReadError(path, errno);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir() gives no particular order; sorting by byte value makes the result repeatable, with
    // "B" before "a".
    std::sort(names.begin(), names.end());
    return names;
}

FileAttributes FileManager::attributesOfItem(const std::string& path) const {
    struct statx st {};
    // statx() is used because plain stat() has no birth time. The returned mask tells whether the
    // file system supplied one.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        throw platform::fileReadError(path, errno);
    FileAttributes attributes;
    if (S_ISREG(st.stx_mode))
        attributes.type = FileAttributes::FileType::regular;
    else if (S_ISDIR(st.stx_mode))
        attributes.type = FileAttributes::FileType::directory;
    else if (S_ISLNK(st.stx_mode))
        attributes.type = FileAttributes::FileType::symbolicLink;
    attributes.size = st.stx_size;
    attributes.modificationDate = dateOf(st.stx_mtime);
    attributes.creationDate =
        (st.stx_mask & STATX_BTIME) ? dateOf(st.stx_btime) : attributes.modificationDate;
    // Drops the file type bits but keeps setuid, setgid and sticky: 0100644 becomes 0644.
    attributes.posixPermissions = st.stx_mode & 07777;
    return attributes;
}

// A missing file, a folder and an unreadable file all give nothing, while an empty file gives
// empty data.
std::optional<Data> FileManager::contents(const std::string& path) const {
    try {
        return dataContentsOfURL(URL::fileURL(path));
    } catch (const NSError&) {
        return std::nullopt;
    }
}

bool FileManager::createFile(const std::string& path, const Data& data) const {
    try {
        platform::writeFileAtomically(path, data);
        return true;
    } catch (const NSError&) {
        return false;
    }
}

std::string FileManager::temporaryDirectory() const {
    return platform::Paths::temporaryDirectory();
}

Data dataContentsOfURL(const URL& url) {
    if (!url.isFileURL())
        throw NSError(NSError::CocoaErrorDomain, 262,
                      "The file couldn’t be opened because the specified URL type isn’t supported.");
    auto path = url.path();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw platform::fileReadError(path, errno);
    struct stat st {};
    // Opening a folder for reading succeeds, so it has to be recognized here to get a clear
    // message instead of a failing read().
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw NSError(
            NSError::CocoaErrorDomain, 256,
            fmt::format("The file “{}” couldn’t be opened because it is a folder.", displayName(path)));
    }
    Data data;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since close() may change errno.
            int error = errno;
            ::close(fd);
            throw platform::fileReadError(path, error);
        }
        // Reading runs until end of file instead of trusting a size taken earlier, so a file that
        // grows or reports no size is still read to its end.
        if (n == 0)
            break;
        data.insert(data.end(), buffer, buffer + n);
    }
    ::close(fd);
    return data;
}

void writeData(const Data& data, const URL& url, bool atomically) {
    if (!url.isFileURL())
        throw NSError(NSError::CocoaErrorDomain, 518,
                      "The file couldn’t be saved because the specified URL type isn’t supported.");
    auto path = url.path();
    if (atomically) {
        platform::writeFileAtomically(path, data);
        return;
    }
    // O_TRUNC empties an existing file at once, so a failed write leaves it partial. Unlike the
    // atomic path, this keeps the same file with its mode and writes through a symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw platform::fileWriteError(path, errno);
    try {
        writeAll(fd, data, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only on close, so this result counts too.
    if (::close(fd) != 0)
        throw platform::fileWriteError(path, errno);
}

std::optional<std::string> platform::moveAsideDamagedFile(const std::string& path) {
    auto base = path + ".corrupt-" + Date::now().iso8601String();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto target = attempt == 0 ? base : fmt::format("{}-{}", base, attempt);
        // RENAME_NOREPLACE makes the check and the move one step, so no other file can take the
        // name in between. When the name is taken, the next tries end in "-1", "-2" and so on up
        // to "-99"; any other error gives up at once.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}
