#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <limits>
#include <memory>

class NSLayoutManager;
class NSTextView;

// The region that a layout manager fills with lines: as wide as its width (less the
// padding at both ends of every line), as high as its height. A container that tracks
// its text view's width follows every change of it.
class NSTextContainer : public NSObject, public std::enable_shared_from_this<NSTextContainer> {
public:
    static constexpr CGFloat unbounded = std::numeric_limits<float>::max();

    explicit NSTextContainer(NSSize size = {unbounded, unbounded}) : _size(size) {}

    NSSize containerSize() const { return _size; }
    void setContainerSize(NSSize size);
    bool widthTracksTextView() const { return _widthTracksTextView; }
    void setWidthTracksTextView(bool tracks) { _widthTracksTextView = tracks; }
    bool heightTracksTextView() const { return _heightTracksTextView; }
    void setHeightTracksTextView(bool tracks) { _heightTracksTextView = tracks; }
    CGFloat lineFragmentPadding() const { return _lineFragmentPadding; }
    void setLineFragmentPadding(CGFloat padding);

    std::shared_ptr<NSLayoutManager> layoutManager() const { return _layoutManager.lock(); }
    std::shared_ptr<NSTextView> textView() const { return _textView.lock(); }
    void setTextView(const std::shared_ptr<NSTextView>& textView) { _textView = textView; }

private:
    friend class NSLayoutManager;
    NSSize _size;
    bool _widthTracksTextView = false;
    bool _heightTracksTextView = false;
    CGFloat _lineFragmentPadding = 5;
    std::weak_ptr<NSLayoutManager> _layoutManager;
    std::weak_ptr<NSTextView> _textView;
};
