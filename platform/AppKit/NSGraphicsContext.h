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
// presenters read the list. Rectangles and points are in the coordinates of the view (or
// image) that the recording was made for.
struct NSDrawingCommand {
    enum class Kind { fill, stroke, image, text, clip, saveState, restoreState, gradient };
    // What a fill, stroke or clip covers: a path's outline, a rectangle with rounded
    // corners, or the oval inside `rect`.
    enum class Shape { path, roundedRect, oval };
    enum class TextAlignment { natural, centered, right };

    Kind kind = Kind::fill;
    Shape shape = Shape::path;
    // The shape's bounds, the image's or the text's destination.
    NSRect rect;
    // The outline of a path (move-to and line-to points in order); empty for a plain rectangle.
    std::vector<NSPoint> points;
    // Corner radii of a rounded rectangle, of a layer's rounding.
    CGFloat xRadius = 0;
    CGFloat yRadius = 0;
    std::optional<NSColor> color;
    // A gradient fill: its colours from start to end, and the direction from start to end in
    // degrees counter-clockwise from the positive x axis of the recording.
    std::vector<NSColor> gradientColors;
    CGFloat gradientAngle = 0;
    std::optional<NSFont> font;
    std::shared_ptr<const NSImage> image;
    std::string text;
    TextAlignment alignment = TextAlignment::natural;
    CGFloat lineWidth = 1;
    // The opacity that the views and layers it lies in give it (their alphas multiplied).
    CGFloat opacity = 1;
    // Layer content: how the image fills its rectangle, and which corners the layer rounds
    // (CACornerMask bits).
    std::string contentsGravity;
    unsigned maskedCorners = 0;
    bool fromLayer = false;
    // The view whose drawing or layer made the command; for telling views apart only.
    const void* source = nullptr;
    // The shadow that the graphics state cast with it, if any.
    struct Shadow {
        NSColor color;
        NSSize offset;
        CGFloat blurRadius = 0;
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };
    std::optional<Shadow> shadow;

    static NSDrawingCommand shapeCommand(Kind kind, Shape shape, NSRect rect, std::vector<NSPoint> points,
                                         std::optional<NSColor> color, CGFloat lineWidth = 1) {
        NSDrawingCommand command;
        command.kind = kind;
        command.shape = shape;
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
    // From the coordinates of what draws now to those of the recording: a translation and
    // an optional flip of the vertical axis.
    struct Transform {
        CGFloat tx = 0;
        CGFloat ty = 0;
        CGFloat sy = 1;

        NSPoint apply(NSPoint p) const { return {p.x + tx, sy * p.y + ty}; }
        NSRect apply(const NSRect& r) const {
            CGFloat y = sy > 0 ? r.minY() : r.maxY();
            return {{r.minX() + tx, sy * y + ty}, r.size};
        }
        // This transform after `inner`: first inner, then this.
        Transform concatenating(const Transform& inner) const {
            return {tx + inner.tx, sy * inner.ty + ty, sy * inner.sy};
        }
        friend bool operator==(const Transform&, const Transform&) = default;
    };

    NSGraphicsContext(NSSize size, bool flipped) : _size(size), _flipped(flipped) {}

    static std::shared_ptr<NSGraphicsContext> current();
    static void setCurrent(std::shared_ptr<NSGraphicsContext> context);
    // Push and pop the graphics state (colours, transform, opacity) of the current context.
    static void saveGraphicsState();
    static void restoreGraphicsState();

    NSSize size() const { return _size; }
    bool isFlipped() const { return _flipped; }
    const std::vector<NSDrawingCommand>& displayList() const { return _displayList; }
    // Records the command, moved into the recording's coordinates, with the current
    // opacity and source.
    void record(NSDrawingCommand command);

    const NSColor& fillColor() const { return _state.fill; }
    void setFillColor(const NSColor& color) { _state.fill = color; }
    const NSColor& strokeColor() const { return _state.stroke; }
    void setStrokeColor(const NSColor& color) { _state.stroke = color; }

    const Transform& transform() const { return _state.transform; }
    void setTransform(const Transform& transform) { _state.transform = transform; }
    CGFloat opacity() const { return _state.opacity; }
    void setOpacity(CGFloat opacity) { _state.opacity = opacity; }
    const void* source() const { return _state.source; }
    void setSource(const void* source) { _state.source = source; }
    // What drawing casts from now on (NSShadow::set()); kept with the graphics state.
    const std::optional<NSDrawingCommand::Shadow>& shadow() const { return _state.shadow; }
    void setShadow(std::optional<NSDrawingCommand::Shadow> shadow) { _state.shadow = std::move(shadow); }

private:
    struct State {
        NSColor fill = NSColor::black();
        NSColor stroke = NSColor::black();
        Transform transform;
        CGFloat opacity = 1;
        const void* source = nullptr;
        std::optional<NSDrawingCommand::Shadow> shadow;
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
