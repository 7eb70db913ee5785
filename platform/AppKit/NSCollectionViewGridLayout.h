#pragma once

#include <AppKit/NSCollectionViewLayout.h>

// Items in columns of equal width between the margins: as many columns as items of the
// minimum width fit (at most the maximum number when it is not 0), each as wide as the
// room gives but at most the maximum width (when not 0), as high as the minimum height;
// items start at the left margin, the spacings apart.
class NSCollectionViewGridLayout : public platform::UniformGridLayout {
public:
    long maximumNumberOfColumns() const { return _maximumNumberOfColumns; }
    void setMaximumNumberOfColumns(long columns);
    NSSize minimumItemSize() const { return _minimumItemSize; }
    void setMinimumItemSize(NSSize size);
    NSSize maximumItemSize() const { return _maximumItemSize; }
    void setMaximumItemSize(NSSize size);
    NSEdgeInsets margins() const { return _margins; }
    void setMargins(NSEdgeInsets margins);
    CGFloat minimumInteritemSpacing() const { return _minimumInteritemSpacing; }
    void setMinimumInteritemSpacing(CGFloat spacing);
    CGFloat minimumLineSpacing() const { return _minimumLineSpacing; }
    void setMinimumLineSpacing(CGFloat spacing);

    using NSCollectionViewLayout::prepare;
    void prepare() override;

private:
    long _maximumNumberOfColumns = 0;
    NSSize _minimumItemSize;
    NSSize _maximumItemSize;
    NSEdgeInsets _margins;
    CGFloat _minimumInteritemSpacing = 0;
    CGFloat _minimumLineSpacing = 0;
};
