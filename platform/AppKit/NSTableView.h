#pragma once

#include <AppKit/IndexPath.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSTableCellView.h>
#include <AppKit/NSTableColumn.h>
#include <AppKit/VisibleElements.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/Range.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSNib;
class NSTableView;

// How rows come and go; recorded only, nothing moves.
struct NSTableViewAnimationOptions {
    unsigned rawValue = 0;
    static constexpr unsigned effectFade = 0x1;
    static constexpr unsigned effectGap = 0x2;
    static constexpr unsigned slideUp = 0x10;
    static constexpr unsigned slideDown = 0x20;
    static constexpr unsigned slideLeft = 0x30;
    static constexpr unsigned slideRight = 0x40;
};

class NSTableViewDataSource {
public:
    virtual ~NSTableViewDataSource() = default;
    virtual long numberOfRows(NSTableView& tableView) = 0;
    // The value a cell of the column shows in the row; a cell view receives it as its object value.
    virtual NSObjectValue tableViewObjectValueFor(NSTableView&, const std::shared_ptr<NSTableColumn>&, long) {
        return nullptr;
    }
};

// A button that a swipe across a row uncovers; its handler gets the action and the row.
class NSTableViewRowAction : public NSObject {
public:
    enum class Style : int { regular = 0, destructive = 1 };
    using Handler = std::function<void(NSTableViewRowAction&, long row)>;

    NSTableViewRowAction(Style style, std::string title, Handler handler)
        : _style(style), _title(std::move(title)), _handler(std::move(handler)) {}
    Style style() const { return _style; }
    const std::string& title() const { return _title; }
    // The person's tap on the uncovered button.
    void perform(long row) {
        if (_handler)
            _handler(*this, row);
    }

private:
    Style _style;
    std::string _title;
    Handler _handler;
};

enum class NSTableRowActionEdge : int { leading = 0, trailing = 1 };

class NSTableViewDelegate {
public:
    virtual ~NSTableViewDelegate() = default;
    // The cell view of the column in the row, usually made with makeView().
    virtual std::shared_ptr<NSView> tableViewViewFor(NSTableView&, const std::shared_ptr<NSTableColumn>&,
                                                     long) {
        return nullptr;
    }
    // A row view of its own; none lets the table make a plain one.
    virtual std::shared_ptr<NSTableRowView> tableViewRowViewForRow(NSTableView&, long) { return nullptr; }
    // A height of the row's own; none keeps the table's row height.
    virtual std::optional<CGFloat> tableViewHeightOfRow(NSTableView&, long) { return std::nullopt; }
    virtual bool tableViewShouldSelectRow(NSTableView&, long) { return true; }
    virtual void tableViewSelectionDidChange(const NSNotification&) {}
    // What a swipe from that edge of the row uncovers; none: the row does not swipe.
    virtual std::vector<std::shared_ptr<NSTableViewRowAction>>
    tableViewRowActionsForRow(NSTableView&, long, NSTableRowActionEdge) {
        return {};
    }
};

// A view-based table: rows of cell views, one per column, made only for the rows whose
// rectangles meet the visible part of the document. Rows and cell views that scroll out
// wait in reuse queues (cell views by identifier); makeView() takes from there before it
// builds from the registered interface file. It is the document of a scroll view and
// counts its rows from the top.
class NSTableView : public NSControl {
public:
    static inline const NSNotificationName selectionDidChangeNotification{
        "NSTableViewSelectionDidChangeNotification"};
    using AnimationOptions = NSTableViewAnimationOptions;

    using NSControl::NSControl;
    bool isFlipped() const override { return true; }

    std::shared_ptr<NSTableViewDataSource> dataSource() const { return _dataSource.lock(); }
    void setDataSource(const std::shared_ptr<NSTableViewDataSource>& dataSource) { _dataSource = dataSource; }
    std::shared_ptr<NSTableViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSTableViewDelegate>& delegate) { _delegate = delegate; }

    const std::vector<std::shared_ptr<NSTableColumn>>& tableColumns() const { return _columns; }
    void addTableColumn(const std::shared_ptr<NSTableColumn>& column);
    void removeTableColumn(const std::shared_ptr<NSTableColumn>& column);
    // -1 when no column has the identifier.
    long columnWithIdentifier(const std::string& identifier) const;
    std::shared_ptr<NSTableColumn> tableColumnWithIdentifier(const std::string& identifier) const;
    // Widens the last visible column to the table's width.
    void sizeLastColumnToFit();

    CGFloat rowHeight() const { return _rowHeight; }
    void setRowHeight(CGFloat height);
    NSSize intercellSpacing() const { return _intercellSpacing; }
    void setIntercellSpacing(NSSize spacing);

    void registerNib(const std::shared_ptr<NSNib>& nib, const std::string& identifier);
    // A cell view of the identifier: one waiting for reuse (after prepareForReuse()), else one
    // built from the registered interface file with the owner; none when nothing is registered.
    std::shared_ptr<NSView> makeView(const std::string& identifier, const std::shared_ptr<NSObject>& owner);

    void reloadData();
    void reloadDataForRowIndexes(const IndexSet& rows, const IndexSet& columns);
    void noteNumberOfRowsChanged();
    // Changes of the data source's rows, made to the visible ones and the selection alike;
    // between beginUpdates() and endUpdates() they apply together, removals by the rows
    // before, insertions by the rows after.
    void insertRows(const IndexSet& rows, AnimationOptions animation = {});
    void removeRows(const IndexSet& rows, AnimationOptions animation = {});
    void moveRow(long from, long to);
    void beginUpdates();
    void endUpdates();
    AnimationOptions lastRowAnimation() const { return _lastAnimation; }

    long numberOfRows() const { return _numberOfRows; }
    NSRect rectOfRow(long row) const;
    Range<long> rowsInRect(NSRect rect) const;
    long rowAtPoint(NSPoint point) const;
    // The row view made for the row while it is in sight; makeIfNecessary builds a lone one.
    std::shared_ptr<NSTableRowView> rowView(long row, bool makeIfNecessary);
    std::shared_ptr<NSView> view(long column, long row, bool makeIfNecessary);
    // The row of a view inside a row view in sight, -1 for any other.
    long rowForView(const NSView& view) const;
    std::size_t reuseQueueCount() const { return _rowQueue.totalCount() + _cellQueues.totalCount(); }

    // Selection.
    long selectedRow() const { return _selection.empty() ? -1 : *_selection.rbegin(); }
    const IndexSet& selectedRowIndexes() const { return _selection; }
    long numberOfSelectedRows() const { return static_cast<long>(_selection.size()); }
    bool isRowSelected(long row) const { return _selection.contains(row); }
    void selectRowIndexes(const IndexSet& rows, bool byExtendingSelection);
    void deselectRow(long row);
    void deselectAll(const std::shared_ptr<void>& sender = nullptr);
    bool allowsMultipleSelection() const { return _allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { _allowsMultipleSelection = allows; }
    bool allowsEmptySelection() const { return _allowsEmptySelection; }
    void setAllowsEmptySelection(bool allows) { _allowsEmptySelection = allows; }
    std::vector<std::shared_ptr<NSObject>> accessibilitySelectedChildren() const override;

    // The row of the last click, -1 on none; a double click sends the double action.
    long clickedRow() const { return _clickedRow; }
    const Selector& doubleAction() const { return _doubleAction; }
    void setDoubleAction(Selector action) { _doubleAction = std::move(action); }
    void scrollRowToVisible(long row);

    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void prepareContent(NSRect rect) override;
    void setFrameSize(NSSize size) override;
    void layoutSubtreeIfNeeded() { tile(); }

private:
    struct Batch {
        IndexPathSet removed, inserted, reloaded;
        IndexPathMoves moves;
    };
    void readRows();
    void applyUpdates(const Batch& batch);
    void changeSelection(IndexSet rows);
    std::shared_ptr<NSTableRowView> makeRow(long row);
    void retire(const std::shared_ptr<NSTableRowView>& rowView);
    void layoutCells(NSTableRowView& rowView);
    void tile();

    std::weak_ptr<NSTableViewDataSource> _dataSource;
    std::weak_ptr<NSTableViewDelegate> _delegate;
    std::vector<std::shared_ptr<NSTableColumn>> _columns;
    CGFloat _rowHeight = 24;
    NSSize _intercellSpacing{3, 2};
    std::map<std::string, std::shared_ptr<NSNib>> _nibs;
    long _numberOfRows = 0;
    std::vector<CGFloat> _rowTops; // each row's top, then the bottom of the last
    bool _loaded = false;
    bool _tiling = false;
    std::optional<Batch> _batch;
    AnimationOptions _lastAnimation;
    platform::VisibleElements<std::shared_ptr<NSTableRowView>> _visible;
    platform::ReuseQueues<std::shared_ptr<NSTableRowView>> _rowQueue;
    platform::ReuseQueues<std::shared_ptr<NSView>> _cellQueues;
    IndexSet _selection;
    bool _allowsMultipleSelection = false;
    bool _allowsEmptySelection = true;
    long _clickedRow = -1;
    long _clickCount = 0;
    Selector _doubleAction;
};
