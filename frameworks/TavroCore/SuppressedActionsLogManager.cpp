/*
 * Mirrors a list of skipped actions between memory and a JSON file. The constructor reads the file
 * into _list; after that append, remove and clear each announce the change, alter _list and call
 * scheduleSave. The _saveScheduled flag ties the writing together: scheduleSave sets it, save
 * clears it, and both the queued block and the termination observer write only while it is set.
 * The object must be owned by a shared_ptr, because record and scheduleSave take pointers to it
 * from itself.
 */
#include <TavroCore/SuppressedActionsLogManager.h>

#include <AppKit/NSApplication.h>
#include <Foundation/Data.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <Foundation/MainThread.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/Paths.h>
#include <QXCore/QXLog.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <utility>

using json = nlohmann::json;

const std::shared_ptr<SuppressedActionsLogManager>& SuppressedActionsLogManager::shared() {
    static const auto manager = std::make_shared<SuppressedActionsLogManager>();
    return manager;
}

SuppressedActionsLogManager::SuppressedActionsLogManager() {
    // Fills _list directly. It must not go through scheduleSave: weak_from_this is still empty
    // during construction, so the queued block would do nothing while _saveScheduled stayed true
    // and kept later changes from queueing another.
    load();
    _terminationObservation = NotificationCenter::defaultCenter().addObserver(
        NSApplication::willTerminateNotification, nullptr, nullptr, [this](const NSNotification&) {
            // A change from the last turn may still be waiting for its queued block. Saving here
            // clears the flag, so that block does nothing if it runs after all.
            if (_saveScheduled)
                save();
        });
}

std::string SuppressedActionsLogManager::logFilePath() {
    return platform::Paths::applicationSupportDirectory() + "/TavroCore/SuppressedActions.json";
}

const std::vector<SuppressedAction>& SuppressedActionsLogManager::list() const {
    platform::assertMainThread();
    return _list;
}

void SuppressedActionsLogManager::setCallback(std::function<void()> callback) {
    platform::assertMainThread();
    _callback = std::move(callback);
}

void SuppressedActionsLogManager::record(SuppressedAction action) {
    if (platform::isMainThread()) {
        append(std::move(action));
        return;
    }
    // Whoever recorded it need not know which thread the log lives on, nor the callback.
    DispatchQueue::main().async([self = shared_from_this(), action = std::move(action)]() mutable {
        self->append(std::move(action));
    });
}

void SuppressedActionsLogManager::append(SuppressedAction action) {
    // Sent before _list changes, so that observers can still read the old contents.
    objectWillChange().send();
    _list.push_back(std::move(action));
    QXLog("Recorded an unasked question of type {}; {} in the log", static_cast<int>(_list.back().type),
          _list.size());
    scheduleSave();
    // Calls a copy, so a callback that calls setCallback does not destroy the function that is
    // running.
    if (auto callback = _callback)
        callback();
}

void SuppressedActionsLogManager::remove(std::size_t index) {
    platform::assertMainThread();
    // With three entries, indexes 0 to 2 are valid; index 3 returns without a notification or a
    // save.
    if (index >= _list.size())
        return;
    objectWillChange().send();
    _list.erase(_list.begin() + static_cast<std::ptrdiff_t>(index));
    scheduleSave();
}

void SuppressedActionsLogManager::clear() {
    platform::assertMainThread();
    objectWillChange().send();
    _list.clear();
    scheduleSave();
}

void SuppressedActionsLogManager::load() {
    std::string path;
    try {
        path = logFilePath();
    } catch (const NSError& error) {
        QXLog("The log of unasked questions cannot be read: {}", error.localizedDescription());
        return;
    }
    auto fileManager = FileManager::defaultManager();
    auto data = fileManager->contents(path);
    if (!data)
        return;
    // The last argument turns parse exceptions off; broken text gives a discarded value, which the
    // next test catches.
    auto document = json::parse(stringFromData(*data), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("entries") ||
        !document["entries"].is_array()) {
        QXLog("The saved log of unasked questions {} is unreadable; it is set aside", path);
        try {
            // An older set-aside file is removed first to free the name, so at most the latest
            // damaged file is kept. Failures in both steps are ignored, and the log starts empty
            // either way.
            fileManager->removeItem(path + ".unreadable");
        } catch (const NSError&) {
        }
        try {
            fileManager->moveItem(path, path + ".unreadable");
        } catch (const NSError&) {
        }
        return;
    }
    for (const auto& entry : document["entries"]) {
        // A malformed entry is skipped by itself; the others still load, in their saved order.
        if (!entry.is_object() || !entry.contains("link") || !entry["link"].is_string() ||
            !entry.contains("type") || !entry["type"].is_number_integer() || !entry.contains("time") ||
            !entry["time"].is_number())
            continue;
        auto link = URL::fromString(entry["link"].get<std::string>());
        auto type = entry["type"].get<int>();
        // The type is stored as the enum's number. This range check comes before the cast, so a
        // saved 3 is skipped; a further enum value needs a higher limit here.
        if (!link || type < 0 || type > 2)
            continue;
        _list.push_back(SuppressedAction{*link, static_cast<SuppressedAction::ActionType>(type),
                                         Date{entry["time"].get<double>()}});
    }
}

void SuppressedActionsLogManager::scheduleSave() {
    // Three changes in one turn: the first finds false and queues the block, the other two find
    // true and return, and the one write holds all three.
    if (std::exchange(_saveScheduled, true))
        return;
    // A burst of entries (a whole list of links nobody takes) makes one write.
    DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->_saveScheduled)
            self->save();
    });
}

void SuppressedActionsLogManager::save() {
    // Cleared before writing, so a failed write is not retried by itself; the next change
    // schedules a new one with the whole list.
    _saveScheduled = false;
    json entries = json::array();
    for (const auto& action : _list)
        entries.push_back({{"link", action.link.absoluteString()},
                           {"type", static_cast<int>(action.type)},
                           {"time", action.time.timeIntervalSinceReferenceDate}});
    json document = {{"version", 1}, {"entries", std::move(entries)}};
    try {
        auto path = logFilePath();
        auto fileManager = FileManager::defaultManager();
        fileManager->createDirectory(std::filesystem::path(path).parent_path().string());
        // A false result and a thrown NSError both end at the log line below; _list stays as it
        // is.
        if (fileManager->createFile(path, dataFromString(document.dump())))
            return;
    } catch (const NSError&) {
    }
    QXLog("Could not save the log of unasked questions");
}
