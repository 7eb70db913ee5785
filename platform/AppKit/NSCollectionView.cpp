/*
 * Keeps items for the places in sight and recycles the others. Reloads, updates, scrolling,
 * resizing and layout changes all end in tile(), which prepares the layout, sizes the document,
 * gets items through the data source and hands those out of sight to the reuse queues. The counts
 * read from the data source bound the selection, which is mirrored onto the visible items. tile()
 * does nothing until reloadData() has run and a layout is set, and the data source must hold its
 * new content before an update is applied.
 */
#include <AppKit/NSCollectionView.h>

#include <AppKit/NSClipView.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSNib.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

// A deletion has no place after, an insertion none before, and a reload carries the same place
// twice.
std::vector<NSCollectionViewUpdateItem> NSCollectionView::updateItems(const Batch& batch) {
    using Action = NSCollectionViewUpdateItem::Action;
    std::vector<NSCollectionViewUpdateItem> items;
    for (const auto& path : batch.deleted)
        items.push_back({Action::deleteItem, path, std::nullopt});
    for (const auto& path : batch.inserted)
        items.push_back({Action::insert, std::nullopt, path});
    for (const auto& path : batch.reloaded)
        items.push_back({Action::reload, path, path});
    for (const auto& [from, to] : batch.moves)
        items.push_back({Action::move, from, to});
    return items;
}

void NSCollectionView::setCollectionViewLayout(std::shared_ptr<NSCollectionViewLayout> layout) {
    platform::assertMainThread();
    if (_layout)
        _layout->_collectionView.reset();
    _layout = std::move(layout);
    if (!_layout)
        return;
    // The lock gives null while no shared_ptr owns this view, and the layout would then have no
    // collection view.
    _layout->_collectionView = std::static_pointer_cast<NSCollectionView>(weak_from_this().lock());
    _layout->_prepared = false;
    tile();
}

// Each entry holds either a nib or a class, so registering an identifier again replaces whichever
// was there.
void NSCollectionView::registerNib(const std::shared_ptr<NSNib>& nib, const std::string& identifier) {
    _registrations[identifier] = {nib, nullptr};
}

void NSCollectionView::registerClass(ItemClass itemClass, const std::string& identifier) {
    _registrations[identifier] = {nullptr, std::move(itemClass)};
}

std::shared_ptr<NSCollectionViewItem> NSCollectionView::makeItem(const std::string& identifier,
                                                                 const IndexPath&) {
    platform::assertMainThread();
    // A queued item kept its identifier and collection view from when it was made, so it skips the
    // set-up below.
    if (auto item = _reuseQueues.pop(identifier)) {
        item->prepareForReuse();
        return item;
    }
    std::shared_ptr<NSCollectionViewItem> item;
    auto it = _registrations.find(identifier);
    if (it != _registrations.end()) {
        if (it->second.nib) {
            std::vector<std::shared_ptr<NSObject>> objects;
            it->second.nib->instantiate(nullptr, objects);
            // The first top-level object that is an item is taken, and the others are ignored.
            for (const auto& object : objects)
                if ((item = std::dynamic_pointer_cast<NSCollectionViewItem>(object)))
                    break;
        } else if (it->second.itemClass) {
            item = it->second.itemClass();
        }
    }
    if (!item) {
        std::fprintf(stderr, "NSCollectionView: no item can be made with the identifier \"%s\"\n",
                     identifier.c_str());
        std::abort();
    }
    // retire() files the item under this identifier, so it must be set before the item is handed
    // out.
    item->_identifier = identifier;
    item->_collectionView = std::static_pointer_cast<NSCollectionView>(weak_from_this().lock());
    item->view();
    return item;
}

void NSCollectionView::readCounts() {
    _itemCounts.clear();
    auto source = dataSource();
    if (!source)
        return;
    // Negative counts become zero. Without a data source there are no sections at all.
    long sections = std::max(0L, source->numberOfSections(*this));
    for (long section = 0; section < sections; ++section)
        _itemCounts.push_back(std::max(0L, source->collectionViewNumberOfItemsInSection(*this, section)));
}

// An unknown section gives 0 rather than failing; the selection filters rely on this to drop paths
// whose section has vanished.
long NSCollectionView::numberOfItems(long section) const {
    if (section < 0 || section >= numberOfSections())
        return 0;
    return _itemCounts[static_cast<std::size_t>(section)];
}

void NSCollectionView::reloadData() {
    platform::assertMainThread();
    readCounts();
    _visible.retireAll([this](const auto& item) { retire(item); });
    // The selection is kept by place, not by content: with items 1 and 4 of a section selected and
    // its count falling from 5 to 3, item 4 is dropped and item 1 stays.
    std::erase_if(_selection,
                  [this](const IndexPath& path) { return path.item >= numberOfItems(path.section); });
    // Must be set before tile(), which returns at once until the first load.
    _loaded = true;
    if (_layout)
        _layout->_prepared = false;
    tile();
}

void NSCollectionView::retire(const std::shared_ptr<NSCollectionViewItem>& item) {
    if (auto& view = item->view(); view->superview().get() == this)
        view->removeFromSuperview();
    _reuseQueues.push(item->_identifier, item);
}

void NSCollectionView::tile() {
    // The layout and the data source are called during a pass and may lead back here; the flag
    // turns such nested calls away.
    if (_tiling || !_loaded || !_layout)
        return;
    _tiling = true;
    auto clip = NSClipView::ofDocument(*this);
    // The document is as wide as the clip view, before the layout reckons with its width.
    if (clip && frame().width() != clip->frame().width())
        NSView::setFrameSize({clip->frame().width(), frame().height()});
    if (!_layout->_prepared || _layout->shouldInvalidateLayout(bounds())) {
        _layout->prepare();
        _layout->_prepared = true;
    }
    auto content = _layout->collectionViewContentSize();
    // The document is at least as high as its clip view: content 120 high in a clip view of 300
    // gives 300. The base class's setFrameSize() is named directly, since the override here would
    // only call tile() again.
    NSSize size{frame().width(), std::max(content.height, clip ? clip->frame().height() : 0.0)};
    if (size != frame().size)
        NSView::setFrameSize(size);

    // Both are filled together, so each wanted path has its frame for the look-ups below. The
    // visible part is read after the resize, which may have changed it.
    std::map<IndexPath, NSRect> frames;
    IndexPathSet wanted;
    for (const auto& attributes :
         _layout->layoutAttributesForElements(NSClipView::visiblePartOfDocument(*this))) {
        frames.emplace(attributes.indexPath, attributes.frame);
        wanted.insert(attributes.indexPath);
    }
    // One strong reference serves the whole pass, so the data source cannot go away between two
    // items.
    auto source = dataSource();
    _visible.show(
        wanted,
        [&](const IndexPath& path) {
            return source ? source->collectionViewItemForRepresentedObjectAt(*this, path) : nullptr;
        },
        [this](const auto& item) { retire(item); },
        [&](const IndexPath& path, const std::shared_ptr<NSCollectionViewItem>& item) {
            auto& view = item->view();
            if (view->frame() != frames[path])
                view->setFrame(frames[path]);
            // retire() took a reused item's view out of this one, so it is added again here;
            // viewDidAppear() is sent only when there is a window.
            if (view->superview().get() != this) {
                addSubview(view);
                if (window())
                    item->viewDidAppear();
            }
            // A reused item may still carry the state of its former place, so it is matched with
            // the selection.
            bool selected = _selection.contains(path);
            if (item->isSelected() != selected)
                item->setSelected(selected);
        });
    _tiling = false;
}

void NSCollectionView::layoutSubtreeIfNeeded() {
    tile();
}

void NSCollectionView::layoutDidInvalidate() {
    tile();
}

// NSClipView::scroll() calls this on its document, which is how scrolling brings in new items.
void NSCollectionView::prepareContent(NSRect rect) {
    NSView::prepareContent(rect);
    tile();
}

void NSCollectionView::setFrameSize(NSSize size) {
    NSView::setFrameSize(size);
    tile();
}

// Outside a batch the change applies at once as a batch of its own; inside one it is only
// collected. Deleting, reloading and moving work the same way.
void NSCollectionView::insertItems(const IndexPathSet& indexPaths) {
    if (_batch)
        _batch->inserted.insert(indexPaths.begin(), indexPaths.end());
    else
        applyUpdates({{}, indexPaths, {}, {}});
}

void NSCollectionView::deleteItems(const IndexPathSet& indexPaths) {
    if (_batch)
        _batch->deleted.insert(indexPaths.begin(), indexPaths.end());
    else
        applyUpdates({indexPaths, {}, {}, {}});
}

void NSCollectionView::reloadItems(const IndexPathSet& indexPaths) {
    if (_batch)
        _batch->reloaded.insert(indexPaths.begin(), indexPaths.end());
    else
        applyUpdates({{}, {}, indexPaths, {}});
}

void NSCollectionView::moveItem(const IndexPath& from, const IndexPath& to) {
    if (_batch)
        _batch->moves.push_back({from, to});
    else
        applyUpdates({{}, {}, {}, {{from, to}}});
}

void NSCollectionView::performBatchUpdates(const std::function<void()>& updates,
                                           std::function<void(bool)> completionHandler) {
    platform::assertMainThread();
    // A nested call adds to the batch already open, and only the outermost call applies it.
    bool outermost = !_batch;
    if (outermost)
        _batch = Batch{};
    if (updates)
        updates();
    if (outermost) {
        // The batch is closed before it is applied, so a change requested while applying starts
        // its own update instead of joining one already taken out.
        auto batch = std::move(*_batch);
        _batch.reset();
        applyUpdates(batch);
    }
    // The handler is queued even for a nested call, and its argument is always true.
    if (completionHandler)
        DispatchQueue::main().async([handler = std::move(completionHandler)] { handler(true); });
}

void NSCollectionView::applyUpdates(const Batch& batch) {
    platform::assertMainThread();
    // Before the first load there are no counts or items to adjust, so a full load takes in the
    // changes.
    if (!_loaded) {
        reloadData();
        return;
    }
    // The new counts come first because they bound the selection below.
    readCounts();
    // A selected item that moves stays selected; a deleted one leaves the selection.
    IndexPathSet kept;
    for (const auto& path :
         platform::indexPathsAfterUpdates(_selection, batch.deleted, batch.inserted, batch.moves))
        if (path.item < numberOfItems(path.section))
            kept.insert(path);
    _selection = std::move(kept);
    _visible.update(batch.deleted, batch.inserted, batch.reloaded, batch.moves,
                    [this](const auto& item) { retire(item); });
    if (_layout) {
        // The layout first hears of the single changes; clearing the flag then makes tile() run
        // the plain prepare() as well.
        _layout->prepare(updateItems(batch));
        _layout->_prepared = false;
    }
    tile();
}

// Null means that no item is made for the place, even if the data source counts one there.
std::shared_ptr<NSCollectionViewItem> NSCollectionView::item(const IndexPath& indexPath) const {
    auto* found = _visible.at(indexPath);
    return found ? *found : nullptr;
}

std::vector<std::shared_ptr<NSCollectionViewItem>> NSCollectionView::visibleItems() const {
    std::vector<std::shared_ptr<NSCollectionViewItem>> items;
    for (const auto& [path, item] : _visible.realized())
        items.push_back(item);
    return items;
}

IndexPathSet NSCollectionView::indexPathsForVisibleItems() const {
    IndexPathSet paths;
    for (const auto& [path, item] : _visible.realized())
        paths.insert(path);
    return paths;
}

std::optional<IndexPath> NSCollectionView::indexPath(const NSCollectionViewItem& item) const {
    return _visible.indexPathOf([&](const auto& candidate) { return candidate.get() == &item; });
}

std::optional<IndexPath> NSCollectionView::indexPathForItem(NSPoint point) const {
    if (!_layout)
        return std::nullopt;
    // The 1 by 1 rect can meet a neighbour too: from x 10 it reaches 11 and touches a frame
    // starting at 10.5. Each frame is therefore tested against the point itself.
    for (const auto& attributes : _layout->layoutAttributesForElements(NSMakeRect(point.x, point.y, 1, 1)))
        if (attributes.frame.contains(point))
            return attributes.indexPath;
    return std::nullopt;
}

NSRect NSCollectionView::frameForItem(const IndexPath& indexPath) const {
    if (!_layout)
        return {};
    auto attributes = _layout->layoutAttributesForItem(indexPath);
    return attributes ? attributes->frame : NSRect{};
}

// Paths outside the counts are dropped, so nothing can be selected before the first load. The
// delegate is not told from here; the mouse handlers do that through notifySelectionChange().
void NSCollectionView::setSelectionIndexPaths(IndexPathSet indexPaths) {
    platform::assertMainThread();
    std::erase_if(indexPaths, [this](const IndexPath& path) {
        return path.section < 0 || path.item < 0 || path.item >= numberOfItems(path.section);
    });
    _selection = std::move(indexPaths);
    for (const auto& [path, item] : _visible.realized()) {
        bool selected = _selection.contains(path);
        if (item->isSelected() != selected)
            item->setSelected(selected);
    }
}

void NSCollectionView::selectItems(const IndexPathSet& indexPaths, ScrollPosition scrollPosition) {
    // With item 1 selected and 3 and 4 passed in, multiple selection gives 1, 3 and 4, while
    // single selection gives just 3. An empty set clears a single selection but leaves a multiple
    // one as it was.
    IndexPathSet selection = _allowsMultipleSelection ? _selection : IndexPathSet{};
    if (!_allowsMultipleSelection && !indexPaths.empty())
        selection.insert(*indexPaths.begin());
    else
        selection.insert(indexPaths.begin(), indexPaths.end());
    setSelectionIndexPaths(std::move(selection));
    if (scrollPosition != ScrollPosition::none)
        scrollToItems(indexPaths, scrollPosition);
}

void NSCollectionView::deselectItems(const IndexPathSet& indexPaths) {
    auto selection = _selection;
    for (const auto& path : indexPaths)
        selection.erase(path);
    setSelectionIndexPaths(std::move(selection));
}

void NSCollectionView::deselectAll(const std::shared_ptr<void>&) {
    setSelectionIndexPaths({});
}

std::vector<std::shared_ptr<NSObject>> NSCollectionView::accessibilitySelectedChildren() const {
    std::vector<std::shared_ptr<NSObject>> children;
    for (const auto& path : _selection)
        if (auto selected = item(path))
            children.push_back(selected);
    return children;
}

void NSCollectionView::scrollToItems(const IndexPathSet& indexPaths, ScrollPosition scrollPosition) {
    auto clip = NSClipView::ofDocument(*this);
    if (indexPaths.empty() || !clip)
        return;
    // Only the first path counts. For a target from 500 to 540 with 200 in sight, the origin
    // becomes 500 for top, 340 for bottom and 420 for centred, before clip->scroll() clamps it.
    auto target = frameForItem(*indexPaths.begin());
    auto visible = clip->documentVisibleRect();
    auto origin = clip->bounds().origin;
    switch (scrollPosition) {
    case ScrollPosition::top:
        origin.y = target.minY();
        break;
    case ScrollPosition::bottom:
        origin.y = target.maxY() - visible.height();
        break;
    case ScrollPosition::centeredVertically:
        origin.y = target.midY() - visible.height() / 2;
        break;
    // Every other position moves just as far as needed to show the item.
    default:
        scrollToVisible(target);
        return;
    }
    clip->scroll(origin);
}

// `before` must be copied before the selection changes. Going from items 1 and 2 to 2 and 5
// reports 1 as deselected, then 5 as selected; item 2 is in neither set.
void NSCollectionView::notifySelectionChange(const IndexPathSet& before) {
    IndexPathSet added, removed;
    std::set_difference(_selection.begin(), _selection.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    std::set_difference(before.begin(), before.end(), _selection.begin(), _selection.end(),
                        std::inserter(removed, removed.end()));
    auto listener = delegate();
    if (!listener)
        return;
    if (!removed.empty())
        listener->collectionViewDidDeselectItemsAt(*this, removed);
    if (!added.empty())
        listener->collectionViewDidSelectItemsAt(*this, added);
}

void NSCollectionView::mouseDown(const NSEvent& event) {
    auto point = convertFromView(event.locationInWindow(), nullptr);
    auto path = indexPathForItem(point);
    // Recorded even when selecting is off, since a drag may still begin from this item.
    _mouseDownPath = path;
    _narrowSelectionOnMouseUp = false;
    if (!_selectable)
        return;
    auto before = _selection;
    auto flags = event.eventModifierFlags();
    IndexPathSet selection;
    // A press on empty space leaves the new selection empty, which clears the old one further
    // down.
    if (!path) {
        if (!_allowsEmptySelection)
            return;
    } else if (_allowsMultipleSelection && flags.contains(NSEvent::ModifierFlags::command())) {
        selection = _selection;
        if (!selection.erase(*path))
            selection.insert(*path);
    } else if (_allowsMultipleSelection && flags.contains(NSEvent::ModifierFlags::shift())) {
        // Shift adds just the pressed item, not the range up to it.
        selection = _selection;
        selection.insert(*path);
    } else if (_selection.contains(*path) && _selection.size() > 1) {
        // A press on one of several selected items may begin a drag of them all: the
        // selection narrows to that item only when the button comes up without a drag.
        _narrowSelectionOnMouseUp = true;
        return;
    } else {
        selection.insert(*path);
    }
    // Only the newly chosen items ask the delegate.
    IndexPathSet added;
    std::set_difference(selection.begin(), selection.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    if (auto listener = delegate(); listener && !added.empty()) {
        auto allowed = listener->collectionViewShouldSelectItemsAt(*this, added);
        // A click on an item the delegate refuses changes nothing.
        if (allowed.empty())
            return;
        // The answer can only narrow the choice: a path the delegate returns without having been
        // offered it is not added.
        for (const auto& candidate : added)
            if (!allowed.contains(candidate))
                selection.erase(candidate);
    }
    // Keeps a Command click from removing the last selected item when the selection may not be
    // empty.
    if (selection.empty() && !_allowsEmptySelection)
        return;
    setSelectionIndexPaths(selection);
    notifySelectionChange(before);
}

void NSCollectionView::mouseUp(const NSEvent& event) {
    // With items 2, 3 and 4 selected, a press and release on 3 leaves only 3, and the delegate
    // hears that 2 and 4 were deselected.
    if (std::exchange(_narrowSelectionOnMouseUp, false) && _mouseDownPath) {
        auto before = _selection;
        setSelectionIndexPaths({*_mouseDownPath});
        notifySelectionChange(before);
    }
    _mouseDownPath.reset();
    NSView::mouseUp(event);
}

void NSCollectionView::mouseDragged(const NSEvent& event) {
    // Once the mouse has moved, the release must leave the whole selection as it is.
    _narrowSelectionOnMouseUp = false;
    if (!_mouseDownPath)
        return;
    // Taking the path out means that only the first drag event after a press gets to ask the
    // delegate. An item pressed but not selected is dragged alone.
    auto from = *std::exchange(_mouseDownPath, std::nullopt);
    IndexPathSet dragged = _selection.contains(from) ? _selection : IndexPathSet{from};
    auto listener = delegate();
    if (!listener || !listener->collectionViewCanDragItemsAt(*this, dragged, event))
        return;
    std::vector<NSDraggingItem> items;
    // Items without a pasteboard writer stay behind, and no session begins when none has one.
    for (const auto& path : dragged)
        if (auto writer = listener->collectionViewPasteboardWriterForItemAt(*this, path)) {
            NSDraggingItem dragItem(*writer);
            dragItem.setDraggingFrame(frameForItem(path), nullptr);
            items.push_back(std::move(dragItem));
        }
    if (items.empty())
        return;
    beginDraggingSession(items, event, sharedAs<NSCollectionView>());
}

NSDragOperation NSCollectionView::draggingSessionSourceOperationMaskFor(NSDraggingSession&,
                                                                        NSDraggingContext context) {
    // Other applications may only copy the items; within this one every operation is offered.
    return {context == NSDraggingContext::outsideApplication ? NSDragOperation::copy
                                                             : NSDragOperation::every};
}
