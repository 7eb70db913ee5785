#pragma once

#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSCollectionViewGridLayout.h>
#include <Foundation/NotificationCenter.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The controller of one collection view that lists the engine's downloads.
class QXQueueManagerBase {
public:
    class Layout;
    class _Layout;
};

namespace qx_detail {

// "1 Download", "%i Downloads" for the items of section 0; none without a collection view.
std::optional<std::string> downloadsDescription(const std::shared_ptr<NSCollectionView>& collectionView);

// What both queue layouts do: the item size follows every bounds change (they always ask
// to be invalidated) and every batch of updates, in place of the base's preparation.
template <class Base> class QueueLayout : public Base {
public:
    virtual void _updateItemSize(NSRect rect) = 0;

    // Invalidates, then sizes the items for the collection view's frame.
    void __invalidateLayout() {
        this->invalidateLayout();
        if (auto view = this->collectionView())
            _updateItemSize(view->frame());
    }
    void prepare(const std::vector<NSCollectionViewUpdateItem>&) override {
        if (auto view = this->collectionView())
            _updateItemSize(view->bounds());
    }
    bool shouldInvalidateLayout(NSRect newBounds) override {
        _updateItemSize(newBounds);
        return true;
    }
    std::optional<std::string> accessibilityValueDescription() const {
        return downloadsDescription(this->collectionView());
    }

    using Base::prepare;
};

} // namespace qx_detail

// The queue's grid: one full-width column, or, on a wide list, as many columns of the
// preferred width as fit (up to maximumNumberOfColumns). Interface files name it
// "QXGroupCollectionViewControllerLayout". The display settings are read on every
// computation of the item size.
class QXQueueManagerBase::Layout : public qx_detail::QueueLayout<NSCollectionViewGridLayout> {
public:
    static constexpr const char* runtimeName = "QXGroupCollectionViewControllerLayout";

    CGFloat preferredColumnWidth = 450;
    // The usable width above which the grid has more than one column.
    CGFloat maximumColumnWidth = 900;

    void awakeFromNib() override;
    void _updateItemSize(NSRect rect) override;

private:
    std::shared_ptr<void> _observe(const NSNotificationName& name);
    std::shared_ptr<void> _thumbnailsObservation;
    std::shared_ptr<void> _gridObservation;
};

// A flow of rows with fixed thresholds (900 and 450 points) that reads no setting, for
// interface files: "_QXGroupCollectionViewControllerLayout".
class QXQueueManagerBase::_Layout : public qx_detail::QueueLayout<NSCollectionViewFlowLayout> {
public:
    static constexpr const char* runtimeName = "_QXGroupCollectionViewControllerLayout";

    void awakeFromNib() override;
    void _updateItemSize(NSRect rect) override;
};
