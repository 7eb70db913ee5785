#pragma once

#include <AppKit/NSCollectionViewLayout.h>

// Items of one size in rows as wide as the collection view: as many per row as fit with
// the minimum spacing, the leftover room spread between them; rows the line spacing apart,
// each section inside its inset.
class NSCollectionViewFlowLayout : public platform::UniformGridLayout {
public:
    enum class ScrollDirection : int { vertical = 0, horizontal = 1 };

    NSSize itemSize() const { return _itemSize; }
    void setItemSize(NSSize size);
    NSSize estimatedItemSize() const { return _estimatedItemSize; }
    void setEstimatedItemSize(NSSize size) { _estimatedItemSize = size; }
    CGFloat minimumInteritemSpacing() const { return _minimumInteritemSpacing; }
    void setMinimumInteritemSpacing(CGFloat spacing);
    CGFloat minimumLineSpacing() const { return _minimumLineSpacing; }
    void setMinimumLineSpacing(CGFloat spacing);
    NSEdgeInsets sectionInset() const { return _sectionInset; }
    void setSectionInset(NSEdgeInsets inset);
    ScrollDirection scrollDirection() const { return ScrollDirection::vertical; }

    using NSCollectionViewLayout::prepare;
    void prepare() override;

private:
    NSSize _itemSize{50, 50};
    NSSize _estimatedItemSize;
    CGFloat _minimumInteritemSpacing = 10;
    CGFloat _minimumLineSpacing = 10;
    NSEdgeInsets _sectionInset;
};
