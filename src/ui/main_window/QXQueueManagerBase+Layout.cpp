/*
 * Gives the rows of the downloads collection view one fixed size, computed from the available
 * width, the number of downloads and, in the grid layout, two preferences. Both layouts set their
 * spacing and insets on waking from the nib; _updateItemSize reads those values back, so they must
 * be in place before it runs. The grid layout also invalidates itself when a notification reports
 * a change to either preference.
 */
#include "ui/main_window/QXQueueManagerBase.h"

#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSCollectionView.h>
#include <Foundation/NSClass.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXPreferences.h>

#include <algorithm>
#include <cmath>

namespace {

const bool registered = [] {
    platform::registerClass(QXQueueManagerBase::Layout::runtimeName,
                            [] { return std::make_shared<QXQueueManagerBase::Layout>(); });
    platform::registerClass(QXQueueManagerBase::_Layout::runtimeName,
                            [] { return std::make_shared<QXQueueManagerBase::_Layout>(); });
    return true;
}();

// The width of an item: the usable width `w` split into `c` columns, or into `n` when fewer
// downloads than columns, where the spacing term is taken from w / n as a whole (unrounded).
CGFloat itemWidth(CGFloat w, CGFloat fullWidth, long n, CGFloat columnWidth, CGFloat spacing) {
    // The column count comes from the full width, insets included, while the items share `w`. With
    // fullWidth 1000, w 980, columnWidth 450 and spacing 5, c is 2 and two or more items get
    // floor(975 / 2) = 487 each.
    auto c = std::max(1L, static_cast<long>(std::floor(fullWidth / columnWidth)));
    if (n < c)
        return w / static_cast<CGFloat>(n) - spacing * static_cast<CGFloat>(n - 1);
    return std::floor((w - spacing * static_cast<CGFloat>(c - 1)) / static_cast<CGFloat>(c));
}

long itemCount(const NSCollectionView& view) {
    // Counting an empty list as 1 keeps itemWidth from dividing by zero.
    return std::max(1L, view.numberOfItems(0));
}

} // namespace

std::optional<std::string> qx_detail::downloadsDescription(const std::shared_ptr<NSCollectionView>& view) {
    if (!view)
        return std::nullopt;
    auto count = view->numberOfItems(0);
    return count == 1 ? Localized("1 Download") : Localized("%i Downloads", static_cast<int>(count));
}

void QXQueueManagerBase::Layout::awakeFromNib() {
    NSCollectionViewGridLayout::awakeFromNib();
    CGFloat spacing = ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0}) ? 12 : 5;
    setMinimumInteritemSpacing(spacing);
    setMinimumLineSpacing(spacing);
    auto insets = margins();
    setMargins({5, 10, insets.bottom, 10});
    invalidateLayout();
    if (auto view = collectionView())
        _updateItemSize(view->frame());
    _thumbnailsObservation = _observe(QXNotificationName::thumbnailsDisabledDidChange);
    _gridObservation = _observe(QXNotificationName::gridDisabledDidChange);
}

std::shared_ptr<void> QXQueueManagerBase::Layout::_observe(const NSNotificationName& name) {
    // The token is kept in a member of this layout, so the block holds the layout weakly; a strong
    // pointer would let it keep itself alive.
    std::weak_ptr<Layout> weak = std::static_pointer_cast<Layout>(shared_from_this());
    return NotificationCenter::defaultCenter().addObserver(name, nullptr, nullptr,
                                                           [weak](const NSNotification&) {
                                                               if (auto self = weak.lock())
                                                                   self->__invalidateLayout();
                                                           });
}

void QXQueueManagerBase::Layout::_updateItemSize(NSRect rect) {
    auto view = collectionView();
    if (!view)
        return;
    auto store = QXPreferences::shared();
    long n = itemCount(*view);
    auto insets = margins();
    CGFloat w = rect.width() - insets.left - insets.right;
    CGFloat h = store->boolean("QXDisableThumbnails", false) ? 68 : 96;
    long limit = maximumNumberOfColumns();
    // A limit of 0 means no limit. When this is false, the item takes the whole usable width.
    bool columns =
        !store->boolean("QXDisableGrid", false) && (limit == 0 || limit >= 2) && w > maximumColumnWidth;
    CGFloat width =
        columns ? itemWidth(w, rect.width(), n, preferredColumnWidth, minimumInteritemSpacing()) : w;
    // Equal minimum and maximum leave the grid no room to stretch or shrink the items.
    setMinimumItemSize({width, h});
    setMaximumItemSize({width, h});
}

void QXQueueManagerBase::_Layout::awakeFromNib() {
    NSCollectionViewFlowLayout::awakeFromNib();
    setMinimumInteritemSpacing(5);
    setMinimumLineSpacing(5);
    setSectionInset({5, 5, sectionInset().bottom, 5});
}

void QXQueueManagerBase::_Layout::_updateItemSize(NSRect rect) {
    auto view = collectionView();
    if (!view)
        return;
    long n = itemCount(*view);
    auto insets = sectionInset();
    CGFloat w = rect.width() - insets.left - insets.right;
    // Above 900 at least two columns of 450 fit. With w 910 and spacing 5, two downloads get
    // floor(905 / 2) = 452 each, while a single one gets all 910.
    CGFloat width = w > 900 ? itemWidth(w, rect.width(), n, 450, minimumInteritemSpacing()) : w;
    setItemSize({width, 96});
    setEstimatedItemSize({width, 96});
}
