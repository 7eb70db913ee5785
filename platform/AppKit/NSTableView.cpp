/*
 * Turns a data source's row count and a delegate's heights and cells into row views for the part
 * of the table in sight. readRows() rebuilds the list of row tops, then tile() sizes the table,
 * finds the rows that meet the visible part and has them made, placed or retired into the reuse
 * queues. Row changes go through applyUpdates(), at once or as a batch, and the data source must
 * already hold them, since its count is read again there. Selection is kept by row index, so it
 * outlives the row views.
 */
#include <AppKit/NSTableView.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSClipView.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSNib.h>
#include <Foundation/MainThread.h>

#include <algorithm>
#include <numeric>

namespace {

// The one key under which retire() stores row views and makeRow() looks for them.
const std::string rowViewIdentifier = "NSTableViewRowViewKey";

} // namespace

void NSTableColumn::setWidth(CGFloat width) {
    // The upper bound is raised to the minimum because std::clamp needs ordered bounds: with a
    // minimum of 200 and a maximum of 100, the width becomes 200.
    _width = std::clamp(width, _minWidth, std::max(_minWidth, _maxWidth));
    if (auto table = tableView())
        table->layoutSubtreeIfNeeded();
}

void NSTableView::addTableColumn(const std::shared_ptr<NSTableColumn>& column) {
    platform::assertMainThread();
    if (!column)
        return;
    // The link is null when no shared pointer owns the table yet, as in its constructor; width
    // changes of the column then lay nothing out.
    column->_tableView = std::static_pointer_cast<NSTableView>(weak_from_this().lock());
    _columns.push_back(column);
    // Realized rows hold one cell slot per column and layoutCells() indexes those slots by column,
    // so the rows must be made again when the columns change.
    if (_loaded)
        reloadData();
}

void NSTableView::removeTableColumn(const std::shared_ptr<NSTableColumn>& column) {
    platform::assertMainThread();
    if (std::erase(_columns, column) == 0)
        return;
    column->_tableView.reset();
    if (_loaded)
        reloadData();
}

long NSTableView::columnWithIdentifier(const std::string& identifier) const {
    for (std::size_t i = 0; i < _columns.size(); ++i)
        if (_columns[i]->identifier() == identifier)
            return static_cast<long>(i);
    return -1;
}

std::shared_ptr<NSTableColumn> NSTableView::tableColumnWithIdentifier(const std::string& identifier) const {
    long index = columnWithIdentifier(identifier);
    return index < 0 ? nullptr : _columns[static_cast<std::size_t>(index)];
}

void NSTableView::sizeLastColumnToFit() {
    // Searching from the back skips hidden columns, which neither take the spare width nor count
    // towards it.
    auto last =
        std::find_if(_columns.rbegin(), _columns.rend(), [](const auto& c) { return !c->isHidden(); });
    if (last == _columns.rend())
        return;
    // With bounds 400 wide, a first column of 100 and spacing 3, the others take 103 and the last
    // is asked to be 297. Its own limits still apply in setWidth().
    CGFloat others = 0;
    for (const auto& column : _columns)
        if (!column->isHidden() && column != *last)
            others += column->width() + _intercellSpacing.width;
    (*last)->setWidth(bounds().width() - others);
}

void NSTableView::setRowHeight(CGFloat height) {
    _rowHeight = height;
    if (_loaded)
        reloadData();
}

void NSTableView::setIntercellSpacing(NSSize spacing) {
    _intercellSpacing = spacing;
    if (_loaded)
        reloadData();
}

void NSTableView::registerNib(const std::shared_ptr<NSNib>& nib, const std::string& identifier) {
    _nibs[identifier] = nib;
}

std::shared_ptr<NSView> NSTableView::makeView(const std::string& identifier,
                                              const std::shared_ptr<NSObject>& owner) {
    platform::assertMainThread();
    // A queued view is taken before anything is built, and is reset so that it does not show the
    // state of its former row.
    if (auto view = _cellQueues.pop(identifier)) {
        view->prepareForReuse();
        return view;
    }
    auto it = _nibs.find(identifier);
    if (it == _nibs.end() || !it->second)
        return nullptr;
    std::vector<std::shared_ptr<NSObject>> objects;
    it->second->instantiate(owner, objects);
    for (const auto& object : objects)
        if (auto view = std::dynamic_pointer_cast<NSView>(object)) {
            // The first view among the instantiated objects is the cell. It gets the identifier
            // because retire() queues it by that name, and a later makeView() could not find it
            // under another.
            view->setIdentifier(identifier);
            return view;
        }
    return nullptr;
}

// Rebuilds the row count and _rowTops together, as the geometry methods rely on one more top than
// there are rows. Three rows of height 24 with spacing 2 give 0, 26, 52, 78; no source or a
// negative count gives just 0. The delegate is asked for the height of each row, in sight or not.
void NSTableView::readRows() {
    auto source = dataSource();
    _numberOfRows = source ? std::max(0L, source->numberOfRows(*this)) : 0;
    auto listener = delegate();
    _rowTops.assign(1, 0);
    _rowTops.reserve(static_cast<std::size_t>(_numberOfRows) + 1);
    for (long row = 0; row < _numberOfRows; ++row) {
        CGFloat height = _rowHeight;
        if (listener)
            height = listener->tableViewHeightOfRow(*this, row).value_or(_rowHeight);
        _rowTops.push_back(_rowTops.back() + height + _intercellSpacing.height);
    }
}

void NSTableView::reloadData() {
    platform::assertMainThread();
    readRows();
    // Retiring the realized rows makes tile() ask the delegate and data source for their content
    // afresh, even where the row index stays the same.
    _visible.retireAll([this](const auto& row) { retire(row); });
    std::erase_if(_selection, [this](long row) { return row >= _numberOfRows; });
    // Set only after readRows(), because tile() reads the last row top and that list is empty
    // before the first load.
    _loaded = true;
    tile();
}

void NSTableView::reloadDataForRowIndexes(const IndexSet& rows, const IndexSet&) {
    // Whole rows are handed over for reloading, whichever columns are named.
    applyUpdates({{}, {}, platform::indexPathsOfRows(rows), {}});
}

// Unlike reloadData(), this does not retire the realized rows up front; it renews the count and
// heights, drops selected rows past the end and tiles.
void NSTableView::noteNumberOfRowsChanged() {
    platform::assertMainThread();
    readRows();
    std::erase_if(_selection, [this](long row) { return row >= _numberOfRows; });
    tile();
}

void NSTableView::insertRows(const IndexSet& rows, AnimationOptions animation) {
    _lastAnimation = animation;
    // While a batch is open the rows are only collected; endUpdates() applies them.
    if (_batch)
        for (long row : rows)
            _batch->inserted.insert({0, row});
    else
        applyUpdates({{}, platform::indexPathsOfRows(rows), {}, {}});
}

void NSTableView::removeRows(const IndexSet& rows, AnimationOptions animation) {
    _lastAnimation = animation;
    if (_batch)
        for (long row : rows)
            _batch->removed.insert({0, row});
    else
        applyUpdates({platform::indexPathsOfRows(rows), {}, {}, {}});
}

void NSTableView::moveRow(long from, long to) {
    if (_batch)
        _batch->moves.push_back({{0, from}, {0, to}});
    else
        applyUpdates({{}, {}, {}, {{{0, from}, {0, to}}}});
}

void NSTableView::beginUpdates() {
    // Batches do not nest: a second call keeps the open one, and the first endUpdates() applies it
    // all.
    if (!_batch)
        _batch = Batch{};
}

void NSTableView::endUpdates() {
    if (!_batch)
        return;
    auto batch = std::move(*_batch);
    // Closed before it is applied, so that a row change made from a callback meanwhile is applied
    // directly instead of joining a finished batch.
    _batch.reset();
    applyUpdates(batch);
}

void NSTableView::applyUpdates(const Batch& batch) {
    platform::assertMainThread();
    // Before the first load there are no rows to adjust, and a full load reads the data source
    // with the changes already in it.
    if (!_loaded) {
        reloadData();
        return;
    }
    readRows();
    // The selection is carried through the same removals, insertions and moves as the row views,
    // so that it stays with its rows rather than with their old indexes.
    auto moved = platform::indexPathsAfterUpdates(platform::indexPathsOfRows(_selection), batch.removed,
                                                  batch.inserted, batch.moves);
    IndexSet selection;
    for (long row : platform::rowsOfIndexPaths(moved))
        if (row < _numberOfRows)
            selection.insert(row);
    bool changed = selection.size() != _selection.size() ||
                   !std::equal(selection.begin(), selection.end(), _selection.begin()) ||
                   !batch.removed.empty();
    _selection = std::move(selection);
    _visible.update(batch.removed, batch.inserted, batch.reloaded, batch.moves,
                    [this](const auto& row) { retire(row); });
    tile();
    // Rows that left took their selection with them: that is a change of the selection.
    if (changed && !batch.removed.empty())
        changeSelection(_selection);
}

NSRect NSTableView::rectOfRow(long row) const {
    if (row < 0 || row >= _numberOfRows)
        return {};
    auto r = static_cast<std::size_t>(row);
    // The height runs to the next row's top, so it includes the spacing below the cells.
    return NSMakeRect(0, _rowTops[r], bounds().width(), _rowTops[r + 1] - _rowTops[r]);
}

Range<long> NSTableView::rowsInRect(NSRect rect) const {
    if (_numberOfRows == 0 || rect.isEmpty())
        return {0, 0};
    // The first row whose bottom lies below the rectangle's top, up to the first whose top
    // lies at or below its bottom.
    auto first = std::upper_bound(_rowTops.begin() + 1, _rowTops.end(), rect.minY());
    // With tops 0, 26, 52, 78, a rectangle from 26 to 52 gives rows 1 up to but not including 2:
    // rows that merely touch an edge are left out. The last entry is skipped here because it is a
    // bottom, not a row's top.
    auto last = std::lower_bound(_rowTops.begin(), _rowTops.end() - 1, rect.maxY());
    long lower = static_cast<long>(first - (_rowTops.begin() + 1));
    long upper = static_cast<long>(last - _rowTops.begin());
    return {lower, std::max(lower, upper)};
}

long NSTableView::rowAtPoint(NSPoint point) const {
    if (point.x < 0 || point.x >= bounds().width())
        return -1;
    // The one-point rectangle can reach into the next row, so the candidates are checked against
    // the point itself.
    auto rows = rowsInRect(NSMakeRect(point.x, point.y, 1, 1));
    for (long row = rows.lowerBound; row < rows.upperBound; ++row)
        if (rectOfRow(row).contains(point))
            return row;
    return -1;
}

std::shared_ptr<NSTableRowView> NSTableView::makeRow(long row) {
    auto listener = delegate();
    // A row view from the delegate comes first, then a queued one, then a new plain one.
    std::shared_ptr<NSTableRowView> rowView =
        listener ? listener->tableViewRowViewForRow(*this, row) : nullptr;
    if (!rowView)
        rowView = _rowQueue.pop(rowViewIdentifier);
    if (rowView)
        rowView->prepareForReuse();
    else
        rowView = std::make_shared<NSTableRowView>();
    auto source = dataSource();
    // There is a slot for each column, hidden ones included, so that a slot's index equals its
    // column's index.
    rowView->_cells.assign(_columns.size(), nullptr);
    for (std::size_t c = 0; c < _columns.size(); ++c) {
        if (_columns[c]->isHidden() || !listener)
            continue;
        auto cell = listener->tableViewViewFor(*this, _columns[c], row);
        if (!cell)
            continue;
        // The value is set after the delegate returns the cell, so it replaces any object value
        // the delegate gave it. Other kinds of view get no value.
        if (auto cellView = std::dynamic_pointer_cast<NSTableCellView>(cell); cellView && source)
            cellView->setObjectValue(source->tableViewObjectValueFor(*this, _columns[c], row));
        rowView->_cells[c] = cell;
        rowView->addSubview(cell);
    }
    return rowView;
}

void NSTableView::layoutCells(NSTableRowView& rowView) {
    CGFloat x = 0;
    // The row's frame must be set before this runs, as the cell height is derived from it: a row
    // 26 high with spacing 2 gives cells 24 high.
    auto height = rowView.frame().height() - _intercellSpacing.height;
    for (std::size_t c = 0; c < _columns.size(); ++c) {
        if (_columns[c]->isHidden())
            continue;
        auto width = _columns[c]->width();
        if (auto& cell = rowView._cells[c]; cell && cell->frame() != NSMakeRect(x, 0, width, height))
            cell->setFrame(NSMakeRect(x, 0, width, height));
        x += width + _intercellSpacing.width;
    }
}

void NSTableView::retire(const std::shared_ptr<NSTableRowView>& rowView) {
    for (auto& cell : rowView->_cells) {
        if (!cell)
            continue;
        // A cell leaves its row before it is queued, so that the next row to take it finds it
        // without a parent.
        cell->removeFromSuperview();
        _cellQueues.push(cell->identifier(), cell);
        cell = nullptr;
    }
    if (rowView->superview().get() == this)
        rowView->removeFromSuperview();
    // Cleared so that a reused row view does not start out with the old row's highlight.
    if (rowView->isSelected())
        rowView->setSelected(false);
    _rowQueue.push(rowViewIdentifier, rowView);
}

void NSTableView::tile() {
    // Delegate calls made while tiling can lead back here, for instance by setting a column's
    // width; the flag ends such inner calls at once.
    if (_tiling || !_loaded)
        return;
    _tiling = true;
    auto clip = NSClipView::ofDocument(*this);
    CGFloat columnsWidth = 0;
    for (const auto& column : _columns)
        if (!column->isHidden())
            columnsWidth += column->width() + _intercellSpacing.width;
    // The table fills at least its clip view: rows 78 high in a clip 300 high give a height of
    // 300. Without a clip view it gets no narrower than it is.
    NSSize size{std::max(columnsWidth, clip ? clip->frame().width() : frame().width()),
                std::max(_rowTops.back(), clip ? clip->frame().height() : 0.0)};
    if (size != frame().size)
        NSView::setFrameSize(size);
    // Read after the resize, so that the visible part is taken from the table's new size.
    auto rows = rowsInRect(NSClipView::visiblePartOfDocument(*this));
    IndexPathSet wanted;
    for (long row = rows.lowerBound; row < rows.upperBound; ++row)
        wanted.insert({0, row});
    _visible.show(
        wanted, [this](const IndexPath& path) { return makeRow(path.item); },
        [this](const auto& row) { retire(row); },
        [this](const IndexPath& path, const std::shared_ptr<NSTableRowView>& rowView) {
            // Frames and selection are compared before they are set, to spare unchanged rows
            // needless work. The frame comes before layoutCells(), which reads its height.
            auto rect = rectOfRow(path.item);
            if (rowView->frame() != rect)
                rowView->setFrame(rect);
            layoutCells(*rowView);
            if (rowView->superview().get() != this)
                addSubview(rowView);
            bool selected = _selection.contains(path.item);
            if (rowView->isSelected() != selected)
                rowView->setSelected(selected);
        });
    _tiling = false;
}

void NSTableView::prepareContent(NSRect rect) {
    NSView::prepareContent(rect);
    tile();
}

void NSTableView::setFrameSize(NSSize size) {
    // The base call comes first because tile() works from the stored frame.
    NSView::setFrameSize(size);
    tile();
}

std::shared_ptr<NSTableRowView> NSTableView::rowView(long row, bool makeIfNecessary) {
    if (auto* found = _visible.at({0, row}))
        return *found;
    if (!makeIfNecessary || row < 0 || row >= _numberOfRows)
        return nullptr;
    // This row view is not entered in _visible, so tile() does not manage it and rowForView() does
    // not find it.
    auto lone = makeRow(row);
    lone->setFrame(rectOfRow(row));
    layoutCells(*lone);
    return lone;
}

std::shared_ptr<NSView> NSTableView::view(long column, long row, bool makeIfNecessary) {
    auto found = rowView(row, makeIfNecessary);
    return found ? found->viewAtColumn(column) : nullptr;
}

long NSTableView::rowForView(const NSView& view) const {
    for (const auto& [path, rowView] : _visible.realized())
        if (view.isDescendant(*rowView))
            return path.item;
    return -1;
}

// Takes its set by value, so a caller may pass _selection itself. Stored rows and highlights are
// updated before the delegate and then the notification center hear of it, so listeners read the
// new selection.
void NSTableView::changeSelection(IndexSet rows) {
    _selection = std::move(rows);
    for (const auto& [path, rowView] : _visible.realized()) {
        bool selected = _selection.contains(path.item);
        if (rowView->isSelected() != selected)
            rowView->setSelected(selected);
    }
    NSNotification notification{selectionDidChangeNotification, shared_from_this(), {}};
    if (auto listener = delegate())
        listener->tableViewSelectionDidChange(notification);
    NotificationCenter::defaultCenter().post(notification);
}

void NSTableView::selectRowIndexes(const IndexSet& rows, bool byExtendingSelection) {
    platform::assertMainThread();
    IndexSet selection = byExtendingSelection ? _selection : IndexSet{};
    for (long row : rows)
        if (row >= 0 && row < _numberOfRows) {
            // With single selection each valid row replaces the one before: visiting 2 and then 5
            // leaves only 5, even when extending.
            if (!_allowsMultipleSelection)
                selection.clear();
            selection.insert(row);
        }
    // An unchanged selection sends no notification.
    if (selection != _selection)
        changeSelection(std::move(selection));
}

void NSTableView::deselectRow(long row) {
    auto selection = _selection;
    if (selection.erase(row))
        changeSelection(std::move(selection));
}

void NSTableView::deselectAll(const std::shared_ptr<void>&) {
    if (!_selection.empty())
        changeSelection({});
}

std::vector<std::shared_ptr<NSObject>> NSTableView::accessibilitySelectedChildren() const {
    std::vector<std::shared_ptr<NSObject>> children;
    // Selected rows out of sight have no realized view and are left out.
    for (long row : _selection)
        if (auto* found = _visible.at({0, row}))
            children.push_back(*found);
    return children;
}

void NSTableView::scrollRowToVisible(long row) {
    if (row >= 0 && row < _numberOfRows)
        scrollToVisible(rectOfRow(row));
}

void NSTableView::mouseDown(const NSEvent& event) {
    if (!isEnabled())
        return;
    auto point = convertFromView(event.locationInWindow(), nullptr);
    _clickedRow = rowAtPoint(point);
    _clickCount = event.clickCount();
    // The first click of a series has already dealt with the selection; later ones only update the
    // clicked row and count for mouseUp().
    if (_clickCount > 1)
        return;
    if (_clickedRow < 0) {
        if (_allowsEmptySelection)
            deselectAll();
        return;
    }
    if (auto listener = delegate(); listener && !listener->tableViewShouldSelectRow(*this, _clickedRow))
        return;
    auto flags = event.eventModifierFlags();
    if (_allowsMultipleSelection && flags.contains(NSEvent::ModifierFlags::command())) {
        auto selection = _selection;
        // Command toggles the row: clicking the only selected row would leave none, which is
        // applied only if an empty selection is allowed.
        if (!selection.erase(_clickedRow))
            selection.insert(_clickedRow);
        if (!selection.empty() || _allowsEmptySelection)
            changeSelection(std::move(selection));
    } else {
        // Shift adds just the clicked row, so 2 selected and a click on 5 give 2 and 5.
        selectRowIndexes({_clickedRow},
                         _allowsMultipleSelection && flags.contains(NSEvent::ModifierFlags::shift()));
    }
}

void NSTableView::mouseUp(const NSEvent&) {
    if (!isEnabled())
        return;
    // A double click sends the plain action on its first release and the double action on its
    // second. The clicked row may be -1 in either, so handlers should check it.
    if (_clickCount == 2 && _doubleAction)
        sendAction(_doubleAction, target());
    else if (_clickCount == 1)
        sendAction();
}
