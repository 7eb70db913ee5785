#pragma once

#include <QXCore/QXApplicationStateProvider.h>

// State items that QXBasicApplicationStateProvider offers to applications.
struct QXBasicApplicationStateProviderItems {
    // "Binary MD5s": one line per binary of the application, "<file name>: <md5>", so a
    // report tells which build sent it. Computed once per process.
    static QXApplicationStateItem createBinaryMD5sApplicationStateItem();
};
