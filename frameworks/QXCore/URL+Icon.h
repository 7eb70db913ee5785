#pragma once

#include <Foundation/URL.h>

#include <memory>

class NSImage;

// The icon of the file-system item at a file URL: the icon theme's folder icon for a
// folder; none for anything else, or when no theme installs one.
std::shared_ptr<NSImage> iconImage(const URL& url);
