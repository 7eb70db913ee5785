#pragma once

#include <Foundation/URL.h>

// The well-known folders of the running application.
struct QXFileManagerDirectories {
    static URL applicationSupportDirectory();
};
