#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>

#include <memory>

// A view that shows one image scaled into its bounds.
class NSImageView : public NSView {
public:
    using NSView::NSView;

    const std::shared_ptr<NSImage>& image() const { return _image; }
    void setImage(std::shared_ptr<NSImage> image) {
        _image = std::move(image);
        setNeedsDisplay(true);
    }

    void draw(NSRect) override {
        if (_image)
            _image->drawInRect(bounds());
    }

private:
    std::shared_ptr<NSImage> _image;
};
