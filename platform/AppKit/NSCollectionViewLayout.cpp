/*
 * Holds the invalidation step of all layouts and the grid arithmetic behind the uniform ones. A
 * subclass's prepare() calls prepareGrid(), which copies the metrics and item counts into the grid
 * and stacks the sections; the queries then only read that grid. They therefore answer for the
 * state at the last prepareGrid(), not for items or widths that changed since.
 */
#include <AppKit/NSCollectionViewLayout.h>

#include <AppKit/NSCollectionView.h>

#include <algorithm>
#include <cmath>

void NSCollectionViewLayout::invalidateLayout() {
    _prepared = false;
    if (auto view = collectionView())
        view->layoutDidInvalidate();
}

namespace platform {

// Leaves one more entry in sectionTops than there are sections, which attributes() relies on when
// it reads the top of section s + 1. An empty section still takes up its top and bottom insets.
void UniformGrid::stack() {
    columns = std::max(1L, columns);
    sectionTops.assign(1, 0);
    for (long count : itemCounts) {
        // Rounds up, so a partly filled row counts in full: 7 items in 3 columns make 3 rows,
        // which at height 50 and line spacing 10 take 3 * 50 + 2 * 10 = 170 plus the insets.
        long rows = (count + columns - 1) / columns;
        CGFloat height = insets.top + static_cast<CGFloat>(rows) * itemSize.height +
                         static_cast<CGFloat>(std::max(0L, rows - 1)) * lineSpacing + insets.bottom;
        sectionTops.push_back(sectionTops.back() + height);
    }
}

// Does no bounds check: the path must name an existing section, and stack() must have run.
NSRect UniformGrid::frame(const IndexPath& path) const {
    long column = path.item % columns, row = path.item / columns;
    auto top = sectionTops[static_cast<std::size_t>(path.section)];
    return NSMakeRect(insets.left + static_cast<CGFloat>(column) * (itemSize.width + columnSpacing),
                      top + insets.top + static_cast<CGFloat>(row) * (itemSize.height + lineSpacing),
                      itemSize.width, itemSize.height);
}

std::vector<NSCollectionViewLayoutAttributes> UniformGrid::attributes(NSRect rect) const {
    std::vector<NSCollectionViewLayoutAttributes> found;
    CGFloat pitch = itemSize.height + lineSpacing;
    // The pitch divides below, so a grid without a positive pitch or item width reports no items.
    if (pitch <= 0 || itemSize.width <= 0)
        return found;
    for (std::size_t s = 0; s < itemCounts.size(); ++s) {
        if (sectionTops[s + 1] <= rect.minY() || sectionTops[s] >= rect.maxY() || itemCounts[s] == 0)
            continue;
        CGFloat first = sectionTops[s] + insets.top;
        long rows = (itemCounts[s] + columns - 1) / columns;
        // Only the rows between r0 and r1 are visited, so the cost within a section follows the
        // rectangle. With a pitch of 60 and first at 0, a rectangle from y 130 to 250 gives rows 2
        // to 4, clamped to the rows that exist.
        long r0 = std::max(0L, static_cast<long>(std::floor((rect.minY() - first) / pitch)));
        long r1 = std::min(rows - 1, static_cast<long>(std::floor((rect.maxY() - first) / pitch)));
        for (long row = r0; row <= r1; ++row)
            for (long column = 0; column < columns; ++column) {
                IndexPath path{static_cast<long>(s), row * columns + column};
                if (path.item >= itemCounts[s])
                    break;
                auto itemFrame = frame(path);
                // The row range counts the gap below a row as part of it. With height 50 and pitch
                // 60, a rectangle starting at 175 selects row 2, which ends at 170, and this test
                // drops it.
                if (itemFrame.intersects(rect))
                    found.push_back({path, itemFrame});
            }
    }
    return found;
}

CGFloat UniformGridLayout::currentWidth() const {
    auto view = collectionView();
    return view ? view->bounds().width() : 0;
}

void UniformGridLayout::prepareGrid(NSEdgeInsets insets, NSSize itemSize, long columns, CGFloat columnSpacing,
                                    CGFloat lineSpacing) {
    // Kept as the reference for shouldInvalidateLayout() and as the content width, so both match
    // the width this grid was built for.
    _preparedWidth = currentWidth();
    _grid.insets = insets;
    _grid.itemSize = itemSize;
    _grid.columns = columns;
    _grid.columnSpacing = columnSpacing;
    _grid.lineSpacing = lineSpacing;
    _grid.itemCounts.clear();
    if (auto view = collectionView())
        for (long section = 0; section < view->numberOfSections(); ++section)
            _grid.itemCounts.push_back(view->numberOfItems(section));
    _grid.stack();
}

NSSize UniformGridLayout::collectionViewContentSize() const {
    return {_preparedWidth, _grid.height()};
}

std::vector<NSCollectionViewLayoutAttributes>
UniformGridLayout::layoutAttributesForElements(NSRect rect) const {
    return _grid.attributes(rect);
}

std::optional<NSCollectionViewLayoutAttributes>
UniformGridLayout::layoutAttributesForItem(const IndexPath& path) const {
    // Checked here because frame() indexes sectionTops with the section unchecked.
    if (path.section < 0 || path.section >= static_cast<long>(_grid.itemCounts.size()) || path.item < 0 ||
        path.item >= _grid.itemCounts[static_cast<std::size_t>(path.section)])
        return std::nullopt;
    return NSCollectionViewLayoutAttributes{path, _grid.frame(path)};
}

// Scrolling moves only the origin, so it keeps the prepared grid.
bool UniformGridLayout::shouldInvalidateLayout(NSRect newBounds) {
    return newBounds.width() != _preparedWidth;
}

} // namespace platform
