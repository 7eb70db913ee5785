#pragma once

#include <AppKit/IndexPath.h>
#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <optional>
#include <vector>

class NSCollectionView;

// Where one item of a collection view lies.
struct NSCollectionViewLayoutAttributes {
    IndexPath indexPath;
    NSRect frame;
    long zIndex = 0;
    bool isHidden = false;
    CGFloat alpha = 1;
    friend bool operator==(const NSCollectionViewLayoutAttributes&,
                           const NSCollectionViewLayoutAttributes&) = default;
};

// One change of a batch of updates, for layouts that prepare for them.
struct NSCollectionViewUpdateItem {
    enum class Action : int { insert = 0, deleteItem = 1, reload = 2, move = 3, none = 4 };
    Action updateAction = Action::none;
    std::optional<IndexPath> indexPathBeforeUpdate;
    std::optional<IndexPath> indexPathAfterUpdate;
};

// Decides where a collection view's items lie. The collection view asks it only for the
// items in a rectangle, so a layout answers in time that depends on that rectangle, not on
// the number of items.
class NSCollectionViewLayout : public NSObject, public std::enable_shared_from_this<NSCollectionViewLayout> {
public:
    std::shared_ptr<NSCollectionView> collectionView() const { return _collectionView.lock(); }

    // Called by the code that builds an interface file, once the layout's collection view is set.
    virtual void awakeFromNib() {}

    // Computes what the layout needs before it is asked; called after each invalidation.
    virtual void prepare() {}
    virtual void prepare(const std::vector<NSCollectionViewUpdateItem>& updateItems) { (void)updateItems; }
    virtual NSSize collectionViewContentSize() const { return {}; }
    // The items whose frames meet the rectangle, in order.
    virtual std::vector<NSCollectionViewLayoutAttributes> layoutAttributesForElements(NSRect rect) const {
        (void)rect;
        return {};
    }
    virtual std::optional<NSCollectionViewLayoutAttributes>
    layoutAttributesForItem(const IndexPath& path) const {
        (void)path;
        return std::nullopt;
    }
    // Whether a change of the visible bounds (a resize, a scroll) asks for a new layout.
    virtual bool shouldInvalidateLayout(NSRect newBounds) {
        (void)newBounds;
        return false;
    }
    // The collection view lays its items out again, from prepare() on.
    virtual void invalidateLayout();
    bool isPrepared() const { return _prepared; }

private:
    friend class NSCollectionView;
    std::weak_ptr<NSCollectionView> _collectionView;
    bool _prepared = false;
};

namespace platform {

// Items of one size in rows of a fixed number of columns, section after section: the
// arithmetic the flow and grid layouts share. It answers for a rectangle from the rows
// it meets alone.
struct UniformGrid {
    NSEdgeInsets insets;
    NSSize itemSize;
    CGFloat columnSpacing = 0; // between the items of a row
    CGFloat lineSpacing = 0;   // between rows
    long columns = 1;
    std::vector<long> itemCounts;     // per section
    std::vector<CGFloat> sectionTops; // per section, then the bottom of the last

    // Lays the sections out one below the other from y 0 (flipped coordinates).
    void stack();
    CGFloat height() const { return sectionTops.empty() ? 0 : sectionTops.back(); }
    NSRect frame(const IndexPath& path) const;
    std::vector<NSCollectionViewLayoutAttributes> attributes(NSRect rect) const;
};

// A layout of a UniformGrid across the collection view's width: the flow and grid layouts.
class UniformGridLayout : public NSCollectionViewLayout {
public:
    NSSize collectionViewContentSize() const override;
    std::vector<NSCollectionViewLayoutAttributes> layoutAttributesForElements(NSRect rect) const override;
    std::optional<NSCollectionViewLayoutAttributes>
    layoutAttributesForItem(const IndexPath& path) const override;
    // A new width changes the rows.
    bool shouldInvalidateLayout(NSRect newBounds) override;

protected:
    // The collection view's width, as the next prepareGrid() will take it.
    CGFloat currentWidth() const;
    void prepareGrid(NSEdgeInsets insets, NSSize itemSize, long columns, CGFloat columnSpacing,
                     CGFloat lineSpacing);

private:
    UniformGrid _grid;
    CGFloat _preparedWidth = 0;
};

} // namespace platform
