/*
 * Wraps the platform's application support path in a file URL.
 */
#include <QXCore/QXFileManagerDirectories.h>

#include <Foundation/Paths.h>

URL QXFileManagerDirectories::applicationSupportDirectory() {
    return URL::fileURL(platform::Paths::applicationSupportDirectory(), true);
}
