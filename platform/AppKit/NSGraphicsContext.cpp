/*
 * Keeps the current context of each thread and builds its display list. The colour setters and
 * NSRectFill() act on whichever context is current and do nothing without one. record() works the
 * transform, opacity, shadow and source into a command before appending it, so a reader of the
 * list need not replay the state for those.
 */
#include <AppKit/NSGraphicsContext.h>

namespace {

// Returned by reference so that setCurrent() can assign to it; it starts out null on each thread.
std::shared_ptr<NSGraphicsContext>& currentSlot() {
    static thread_local std::shared_ptr<NSGraphicsContext> context;
    return context;
}

} // namespace

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::current() {
    return currentSlot();
}

void NSGraphicsContext::setCurrent(std::shared_ptr<NSGraphicsContext> context) {
    currentSlot() = std::move(context);
}

void NSGraphicsContext::saveGraphicsState() {
    auto context = current();
    if (!context)
        return;
    context->_savedStates.push_back(context->_state);
    context->record(NSDrawingCommand::marker(NSDrawingCommand::Kind::saveState));
}

void NSGraphicsContext::restoreGraphicsState() {
    auto context = current();
    if (!context || context->_savedStates.empty())
        return;
    // The state comes back before the marker is recorded, so the marker takes the restored opacity
    // and source, as its saveState partner did.
    context->_state = context->_savedStates.back();
    context->_savedStates.pop_back();
    context->record(NSDrawingCommand::marker(NSDrawingCommand::Kind::restoreState));
}

void NSGraphicsContext::record(NSDrawingCommand command) {
    const auto& t = _state.transform;
    if (t != Transform{}) {
        // With ty = 100 and sy = -1, a rectangle from y = 10 to 30 is placed by its maxY: -30 +
        // 100 = 70, size unchanged.
        command.rect = t.apply(command.rect);
        for (auto& point : command.points)
            point = t.apply(point);
        // A flip mirrors the direction of a gradient.
        if (t.sy < 0)
            command.gradientAngle = -command.gradientAngle;
    }
    command.opacity *= _state.opacity;
    // A shadow that the command already carries wins over the one in the state.
    if (!command.shadow && command.kind != NSDrawingCommand::Kind::saveState &&
        command.kind != NSDrawingCommand::Kind::restoreState)
        command.shadow = _state.shadow;
    if (!command.source)
        command.source = _state.source;
    _displayList.push_back(std::move(command));
}

std::vector<NSDrawingCommand> NSRecordDrawing(NSSize size, bool flipped, const std::function<void()>& draw) {
    auto previous = NSGraphicsContext::current();
    auto context = std::make_shared<NSGraphicsContext>(size, flipped);
    NSGraphicsContext::setCurrent(context);
    draw();
    NSGraphicsContext::setCurrent(previous);
    return context->displayList();
}

void NSRectFill(NSRect rect) {
    if (auto context = NSGraphicsContext::current())
        context->record(NSDrawingCommand::shapeCommand(
            NSDrawingCommand::Kind::fill, NSDrawingCommand::Shape::path, rect, {}, context->fillColor()));
}

void NSColor::setFill() const {
    if (auto context = NSGraphicsContext::current())
        context->setFillColor(*this);
}

void NSColor::setStroke() const {
    if (auto context = NSGraphicsContext::current())
        context->setStrokeColor(*this);
}

void NSColor::set() const {
    setFill();
    setStroke();
}
