#pragma once

#include <Foundation/NSError.h>

#include <functional>
#include <memory>
#include <optional>

class INIntent;
class INIntentResponse;

namespace platform {

// How the system hands an intent to the application: on the main thread, it asks the
// application delegate (NSApplicationIntentsDelegate) for a handler and has the handler
// handle the intent.
struct IntentDelivery {
    struct Result {
        std::shared_ptr<INIntentResponse> response;
        std::optional<NSError> error; // no delegate, no handler, or a handler that does not conform
    };
    // The completion runs once, on the thread where the handler answers.
    static void deliver(const std::shared_ptr<INIntent>& intent, std::function<void(Result)> completion);

    // The LaunchServices request kind of intents from other processes: a body
    // {"intent": class name, "parameters": {…}}, answered {"code": raw, "name": text}.
    static constexpr const char* requestKind = "intent";
    // Serves that kind from now on; registering an intent class does this.
    static void acceptRequestsFromOtherProcesses();
};

} // namespace platform
