/*
 * Starts the share extension with a factory for its view controller.
 */
#include "ShareViewController.h"

#include <AppKit/NSExtensionMain.h>

int main(int argc, char** argv) {
    return NSExtensionMain(argc, argv, [] { return std::make_shared<ShareViewController>(); });
}
