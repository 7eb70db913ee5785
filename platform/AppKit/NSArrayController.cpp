/*
 * Keeps a full list of objects and derives from it the filtered list that bound tables show. Each
 * change to the content or the filter ends in rearrange, which rebuilds the filtered list from
 * scratch and then reloads the tables that still exist. All of this belongs to the main thread.
 */
#include <AppKit/NSArrayController.h>

#include <Foundation/MainThread.h>

#include <algorithm>

void NSArrayController::setContent(std::vector<Object> content) {
    _content = std::move(content);
    rearrange();
}

void NSArrayController::addObject(const Object& object) {
    _content.push_back(object);
    rearrange();
}

void NSArrayController::addObjects(const std::vector<Object>& objects) {
    _content.insert(_content.end(), objects.begin(), objects.end());
    rearrange();
}

void NSArrayController::removeObject(const Object& object) {
    // The braces copy the pointer into a new vector, so the argument may refer into
    // _arrangedObjects, which rearrange clears.
    removeObjects({object});
}

void NSArrayController::removeObjects(const std::vector<Object>& objects) {
    // Objects match by pointer, not by value, and an object listed twice loses both entries.
    auto gone = std::remove_if(_content.begin(), _content.end(), [&](const Object& object) {
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    });
    // Without a match the tables are spared a reload.
    if (gone == _content.end())
        return;
    _content.erase(gone, _content.end());
    rearrange();
}

void NSArrayController::removeObjectAtArrangedObjectIndex(long index) {
    if (index < 0 || index >= static_cast<long>(_arrangedObjects.size()))
        return;
    removeObject(_arrangedObjects[static_cast<std::size_t>(index)]);
}

void NSArrayController::setFilterPredicate(Predicate predicate) {
    _filterPredicate = std::move(predicate);
    rearrange();
}

void NSArrayController::bind(const std::shared_ptr<NSTableView>& tableView) {
    _tables.push_back(tableView);
    // shared_from_this needs a controller already owned by a shared_ptr.
    tableView->setDataSource(std::static_pointer_cast<NSTableViewDataSource>(shared_from_this()));
    tableView->reloadData();
}

long NSArrayController::numberOfRows(NSTableView&) {
    return static_cast<long>(_arrangedObjects.size());
}

void NSArrayController::rearrange() {
    platform::assertMainThread();
    _arrangedObjects.clear();
    for (const auto& object : _content)
        if (!_filterPredicate || _filterPredicate(object))
            _arrangedObjects.push_back(object);
    std::erase_if(_tables, [](const auto& table) { return table.expired(); });
    for (const auto& weakTable : _tables)
        if (auto table = weakTable.lock())
            table->reloadData();
}
