/*
 * Measures a text, centres that size in a rectangle and records a drawing command for it, in black
 * unless the attributes name a colour; without a current graphics context nothing is recorded.
 */
#include <QXCoreUI/QXStringDrawing.h>

#include <AppKit/NSGraphicsContext.h>
#include <QXCoreUI/NSGeometry+QXCoreUI.h>

void QXDrawStringCenteredIn(const std::string& text, NSRect rect, const NSStringAttributes& attributes) {
    auto centered = centeringRectInSelf(rect, NSStringSize(text, attributes));
    if (auto context = NSGraphicsContext::current())
        context->record(
            NSDrawingCommand::drawnText(text, centered, attributes.foregroundColor.value_or(NSColor::black()),
                                        attributes.font, NSDrawingCommand::TextAlignment::centered));
}
