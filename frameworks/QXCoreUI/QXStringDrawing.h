#pragma once

#include <AppKit/NSStringDrawing.h>

#include <string>

// QXCoreUI's addition to string drawing: the text, as large as it measures, centred in a
// rectangle (reaching beyond it when it is larger).
void QXDrawStringCenteredIn(const std::string& text, NSRect rect, const NSStringAttributes& attributes);
