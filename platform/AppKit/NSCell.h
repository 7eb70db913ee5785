#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <optional>
#include <string>

class NSImage;
class NSView;

// What draws and measures one piece of content: a text or an image.
class NSCell : public NSObject {
public:
    enum class CellType : int { nullCell = 0, textCell = 1, imageCell = 2 };

    NSCell() = default;
    // A text cell showing the text.
    explicit NSCell(std::string textCell) : _type(CellType::textCell), _stringValue(std::move(textCell)) {}
    // An image cell showing the image.
    explicit NSCell(std::shared_ptr<NSImage> imageCell)
        : _type(CellType::imageCell), _image(std::move(imageCell)) {}

    CellType type() const { return _type; }
    const std::string& stringValue() const { return _stringValue; }
    void setStringValue(std::string value) { _stringValue = std::move(value); }
    const std::shared_ptr<NSImage>& image() const { return _image; }
    void setImage(std::shared_ptr<NSImage> image) { _image = std::move(image); }
    const std::optional<NSFont>& font() const { return _font; }
    void setFont(std::optional<NSFont> font) { _font = std::move(font); }

    // The size its content needs: the text's measured size, the image's size.
    virtual NSSize cellSize() const;
    // Records its content in `cellFrame` of the view's coordinates.
    virtual void draw(NSRect cellFrame, NSView* controlView);

private:
    CellType _type = CellType::nullCell;
    std::string _stringValue;
    std::shared_ptr<NSImage> _image;
    std::optional<NSFont> _font;
};
