/*
 * Turns an intent into an answer. deliver() finds a handler through the application's delegate,
 * lets it handle the intent, and passes the response or an error to the completion. The
 * LaunchServices handler checks a request body, builds the intent from it, goes through deliver()
 * as well, and translates the result into an answer dictionary.
 */
#include <Intents/IntentDelivery.h>

#include <Intents/INIntent.h>
#include <Intents/INIntentResponse.h>
#include <Intents/NSApplicationIntentsDelegate.h>

#include <AppKit/LaunchServices.h>
#include <AppKit/NSApplication.h>
#include <Foundation/MainThread.h>

#include <mutex>

namespace platform {

void IntentDelivery::deliver(const std::shared_ptr<INIntent>& intent,
                             std::function<void(Result)> completion) {
    assertMainThread();
    // Holds the completion by reference, so it may only be called before the completion is moved
    // into `once` below.
    auto fail = [&](const std::string& text) {
        completion({nullptr, NSError(INIntentErrorDomain, INIntentErrorNoHandlerProvidedForIntent, text)});
    };
    const auto& application = NSApplication::shared();
    auto delegate = std::dynamic_pointer_cast<NSApplicationIntentsDelegate>(application->delegate());
    if (!delegate)
        return fail("The application handles no intents.");
    auto handler = delegate->applicationHandlerFor(*application, intent);
    if (!handler)
        return fail("The application has no handler for " + intent->className() + ".");
    // Shared by the handler's callback and the check after performHandling(). Whoever answers
    // first swaps the function for null, so a handler that answers twice reaches the completion
    // only the first time.
    auto once = std::make_shared<std::function<void(Result)>>(std::move(completion));
    bool conforms = intent->performHandling(handler, [once](std::shared_ptr<INIntentResponse> response) {
        auto finish = std::exchange(*once, nullptr);
        if (!finish)
            return;
        if (response)
            finish({std::move(response), std::nullopt});
        else
            finish({nullptr, NSError(INIntentErrorDomain, INIntentErrorNoHandlerProvidedForIntent,
                                     "The intent's handler gave no response.")});
    });
    // A handler that does not conform leaves `once` filled, and the caller still gets an error. If
    // the callback has already run, `once` is null and nothing is sent again.
    if (!conforms && *once)
        std::exchange(*once, nullptr)(
            {nullptr, NSError(INIntentErrorDomain, INIntentErrorNoHandlerProvidedForIntent,
                              "The handler given for " + intent->className() + " does not handle it.")});
}

void IntentDelivery::acceptRequestsFromOtherProcesses() {
    // Repeated calls, such as one for each registered class, install the handler a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        LaunchServices::setRequestHandler(requestKind, [](const PropertyListValue::Dictionary& body,
                                                          LaunchServices::Reply reply) {
            auto name = body.find("intent");
            if (name == body.end() || !name->second.stringValue())
                return reply(LaunchServices::errorAnswer("The request names no intent."));
            PropertyListValue::Dictionary parameters;
            if (auto found = body.find("parameters"); found != body.end()) {
                if (!found->second.dictionaryValue())
                    return reply(LaunchServices::errorAnswer("The intent's parameters are no dictionary."));
                parameters = *found->second.dictionaryValue();
            }
            std::shared_ptr<INIntent> intent;
            try {
                // An NSError thrown while the intent is built becomes an error answer here and
                // does not reach LaunchServices.
                intent = INIntent::intentWithParameters(*name->second.stringValue(), parameters);
            } catch (const NSError& error) {
                return reply(LaunchServices::errorAnswer(error.localizedDescription()));
            }
            deliver(intent, [reply](Result result) {
                if (result.error)
                    return reply(LaunchServices::errorAnswer(result.error->localizedDescription()));
                auto raw = result.response->codeRawValue();
                LaunchServices::Answer answer{{"code", PropertyListValue(static_cast<long long>(raw))}};
                // The "name" entry is left out when the code has no name; "code" is present in
                // every successful answer.
                if (auto codeName = INCustomIntentResponseCodeName(raw))
                    answer.emplace("name", *codeName);
                reply(std::move(answer));
            });
        });
    });
}

} // namespace platform
