#pragma once

#include <AppKit/NSViewController.h>

#include <functional>
#include <memory>

// The process entry of a share-menu extension, as a desktop entry runs it with the
// shared items as arguments ("Exec=… %U"). The arguments become one input item: a link
// becomes a URL, an existing file its file URL, anything else text. The principal
// controller gets the request, loads its view, and the process ends once the request is
// ended and every load it started has completed: 0 when it completed, 1 when it was
// cancelled or never ended. The log goes to the system log.
int NSExtensionMain(int argc, char** argv, std::function<std::shared_ptr<NSViewController>()> principalClass);
