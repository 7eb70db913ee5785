/*
 * Measures free space through a replaceable source, sorts the figure into a level and alerts the
 * user when a folder's level gets worse. The source is shared by all checkers and guarded by a
 * mutex, while measurements and told levels belong to one checker and are keyed by folder path. A
 * check takes a recent measurement or makes a new one, and only then decides whether to tell.
 */
#include <SornelUI/DiskSpaceChecker.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Presenter.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>

#include <fmt/format.h>

#include <mutex>
#include <sys/statvfs.h>

namespace {

std::mutex sourceMutex;
std::shared_ptr<FreeDiskSpaceSource>& sourceSlot() {
    // Never destroyed, so it stays usable during static destruction.
    static std::shared_ptr<FreeDiskSpaceSource>& source =
        *new std::shared_ptr<FreeDiskSpaceSource>(std::make_shared<StatvfsFreeDiskSpaceSource>());
    return source;
}

} // namespace

std::optional<std::uint64_t> StatvfsFreeDiskSpaceSource::availableBytes(const std::string& path) const {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // Widened before multiplying, so the product is computed in 64 bits even where the fields are
    // narrower.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::shared_ptr<FreeDiskSpaceSource> DiskSpaceChecker::source() {
    std::lock_guard lock(sourceMutex);
    return sourceSlot();
}

void DiskSpaceChecker::setSource(std::shared_ptr<FreeDiskSpaceSource> source) {
    std::lock_guard lock(sourceMutex);
    // Null brings back the statvfs source, so source() never returns null.
    sourceSlot() = source ? std::move(source) : std::make_shared<StatvfsFreeDiskSpaceSource>();
}

DiskSpaceChecker::Result DiskSpaceChecker::checkDiskSpaceForItem(const URL& folder, const std::string& title,
                                                                 TimeInterval allowCacheAge) {
    if (!folder.isFileURL())
        return Result::unknown;
    auto path = folder.path();
    auto now = Date::now();
    std::optional<std::uint64_t> available;
    // With an allowed age of 60, a figure 45 seconds old is used again and one 61 seconds old is
    // not. Reuse leaves the date alone, so a figure cannot be kept fresh by asking often.
    if (auto cached = _measurements.find(path); cached != _measurements.end() && allowCacheAge > 0 &&
                                                now.timeIntervalSince(cached->second.date) <= allowCacheAge)
        available = cached->second.availableBytes;
    if (!available) {
        available = source()->availableBytes(path);
        // A failure is not cached and leaves the told level as it was; the next check measures
        // again.
        if (!available) {
            QXLog("Cannot examine the free space of {}", path);
            return Result::unknown;
        }
        _measurements[path] = {*available, now};
    }

    // Both limits are exclusive: exactly 512 MiB is still lowSpace, and exactly 2 GiB is
    // enoughSpace.
    Result result = *available < insufficientSpaceThreshold ? Result::insufficientSpace
                    : *available < lowSpaceThreshold        ? Result::lowSpace
                                                            : Result::enoughSpace;
    if (result == Result::enoughSpace) {
        _told.erase(path);
        return result;
    }
    auto told = _told.find(path);
    // Compares the enum's numbers as severity, so their order matters; unknown has returned by
    // now. A fall from low to insufficient is told again, but a rise from insufficient to low is
    // silent and keeps the worse level on record.
    if (told == _told.end() || static_cast<int>(told->second) < static_cast<int>(result)) {
        _told[path] = result;
        tellUser(result, path, title, *available);
    }
    return result;
}

// Expects lowSpace or insufficientSpace; anything but the latter gets the warning text. An empty
// title selects the wording without an item.
void DiskSpaceChecker::tellUser(Result result, const std::string& folderPath, const std::string& title,
                                std::uint64_t availableBytes) const {
    QXLog("{} bytes left for {} in {}", availableBytes, title, folderPath);
    platform::PresentedAlert alert;
    auto left = formattedByteCount(availableBytes);
    if (result == Result::insufficientSpace) {
        alert.alertStyle = NSAlert::Style::critical;
        alert.messageText = Localized("Your disk is full.");
        alert.informativeText =
            title.empty()
                ? Localized(
                      "Only %@ are left on the disk of “%@”. Live recordings to this disk are stopped; other "
                      "downloads fail when no space is left.",
                      left, folderPath)
                : Localized(
                      "Only %@ are left on the disk of “%@”, where “%@” is being downloaded. Live recordings "
                      "to this disk are stopped; other downloads fail when no space is left.",
                      left, folderPath, title);
    } else {
        alert.alertStyle = NSAlert::Style::warning;
        alert.messageText = Localized("Your disk is almost full.");
        alert.informativeText =
            title.empty()
                ? Localized("Only %@ are left on the disk of “%@”. Free up some space so that downloads "
                            "can finish.",
                            left, folderPath)
                : Localized("Only %@ are left on the disk of “%@”, where “%@” is being downloaded. Free up "
                            "some space so that the download can finish.",
                            left, folderPath, title);
    }
    alert.buttons.push_back({Localized("OK"), "\r"});
    NSApp()->presenter()->presentAlert(alert, [](std::size_t) {});
}

// Units step by 1000 while the thresholds are binary, so a disk just under the 2 GiB limit is
// shown as "2.1 GB".
std::string DiskSpaceChecker::formattedByteCount(std::uint64_t bytes) {
    static const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000)
        return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The limit is 999.95 because one decimal would round anything above it to "1000.0": 999,960
    // bytes becomes "1.0 MB", not "1000.0 KB". The second condition stops at PB.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}
