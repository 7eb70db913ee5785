/*
 * Turns the item size, spacings and inset into the column count and column gap that the shared
 * grid takes. The setters ignore an equal value, so only a real change invalidates the layout, and
 * prepare() then derives both afresh from the view's current width.
 */
#include <AppKit/NSCollectionViewFlowLayout.h>

#include <AppKit/NSCollectionView.h>

#include <algorithm>
#include <cmath>

void NSCollectionViewFlowLayout::setItemSize(NSSize size) {
    if (_itemSize == size)
        return;
    _itemSize = size;
    invalidateLayout();
}

void NSCollectionViewFlowLayout::setMinimumInteritemSpacing(CGFloat spacing) {
    if (_minimumInteritemSpacing == spacing)
        return;
    _minimumInteritemSpacing = spacing;
    invalidateLayout();
}

void NSCollectionViewFlowLayout::setMinimumLineSpacing(CGFloat spacing) {
    if (_minimumLineSpacing == spacing)
        return;
    _minimumLineSpacing = spacing;
    invalidateLayout();
}

void NSCollectionViewFlowLayout::setSectionInset(NSEdgeInsets inset) {
    if (_sectionInset == inset)
        return;
    _sectionInset = inset;
    invalidateLayout();
}

void NSCollectionViewFlowLayout::prepare() {
    CGFloat available = currentWidth() - _sectionInset.left - _sectionInset.right;
    // N items need only N - 1 gaps, so one spacing is added to the room before dividing. A width
    // of 320 without insets, with the default 50 and 10, gives floor(330 / 60) = 5 columns, and
    // the gap grows to (320 - 250) / 4 = 17.5.
    long columns = std::max(1L, static_cast<long>(std::floor((available + _minimumInteritemSpacing) /
                                                             (_itemSize.width + _minimumInteritemSpacing))));
    // Full rows reach from inset to inset.
    CGFloat spacing =
        columns > 1 ? std::max(_minimumInteritemSpacing,
                               (available - static_cast<CGFloat>(columns) * _itemSize.width) / (columns - 1))
                    : 0;
    prepareGrid(_sectionInset, _itemSize, columns, spacing, _minimumLineSpacing);
}
