/*
 * Turns a gradient into a single display-list command covering a plain rectangle; without a
 * current context or without colours it records nothing.
 */
#include <AppKit/NSGradient.h>
#include <AppKit/NSGraphicsContext.h>

void NSGradient::drawInRect(NSRect rect, CGFloat angle) const {
    auto context = NSGraphicsContext::current();
    if (!context || _colors.empty())
        return;
    auto command = NSDrawingCommand::shapeCommand(NSDrawingCommand::Kind::gradient,
                                                  NSDrawingCommand::Shape::path, rect, {}, std::nullopt);
    command.gradientColors = _colors;
    command.gradientAngle = angle;
    context->record(std::move(command));
}
