#include <QXCore/QXAppSetup.h>

#include <Foundation/Bundle.h>

std::string QXAppSetup::application() {
    return Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier);
}

bool QXAppSetup::isRunningInDebugMode() {
#ifndef NDEBUG
    return true;
#else
    return false;
#endif
}
