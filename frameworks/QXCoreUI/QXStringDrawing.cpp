#include <QXCoreUI/QXStringDrawing.h>

#include <AppKit/NSGraphicsContext.h>

void QXDrawStringCenteredIn(const std::string& text, NSRect rect, const NSStringAttributes& attributes) {
    // Headless drawing has no font metrics: the rectangle is recorded with a centred layout.
    if (auto context = NSGraphicsContext::current())
        context->record(
            NSDrawingCommand::drawnText(text, rect, attributes.foregroundColor.value_or(NSColor::black()),
                                        attributes.font, NSDrawingCommand::TextAlignment::centered));
}
