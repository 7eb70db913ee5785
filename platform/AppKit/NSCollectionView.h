#pragma once

#include <AppKit/IndexPath.h>
#include <AppKit/NSCollectionViewItem.h>
#include <AppKit/NSCollectionViewLayout.h>
#include <AppKit/NSDraggingSession.h>
#include <AppKit/NSView.h>
#include <AppKit/VisibleElements.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSCollectionView;
class NSNib;

class NSCollectionViewDataSource {
public:
    virtual ~NSCollectionViewDataSource() = default;
    virtual long numberOfSections(NSCollectionView& collectionView) {
        (void)collectionView;
        return 1;
    }
    virtual long collectionViewNumberOfItemsInSection(NSCollectionView& collectionView, long section) = 0;
    // The item for the place: made with makeItem() and filled by the data source.
    virtual std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& collectionView,
                                             const IndexPath& indexPath) = 0;
};

class NSCollectionViewDelegate {
public:
    virtual ~NSCollectionViewDelegate() = default;
    // The places of those the person may select; all of them unless the delegate says otherwise.
    virtual IndexPathSet collectionViewShouldSelectItemsAt(NSCollectionView&,
                                                           const IndexPathSet& indexPaths) {
        return indexPaths;
    }
    virtual void collectionViewDidSelectItemsAt(NSCollectionView&, const IndexPathSet&) {}
    virtual void collectionViewDidDeselectItemsAt(NSCollectionView&, const IndexPathSet&) {}
    virtual bool collectionViewCanDragItemsAt(NSCollectionView&, const IndexPathSet&, const NSEvent&) {
        return false;
    }
    virtual std::optional<NSPasteboardWriting> collectionViewPasteboardWriterForItemAt(NSCollectionView&,
                                                                                       const IndexPath&) {
        return std::nullopt;
    }
};

// A list of items laid out by its layout, usually the document of a scroll view. It makes
// items only for the places whose frames meet the visible part of the document (the
// scroll view's documentVisibleRect), so a list of 100,000 items costs what its visible
// ones cost. An item that scrolls out goes to the reuse queue of its identifier; makeItem()
// takes one from there (after prepareForReuse()) before it builds a new one from the
// registered interface file or class.
class NSCollectionView : public NSView, public NSDraggingSource {
public:
    enum class ScrollPosition : int {
        none = 0,
        top = 1,
        centeredVertically = 2,
        bottom = 4,
        nearestHorizontalEdge = 512
    };
    using ItemClass = std::function<std::shared_ptr<NSCollectionViewItem>()>;

    using NSView::NSView;
    bool isFlipped() const override { return true; }

    std::shared_ptr<NSCollectionViewDataSource> dataSource() const { return _dataSource.lock(); }
    void setDataSource(const std::shared_ptr<NSCollectionViewDataSource>& dataSource) {
        _dataSource = dataSource;
    }
    std::shared_ptr<NSCollectionViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSCollectionViewDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<NSCollectionViewLayout>& collectionViewLayout() const { return _layout; }
    void setCollectionViewLayout(std::shared_ptr<NSCollectionViewLayout> layout);

    // Where items of an identifier come from: an interface file whose top-level objects hold
    // the item, or a class (an item made in code, which loads its own view).
    void registerNib(const std::shared_ptr<NSNib>& nib, const std::string& identifier);
    void registerClass(ItemClass itemClass, const std::string& identifier);
    // An item for the place: one waiting for reuse, else a new one. Stops the program when
    // nothing is registered under the identifier, as the platform does.
    std::shared_ptr<NSCollectionViewItem> makeItem(const std::string& identifier, const IndexPath& indexPath);

    // Forgets every item and the counts, and asks the data source again.
    void reloadData();
    long numberOfSections() const { return static_cast<long>(_itemCounts.size()); }
    long numberOfItems(long section) const;

    // Changes of the data source's items, made to the visible ones and the selection alike.
    // Inside performBatchUpdates() they apply together at its end: deletions and reloads by
    // the places before, insertions by the places after.
    void insertItems(const IndexPathSet& indexPaths);
    void deleteItems(const IndexPathSet& indexPaths);
    void reloadItems(const IndexPathSet& indexPaths);
    void moveItem(const IndexPath& from, const IndexPath& to);
    void performBatchUpdates(const std::function<void()>& updates,
                             std::function<void(bool finished)> completionHandler = nullptr);

    // The items made for places in sight.
    std::shared_ptr<NSCollectionViewItem> item(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<NSCollectionViewItem>> visibleItems() const;
    IndexPathSet indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPath(const NSCollectionViewItem& item) const;
    std::optional<IndexPath> indexPathForItem(NSPoint point) const;
    NSRect frameForItem(const IndexPath& indexPath) const;
    // How many items wait for reuse.
    std::size_t reuseQueueCount() const { return _reuseQueues.totalCount(); }

    // Selection.
    bool isSelectable() const { return _selectable; }
    void setSelectable(bool selectable) { _selectable = selectable; }
    // A list the person can select in takes the keyboard.
    bool acceptsFirstResponder() const override { return _selectable; }
    bool allowsMultipleSelection() const { return _allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { _allowsMultipleSelection = allows; }
    bool allowsEmptySelection() const { return _allowsEmptySelection; }
    void setAllowsEmptySelection(bool allows) { _allowsEmptySelection = allows; }
    const IndexPathSet& selectionIndexPaths() const { return _selection; }
    void setSelectionIndexPaths(IndexPathSet indexPaths);
    void selectItems(const IndexPathSet& indexPaths, ScrollPosition scrollPosition);
    void deselectItems(const IndexPathSet& indexPaths);
    void deselectAll(const std::shared_ptr<void>& sender = nullptr);
    // The selected items in sight, as assistive technologies see them.
    std::vector<std::shared_ptr<NSObject>> accessibilitySelectedChildren() const override;

    void scrollToItems(const IndexPathSet& indexPaths, ScrollPosition scrollPosition);

    NSAnimator<NSCollectionView> animator() { return NSAnimator<NSCollectionView>(*this); }

    // A click selects the item under it (Command adds or removes one, Shift adds); a drag
    // from a selected item begins a drag of the selected items, when the delegate lets
    // them go.
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    NSDragOperation draggingSessionSourceOperationMaskFor(NSDraggingSession& session,
                                                          NSDraggingContext context) override;

    void prepareContent(NSRect rect) override;
    void setFrameSize(NSSize size) override;
    // Lays out and makes the items in sight now.
    void layoutSubtreeIfNeeded();

private:
    friend class NSCollectionViewLayout;
    struct Registration {
        std::shared_ptr<NSNib> nib;
        ItemClass itemClass;
    };
    struct Batch {
        IndexPathSet deleted, inserted, reloaded;
        IndexPathMoves moves;
    };

    static std::vector<NSCollectionViewUpdateItem> updateItems(const Batch& batch);
    void layoutDidInvalidate();
    void readCounts();
    void applyUpdates(const Batch& batch);
    void retire(const std::shared_ptr<NSCollectionViewItem>& item);
    void tile();
    void notifySelectionChange(const IndexPathSet& before);

    std::weak_ptr<NSCollectionViewDataSource> _dataSource;
    std::weak_ptr<NSCollectionViewDelegate> _delegate;
    std::shared_ptr<NSCollectionViewLayout> _layout;
    std::map<std::string, Registration> _registrations;
    std::vector<long> _itemCounts;
    bool _loaded = false;
    bool _tiling = false;
    std::optional<Batch> _batch;
    platform::VisibleElements<std::shared_ptr<NSCollectionViewItem>> _visible;
    platform::ReuseQueues<std::shared_ptr<NSCollectionViewItem>> _reuseQueues;
    IndexPathSet _selection;
    bool _selectable = false;
    bool _allowsMultipleSelection = false;
    bool _allowsEmptySelection = true;
    std::optional<IndexPath> _mouseDownPath;
    bool _narrowSelectionOnMouseUp = false;
};
