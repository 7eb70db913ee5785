/*
 * Sizes the columns of an equal-width grid from the view's width, the margins and the item size
 * limits. The setters invalidate only when a value differs; prepare() settles the column count
 * first, then the width that shares out the room, and hands both to prepareGrid().
 */
#include <AppKit/NSCollectionViewGridLayout.h>

#include <AppKit/NSCollectionView.h>

#include <algorithm>
#include <cmath>

void NSCollectionViewGridLayout::setMaximumNumberOfColumns(long columns) {
    if (_maximumNumberOfColumns == columns)
        return;
    _maximumNumberOfColumns = columns;
    invalidateLayout();
}

void NSCollectionViewGridLayout::setMinimumItemSize(NSSize size) {
    if (_minimumItemSize == size)
        return;
    _minimumItemSize = size;
    invalidateLayout();
}

void NSCollectionViewGridLayout::setMaximumItemSize(NSSize size) {
    if (_maximumItemSize == size)
        return;
    _maximumItemSize = size;
    invalidateLayout();
}

void NSCollectionViewGridLayout::setMargins(NSEdgeInsets margins) {
    if (_margins == margins)
        return;
    _margins = margins;
    invalidateLayout();
}

void NSCollectionViewGridLayout::setMinimumInteritemSpacing(CGFloat spacing) {
    if (_minimumInteritemSpacing == spacing)
        return;
    _minimumInteritemSpacing = spacing;
    invalidateLayout();
}

void NSCollectionViewGridLayout::setMinimumLineSpacing(CGFloat spacing) {
    if (_minimumLineSpacing == spacing)
        return;
    _minimumLineSpacing = spacing;
    invalidateLayout();
}

void NSCollectionViewGridLayout::prepare() {
    CGFloat spacing = _minimumInteritemSpacing;
    CGFloat available = currentWidth() - _margins.left - _margins.right;
    // The last column has no gap after it, hence the extra spacing: 500 of room, a minimum width
    // of 90 and a spacing of 10 give floor(510 / 100) = 5 columns.
    long columns =
        _minimumItemSize.width > 0
            ? static_cast<long>(std::floor((available + spacing) / (_minimumItemSize.width + spacing)))
            : 1;
    if (_maximumNumberOfColumns > 0)
        columns = std::min(columns, _maximumNumberOfColumns);
    // Room narrower than one minimum width yields 0 or less above, and the next line divides by
    // this count.
    columns = std::max(1L, columns);
    CGFloat width = (available - spacing * static_cast<CGFloat>(columns - 1)) / static_cast<CGFloat>(columns);
    if (_maximumItemSize.width > 0)
        width = std::min(width, _maximumItemSize.width);
    // Applied last, so the minimum wins over both the maximum and the room: a lone column may be
    // wider than the space between the margins.
    width = std::max(width, _minimumItemSize.width);
    CGFloat height = _minimumItemSize.height > 0 ? _minimumItemSize.height : _maximumItemSize.height;
    prepareGrid(_margins, {width, height}, columns, spacing, _minimumLineSpacing);
}
