#pragma once

#include <AppKit/NSClipView.h>

#include <memory>

class NSLayoutConstraint;

// A clip view that shows soft shadows at the top and bottom edges of a scrolled list: the
// top one once the list is scrolled, the bottom one while a table has rows below.
class QXShadowedClipView : public NSClipView {
public:
    class ShadowView;

    explicit QXShadowedClipView(NSRect frame = {});

    // The interface file may switch either shadow off before set-up.
    bool displaysBottomShadow = true;
    bool displaysTopShadow = true;

    void awakeFromNib() override;
    void scroll(NSPoint point) override;

    const std::shared_ptr<ShadowView>& _bottomShadowView() const { return _bottomShadow; }
    const std::shared_ptr<ShadowView>& _topShadowView() const { return _topShadow; }
    const std::shared_ptr<NSLayoutConstraint>& _bottomLayoutConstraint() const { return _bottomConstraint; }
    const std::shared_ptr<NSLayoutConstraint>& _topLayoutConstraint() const { return _topConstraint; }

private:
    // Gives the shadows the frames their constraints describe.
    void placeShadows();

    std::shared_ptr<ShadowView> _bottomShadow;
    std::shared_ptr<NSLayoutConstraint> _bottomConstraint;
    std::shared_ptr<ShadowView> _topShadow;
    std::shared_ptr<NSLayoutConstraint> _topConstraint;
};

// Only the blurred shadow of an oval just beyond its far edge shows inside it.
class QXShadowedClipView::ShadowView : public NSView {
public:
    explicit ShadowView(bool flipped);

    bool isFlipped() const override { return _flipped; }
    void draw(NSRect dirtyRect) override;

private:
    const bool _flipped;
};
