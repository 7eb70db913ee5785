#pragma once

#include <Automator/AMObject.h>
#include <Foundation/NSObject.h>
#include <Foundation/PropertyList.h>

#include <memory>
#include <optional>

// One step of a workflow, given the output of the step before it.
class AMBundleAction : public NSObject {
public:
    // Runs the step on `input` (none when the step before gave nothing) and returns what
    // it hands on. An error is reported by filling `error` with OSAScriptErrorNumberKey and
    // OSAScriptErrorMessageKey.
    virtual std::optional<AMObject> runWithInput(const std::optional<AMObject>& input,
                                                 const std::shared_ptr<AMBundleAction>& fromAction,
                                                 PropertyListValue::Dictionary* error) = 0;
};
