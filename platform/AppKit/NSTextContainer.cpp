/*
 * Changes a container's geometry and tells its layout manager when the lines are affected.
 */
#include <AppKit/NSTextContainer.h>

#include <AppKit/NSLayoutManager.h>

void NSTextContainer::setContainerSize(NSSize size) {
    if (size == _size)
        return;
    bool widthChanged = size.width != _size.width;
    _size = size;
    // A change of height alone is stored without telling the layout manager.
    if (auto layoutManager = _layoutManager.lock(); layoutManager && widthChanged)
        layoutManager->textContainerChangedGeometry(*this);
}

void NSTextContainer::setLineFragmentPadding(CGFloat padding) {
    if (padding == _lineFragmentPadding)
        return;
    _lineFragmentPadding = padding;
    if (auto layoutManager = _layoutManager.lock())
        layoutManager->textContainerChangedGeometry(*this);
}
