#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphicsContext.h>

#include <algorithm>

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathWithRect(NSRect rect) {
    auto path = bezierPath();
    path->moveToPoint({rect.minX(), rect.minY()});
    path->lineToPoint({rect.maxX(), rect.minY()});
    path->lineToPoint({rect.maxX(), rect.maxY()});
    path->lineToPoint({rect.minX(), rect.maxY()});
    path->closePath();
    return path;
}

void NSBezierPath::moveToPoint(NSPoint point) {
    _elements.push_back({Element::Type::moveTo, point});
}

void NSBezierPath::lineToPoint(NSPoint point) {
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
    while (i < _elements.size()) {
        std::vector<NSPoint> points;
        bool closed = false;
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
    return NSMakeRect(minX->x, minY->y, maxX->x - minX->x, maxY->y - minY->y);
}

void NSBezierPath::fill() const {
    if (auto context = NSGraphicsContext::current())
        context->record(
            NSDrawingCommand::shape(NSDrawingCommand::Kind::fill, bounds(), points(), context->fillColor()));
}

void NSBezierPath::stroke() const {
    if (auto context = NSGraphicsContext::current())
        context->record(NSDrawingCommand::shape(NSDrawingCommand::Kind::stroke, bounds(), points(),
                                                context->strokeColor(), _lineWidth));
}

void NSBezierPath::addClip() const {
    if (auto context = NSGraphicsContext::current())
        context->record(
            NSDrawingCommand::shape(NSDrawingCommand::Kind::clip, bounds(), points(), std::nullopt));
}
