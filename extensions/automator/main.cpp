/*
 * Hands AMBundleActionMain the arguments and a factory that makes an Open_URL.
 */
#include "Open_URL.h"

#include <Automator/AMBundleActionMain.h>

int main(int argc, char** argv) {
    return AMBundleActionMain(argc, argv, [] { return std::make_shared<Open_URL>(); });
}
