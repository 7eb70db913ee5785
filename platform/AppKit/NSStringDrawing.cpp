#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>

void NSStringDrawInRect(const std::string& text, NSRect rect, const NSStringAttributes& attributes) {
    if (auto context = NSGraphicsContext::current())
        context->record(
            NSDrawingCommand::drawnText(text, rect, attributes.foregroundColor.value_or(NSColor::black()),
                                        attributes.font, NSDrawingCommand::TextAlignment::natural));
}
