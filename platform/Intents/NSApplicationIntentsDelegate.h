#pragma once

#include <Foundation/NSObject.h>

#include <memory>

class INIntent;
class NSApplication;

// The application delegate's part in intents: the system asks it for a handler of each
// intent it delivers. An application delegate that handles intents derives from it too.
class NSApplicationIntentsDelegate {
public:
    virtual ~NSApplicationIntentsDelegate() = default;

    // Any object that conforms to the intent's handling protocol, or nothing.
    virtual std::shared_ptr<NSObject> applicationHandlerFor(NSApplication& application,
                                                            const std::shared_ptr<INIntent>& intent) = 0;
};
