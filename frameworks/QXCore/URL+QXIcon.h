#pragma once

#include <Foundation/URL.h>

#include <memory>

class NSImage;

// The icon the desktop shows for the file at the URL: the icon theme's folder icon for a
// folder, when a theme with one is installed; none otherwise (and for anything else).
std::shared_ptr<NSImage> iconImage(const URL& url);
