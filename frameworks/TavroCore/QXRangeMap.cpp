/*
 * Keeps a small text file beside a partial file that names the byte ranges already on disk.
 * serialized writes a version line, the size, the optional validators, the ranges and a checksum
 * over all of that; parse accepts nothing but this form. read adds a limit on the map's size and a
 * comparison with the partial file's length, while write replaces the map by renaming a finished
 * temporary file. Nothing here flushes the partial file, so that must be done before write is
 * called.
 */
#include <TavroCore/QXRangeMap.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view firstLine = "tavro-range-map 1";
constexpr std::size_t largestMap = 1 << 20;

// FNV-1a: enough to tell a damaged map from a whole one.
std::uint64_t checksum(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The whole text must be one non-negative number: "12" gives 12, while "", "12x", "+12", "-1" and
// a value too large for 64 bits give nothing.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::string temporaryPath(const std::string& mapPath) {
    return mapPath + ".tmp";
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename or unlink is sure to survive a power loss only once the folder itself is synced. errno
// is saved before close can change it.
int syncFolder(const std::string& path) {
    int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    int result = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return result;
}

} // namespace

std::string QXRangeMap::path(const std::string& partialPath) {
    return partialPath + ".ranges";
}

// A line break in a value would split its line in the map. serialized does not check this, so a
// value must pass here before it is set, or parse will refuse the map later.
bool QXRangeMap::isStorableValue(std::string_view value) {
    if (value.empty() || value.size() > 1024)
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string QXRangeMap::serialized() const {
    std::string text = fmt::format("{}\nsize {}\n", firstLine, totalBytes);
    if (entityTag)
        text += fmt::format("etag {}\n", *entityTag);
    if (lastModified)
        text += fmt::format("modified {}\n", *lastModified);
    for (auto& r : ranges)
        text += fmt::format("range {} {}\n", r.start, r.end);
    text += fmt::format("check {:016x}\n", checksum(text));
    return text;
}

std::optional<QXRangeMap> QXRangeMap::parse(std::string_view text) {
    auto check = text.rfind("check ");
    // Empty text stops at the first test, before text.back() could be called on it. Comparing the
    // whole remainder also refuses anything that follows the checksum.
    if (check == std::string_view::npos || (check > 0 && text[check - 1] != '\n') || text.back() != '\n' ||
        text.substr(check) != fmt::format("check {:016x}\n", checksum(text.substr(0, check))))
        return std::nullopt;
    text = text.substr(0, check);

    QXRangeMap map;
    bool first = true, sized = false;
    while (!text.empty()) {
        // The text before the checksum line is empty or ends in a line break, as tested above, so
        // find succeeds on each pass.
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        if (first) {
            if (line != firstLine)
                return std::nullopt;
            first = false;
            continue;
        }
        auto space = line.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "size" && !sized) {
            auto size = number(value);
            if (!size || *size == 0)
                return std::nullopt;
            map.totalBytes = *size;
            sized = true;
        } else if (key == "etag" && !map.entityTag && isStorableValue(value)) {
            map.entityTag = std::string(value);
        } else if (key == "modified" && !map.lastModified && isStorableValue(value)) {
            map.lastModified = std::string(value);
        } else if (key == "range" && sized) {
            auto between = value.find(' ');
            if (between == std::string_view::npos)
                return std::nullopt;
            auto start = number(value.substr(0, between)), end = number(value.substr(between + 1));
            std::int64_t previousEnd = map.ranges.empty() ? -1 : map.ranges.back().end;
            // With size 100 and 0-40 already read, 41-60 is accepted, but 40-60 is refused because
            // touching ranges should have been one. The -1 lets the first range start at 0.
            if (!start || !end || *start >= *end || *end > map.totalBytes || *start <= previousEnd)
                return std::nullopt;
            map.ranges.push_back({*start, *end});
        } else {
            return std::nullopt;
        }
    }
    if (!sized)
        return std::nullopt;
    return map;
}

std::optional<QXRangeMap> QXRangeMap::read(const std::string& partialPath, std::int64_t partialSize) {
    int fd = ::open(path(partialPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error or an oversized map clears the text, so parse refuses it; a plain end of
        // file keeps what was read.
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > largestMap) {
            if (n != 0)
                text.clear();
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto map = parse(text);
    // Ranges ascend, so the last end is the largest and the only one to compare.
    if (!map || (!map->ranges.empty() && map->ranges.back().end > partialSize))
        return std::nullopt;
    return map;
}

int QXRangeMap::write(const std::string& partialPath) const {
    std::string target = path(partialPath), temporary = temporaryPath(target);
    std::string text = serialized();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int result = 0;
    for (std::size_t done = 0; done < text.size() && result == 0;) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            result = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename, or a power loss could leave the final
    // name on an incomplete map.
    if (result == 0 && ::fsync(fd) != 0)
        result = errno;
    if (::close(fd) != 0 && result == 0)
        result = errno;
    if (result == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = errno;
    if (result != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    // By now the new map is in place, so an error from here means only that the rename may not
    // survive a power loss.
    return syncFolder(target);
}

int QXRangeMap::remove(const std::string& partialPath) {
    std::string target = path(partialPath);
    int result = 0;
    bool removed = false;
    // Both names are tried even if one fails, and a missing file counts as success.
    for (auto& p : {temporaryPath(target), target}) {
        if (::unlink(p.c_str()) == 0)
            removed = true;
        else if (errno != ENOENT)
            result = errno;
    }
    if (result != 0 || !removed)
        return result;
    return syncFolder(target);
}
