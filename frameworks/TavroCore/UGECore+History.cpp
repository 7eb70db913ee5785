/*
 * Keeps visited pages in a vector, newest first, backed by a JSON array in a file. Recording,
 * listing and searching all go through loadIfNeeded, so the file is read on first use and not
 * before. recordVisit alters only memory and sets _changed; nothing reaches the disk until save is
 * called. Since _changed is set only after loading, save cannot replace a file that has not been
 * read yet.
 */
#include <TavroCore/UGECore.h>

#include <Foundation/ASCII.h>
#include <Foundation/Data.h>
#include <Foundation/Date.h>
#include <Foundation/FileManager.h>
#include <Foundation/MainThread.h>
#include <Foundation/Paths.h>
#include <QXCore/QXLog.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>

std::string UGECore::HistoryController::filePath() {
    return platform::Paths::applicationSupportDirectory() + "/UGEHistory.json";
}

void UGECore::HistoryController::loadIfNeeded() {
    if (_loaded)
        return;
    // Set before reading, so the file is tried once only; a missing or damaged one is not read
    // again on every call.
    _loaded = true;
    auto contents = FileManager::defaultManager()->contents(filePath());
    if (!contents)
        return;
    auto json = nlohmann::json::parse(stringFromData(*contents), nullptr, false);
    // Parsing without exceptions gives a discarded value for broken text, which is not an array
    // either, so both cases end here.
    if (!json.is_array()) {
        QXLog("The browsing history could not be read; it starts empty.");
        platform::moveAsideDamagedFile(filePath());
        return;
    }
    for (auto& entry : json) {
        // The address is the one required member. A missing or mistyped title or visit time leaves
        // the item's default, an empty string or 0.
        if (!entry.is_object() || !entry.contains("urlString") || !entry["urlString"].is_string())
            continue;
        HistoryItem item;
        item.urlString = entry["urlString"].get<std::string>();
        if (auto title = entry.find("pageTitle"); title != entry.end() && title->is_string())
            item.pageTitle = title->get<std::string>();
        if (auto visit = entry.find("lastVisit"); visit != entry.end() && visit->is_number())
            item.lastVisit = visit->get<double>();
        _items.push_back(std::move(item));
        // The file is newest first, so stopping at the limit leaves out the oldest pages.
        if (_items.size() == maximumNumberOfItems)
            break;
    }
}

void UGECore::HistoryController::recordVisit(const URL& url, const std::optional<std::string>& title) {
    platform::assertMainThread();
    loadIfNeeded();
    auto text = url.absoluteString();
    if (text.empty() || platform::equalsIgnoringASCIICase(text, "about:blank"))
        return;
    HistoryItem item{title.value_or(""), text, Date::now().timeIntervalSince1970()};
    // Removing the old entry before inserting keeps each recorded address in the list once. The
    // comparison is exact, so addresses that differ only in case are separate entries.
    std::erase_if(_items, [&](const HistoryItem& old) { return old.urlString == text; });
    _items.insert(_items.begin(), std::move(item));
    // With 1000 items and a new address the insertion makes 1001, and the last, oldest one is
    // dropped. A revisit removes one and adds one, so the size stays.
    if (_items.size() > maximumNumberOfItems)
        _items.resize(maximumNumberOfItems);
    _changed = true;
}

const std::vector<UGECore::HistoryItem>& UGECore::HistoryController::items() {
    platform::assertMainThread();
    loadIfNeeded();
    return _items;
}

std::vector<UGECore::HistoryItem> UGECore::HistoryController::search(const std::string& text,
                                                                     std::size_t maxCount) {
    platform::assertMainThread();
    loadIfNeeded();
    // Only ASCII letters are folded, here and in the items below. An empty text is found in every
    // item, so it returns the newest maxCount pages.
    auto needle = platform::asciiLowercased(text);
    std::vector<HistoryItem> found;
    for (auto& item : _items) {
        if (found.size() >= maxCount)
            break;
        if (platform::asciiLowercased(item.pageTitle).find(needle) != std::string::npos ||
            platform::asciiLowercased(item.urlString).find(needle) != std::string::npos)
            found.push_back(item);
    }
    return found;
}

void UGECore::HistoryController::save() {
    platform::assertMainThread();
    if (!_changed)
        return;
    auto json = nlohmann::json::array();
    for (auto& item : _items)
        json.push_back(
            {{"pageTitle", item.pageTitle}, {"urlString", item.urlString}, {"lastVisit", item.lastVisit}});
    try {
        auto folder = platform::Paths::applicationSupportDirectory();
        FileManager::defaultManager()->createDirectory(folder, true);
        platform::writeFileAtomically(filePath(), dataFromString(json.dump()), 0600);
        // Cleared only after the write succeeded. When the folder or the file fails, the flag
        // stays set and the next save tries again.
        _changed = false;
    } catch (const NSError& error) {
        QXLog("The browsing history could not be saved: {}", error.localizedDescription());
    }
}
