#pragma once

#include <Scripting/NSScriptCommand.h>

// "start": starts the first download that waits to be started. Its result: -1 for an
// empty queue, 0 when a download is in progress or none waits, 1 when one was started.
class QXStartCommand : public NSScriptCommand {
public:
    explicit QXStartCommand(NSScriptCommandDescription commandDescription);

    std::optional<PropertyListValue> performDefaultImplementation() override;
};
