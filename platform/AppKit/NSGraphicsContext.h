#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGeometry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSImage;

// One drawing operation as a context recorded it. Nothing is rasterised: tests and
// presenters read the list.
struct NSDrawingCommand {
    enum class Kind { fill, stroke, image, text, clip, saveState, restoreState };
    enum class TextAlignment { natural, centered };

    Kind kind = Kind::fill;
    // The shape's bounds, the image's or the text's destination.
    NSRect rect;
    // The outline of a path (move-to and line-to points in order); empty for a plain rectangle.
    std::vector<NSPoint> points;
    std::optional<NSColor> color;
    std::optional<NSFont> font;
    std::shared_ptr<const NSImage> image;
    std::string text;
    TextAlignment alignment = TextAlignment::natural;
    CGFloat lineWidth = 1;

    static NSDrawingCommand shape(Kind kind, NSRect rect, std::vector<NSPoint> points,
                                  std::optional<NSColor> color, CGFloat lineWidth = 1) {
        NSDrawingCommand command;
        command.kind = kind;
        command.rect = rect;
        command.points = std::move(points);
        command.color = color;
        command.lineWidth = lineWidth;
        return command;
    }
    static NSDrawingCommand drawnImage(NSRect rect, std::shared_ptr<const NSImage> image) {
        NSDrawingCommand command;
        command.kind = Kind::image;
        command.rect = rect;
        command.image = std::move(image);
        return command;
    }
    static NSDrawingCommand drawnText(std::string text, NSRect rect, NSColor color,
                                      std::optional<NSFont> font, TextAlignment alignment) {
        NSDrawingCommand command;
        command.kind = Kind::text;
        command.rect = rect;
        command.text = std::move(text);
        command.color = color;
        command.font = std::move(font);
        command.alignment = alignment;
        return command;
    }
    static NSDrawingCommand marker(Kind kind) {
        NSDrawingCommand command;
        command.kind = kind;
        return command;
    }
};

// Where drawing goes: a display list, with the fill and stroke colours of the current
// graphics state. Main thread only; draw() methods write into NSGraphicsContext::current().
class NSGraphicsContext {
public:
    NSGraphicsContext(NSSize size, bool flipped) : _size(size), _flipped(flipped) {}

    static std::shared_ptr<NSGraphicsContext> current();
    static void setCurrent(std::shared_ptr<NSGraphicsContext> context);
    // Push and pop the fill colour, the stroke colour and the clip of the current context.
    static void saveGraphicsState();
    static void restoreGraphicsState();

    NSSize size() const { return _size; }
    bool isFlipped() const { return _flipped; }
    const std::vector<NSDrawingCommand>& displayList() const { return _displayList; }
    void record(NSDrawingCommand command);

    const NSColor& fillColor() const { return _state.fill; }
    void setFillColor(const NSColor& color) { _state.fill = color; }
    const NSColor& strokeColor() const { return _state.stroke; }
    void setStrokeColor(const NSColor& color) { _state.stroke = color; }

private:
    struct State {
        NSColor fill = NSColor::black();
        NSColor stroke = NSColor::black();
    };
    NSSize _size;
    bool _flipped = false;
    State _state;
    std::vector<State> _savedStates;
    std::vector<NSDrawingCommand> _displayList;
};

// Runs `draw` with a new recording context of that size as the current context (the
// previous one is restored afterwards) and returns what it drew.
std::vector<NSDrawingCommand> NSRecordDrawing(NSSize size, bool flipped, const std::function<void()>& draw);

// Fills a rectangle with the current fill colour.
void NSRectFill(NSRect rect);
