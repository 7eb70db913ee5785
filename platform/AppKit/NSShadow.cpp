/*
 * Passes the shadow's colour, offset and blur to the current graphics context, if any.
 */
#include <AppKit/NSShadow.h>

#include <AppKit/NSGraphicsContext.h>

void NSShadow::set() const {
    if (auto context = NSGraphicsContext::current())
        context->setShadow(NSDrawingCommand::Shadow{_color, _offset, _blurRadius});
}
