#pragma once

#include <AppKit/NSTableView.h>
#include <Foundation/NSObject.h>

#include <functional>
#include <memory>
#include <vector>

// A list of objects and the part of it that passes a filter, in the list's order; the
// tables bound to it show the arranged objects and reload whenever they change. Main thread.
class NSArrayController : public NSObject,
                          public NSTableViewDataSource,
                          public std::enable_shared_from_this<NSArrayController> {
public:
    using Object = std::shared_ptr<NSObject>;
    using Predicate = std::function<bool(const Object&)>;

    const std::vector<Object>& content() const { return _content; }
    void setContent(std::vector<Object> content);
    void addObject(const Object& object);
    void addObjects(const std::vector<Object>& objects);
    // Objects not in the content are ignored.
    void removeObject(const Object& object);
    void removeObjects(const std::vector<Object>& objects);
    // An index outside the arranged objects is ignored.
    void removeObjectAtArrangedObjectIndex(long index);

    const Predicate& filterPredicate() const { return _filterPredicate; }
    // None arranges every object.
    void setFilterPredicate(Predicate predicate);
    const std::vector<Object>& arrangedObjects() const { return _arrangedObjects; }

    // The table shows the arranged objects from now on (a weak link).
    void bind(const std::shared_ptr<NSTableView>& tableView);

    long numberOfRows(NSTableView& tableView) override;

private:
    void rearrange();

    std::vector<Object> _content;
    std::vector<Object> _arrangedObjects;
    Predicate _filterPredicate;
    std::vector<std::weak_ptr<NSTableView>> _tables;
};
