#pragma once

#include <AppKit/NSStringDrawing.h>

#include <string>

// QXCoreUI's addition to string drawing: the text centred in a rectangle.
void QXDrawStringCenteredIn(const std::string& text, NSRect rect, const NSStringAttributes& attributes);
