/*
 * Builds outlines as a list of move, line and close elements and records them as drawing commands
 * in the current graphics context. Rounded rectangles and ovals begin as the four corners of their
 * rectangle, with a flag, the rectangle and the radii kept beside them. Filling, stroking and
 * clipping go through command, which chooses between recording that shape and recording the
 * points.
 */
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphicsContext.h>

#include <algorithm>

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathWithRect(NSRect rect) {
    auto path = bezierPath();
    path->moveToPoint({rect.minX(), rect.minY()});
    path->lineToPoint({rect.maxX(), rect.minY()});
    path->lineToPoint({rect.maxX(), rect.maxY()});
    path->lineToPoint({rect.minX(), rect.maxY()});
    // This makes five elements: a move, three lines and a close. The command method relies on that
    // count to recognise a rounded rectangle or oval nobody has added to.
    path->closePath();
    return path;
}

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathWithRoundedRect(NSRect rect, CGFloat xRadius,
                                                                      CGFloat yRadius) {
    auto path = bezierPathWithRect(rect);
    path->_rounded = true;
    path->_shapeRect = rect;
    path->_xRadius = xRadius;
    path->_yRadius = yRadius;
    return path;
}

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathWithOvalInRect(NSRect rect) {
    auto path = bezierPathWithRect(rect);
    path->_oval = true;
    path->_shapeRect = rect;
    // A 40 by 20 rectangle gives radii of 20 and 10.
    path->_xRadius = rect.width() / 2;
    path->_yRadius = rect.height() / 2;
    return path;
}

void NSBezierPath::moveToPoint(NSPoint point) {
    _elements.push_back({Element::Type::moveTo, point});
}

void NSBezierPath::lineToPoint(NSPoint point) {
    // A line with no start becomes the start itself, so a non-empty path begins with a move.
    if (_elements.empty())
        moveToPoint(point);
    else
        _elements.push_back({Element::Type::lineTo, point});
}

void NSBezierPath::closePath() {
    if (!_elements.empty())
        _elements.push_back({Element::Type::closePath, {}});
}

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathByReversingPath() const {
    auto reversed = bezierPath();
    reversed->_lineWidth = _lineWidth;
    std::size_t i = 0;
    // Each turn handles one subpath and keeps the subpaths in their order: A, B, C, close comes
    // out as C, B, A, close.
    while (i < _elements.size()) {
        std::vector<NSPoint> points;
        bool closed = false;
        // Taking one element unconditionally moves the outer loop forward and gives points.front()
        // below something to return.
        points.push_back(_elements[i++].point);
        while (i < _elements.size() && _elements[i].type == Element::Type::lineTo)
            points.push_back(_elements[i++].point);
        if (i < _elements.size() && _elements[i].type == Element::Type::closePath) {
            closed = true;
            ++i;
        }
        std::reverse(points.begin(), points.end());
        reversed->moveToPoint(points.front());
        for (std::size_t k = 1; k < points.size(); ++k)
            reversed->lineToPoint(points[k]);
        if (closed)
            reversed->closePath();
    }
    return reversed;
}

std::vector<NSPoint> NSBezierPath::points() const {
    std::vector<NSPoint> result;
    for (auto& element : _elements)
        if (element.type != Element::Type::closePath)
            result.push_back(element.point);
    return result;
}

NSRect NSBezierPath::bounds() const {
    auto all = points();
    if (all.empty())
        return {};
    auto [minX, maxX] = std::minmax_element(all.begin(), all.end(), [](auto a, auto b) { return a.x < b.x; });
    auto [minY, maxY] = std::minmax_element(all.begin(), all.end(), [](auto a, auto b) { return a.y < b.y; });
    // Spans the points alone; the line width adds nothing, so a stroke can reach beyond these
    // bounds.
    return NSMakeRect(minX->x, minY->y, maxX->x - minX->x, maxY->y - minY->y);
}

NSDrawingCommand NSBezierPath::command(NSDrawingCommand::Kind k) const {
    using Kind = NSDrawingCommand::Kind;
    using Shape = NSDrawingCommand::Shape;
    // Fill and stroke read their colour from this context without a null check, so the callers
    // below test for a context first. A clip leaves the colour empty.
    auto context = NSGraphicsContext::current();
    std::optional<NSColor> color;
    if (k == Kind::fill)
        color = context->fillColor();
    else if (k == Kind::stroke)
        color = context->strokeColor();
    // A path that grew beyond its rounded rectangle or oval is recorded as its outline.
    bool shaped = (_rounded || _oval) && _elements.size() == 5;
    auto shape = !shaped ? Shape::path : _oval ? Shape::oval : Shape::roundedRect;
    // A shape is recorded with its stored rectangle and no points, a path with its points and
    // their bounds.
    auto recorded =
        NSDrawingCommand::shapeCommand(k, shape, shaped ? _shapeRect : bounds(),
                                       shaped ? std::vector<NSPoint>{} : points(), color, _lineWidth);
    if (shaped) {
        recorded.xRadius = _xRadius;
        recorded.yRadius = _yRadius;
    }
    return recorded;
}

void NSBezierPath::fill() const {
    // Without a current context nothing is recorded; stroke and addClip behave the same way.
    if (auto context = NSGraphicsContext::current())
        context->record(command(NSDrawingCommand::Kind::fill));
}

void NSBezierPath::stroke() const {
    if (auto context = NSGraphicsContext::current())
        context->record(command(NSDrawingCommand::Kind::stroke));
}

void NSBezierPath::addClip() const {
    if (auto context = NSGraphicsContext::current())
        context->record(command(NSDrawingCommand::Kind::clip));
}
