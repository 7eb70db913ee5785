/*
 * Starts the extension's process, giving the runtime a factory that makes a new handler per call.
 */
#include "SafariExtensionHandler.h"

#include <SafariServices/SFSafariExtensionMain.h>

int main(int argc, char** argv) {
    return SFSafariExtensionMain(argc, argv, [] { return std::make_shared<SafariExtensionHandler>(); });
}
