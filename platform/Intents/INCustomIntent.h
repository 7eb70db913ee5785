#pragma once

#include <Intents/INIntent.h>
#include <Intents/INIntentResponse.h>

#include <functional>
#include <memory>
#include <optional>

// The handling protocol of a custom intent class, as the definition generates it: handle()
// is required; a handler that does not override confirm() has every intent confirmed as
// ready.
template <class Intent, class Response> class INCustomIntentHandling {
public:
    using Completion = std::function<void(std::shared_ptr<Response>)>;
    virtual ~INCustomIntentHandling() = default;

    virtual void handle(const std::shared_ptr<Intent>& intent, Completion completion) = 0;
    virtual void confirm(const std::shared_ptr<Intent>&, Completion completion) {
        completion(Response::make(static_cast<typename Response::CodeType>(readyCodeRawValue), std::nullopt));
    }

    static constexpr std::int64_t readyCodeRawValue = 1;
};

// The base of a generated intent class `Derived` (which names itself in `intentClassName`)
// with the handling protocol `Handling`: its initialisers only call the base class.
template <class Derived, class Handling> class INCustomIntent : public INIntent {
public:
    static std::shared_ptr<Derived> make() { return std::make_shared<Derived>(Token{}); }
    static std::shared_ptr<Derived> make(const NSCoder& coder) {
        return std::make_shared<Derived>(Token{}, coder);
    }

    std::string className() const override { return Derived::intentClassName; }

    // Confirmation first; unless it answers "ready", its response is the answer.
    bool performHandling(const std::shared_ptr<NSObject>& handler,
                         std::function<void(std::shared_ptr<INIntentResponse>)> completion) override {
        auto handling = std::dynamic_pointer_cast<Handling>(handler);
        if (!handling)
            return false;
        auto intent = std::static_pointer_cast<Derived>(shared_from_this());
        handling->confirm(intent, [handling, intent, completion](auto confirmation) {
            if (confirmation && confirmation->codeRawValue() != Handling::readyCodeRawValue)
                return completion(confirmation);
            handling->handle(intent, [completion](auto response) { completion(response); });
        });
        return true;
    }

    struct Token {};
    explicit INCustomIntent(Token) {}
    INCustomIntent(Token, const NSCoder& coder) : INIntent(coder) {}
};
