#pragma once

#include <SafariServices/SFSafariExtensionHandler.h>

#include <functional>
#include <memory>

// The process entry of a browser extension's program: serves the browser on standard
// input and output (NativeMessagingHost) with a new principal handler per occasion, and
// returns the exit status. The browser's arguments (the extension's origin, or the
// manifest's path and the extension's identifier) are not needed. Standard output is the
// browser's channel only: anything else written there goes to standard error.
int SFSafariExtensionMain(int argc, char** argv,
                          std::function<std::shared_ptr<SFSafariExtensionHandler>()> principalClass);
