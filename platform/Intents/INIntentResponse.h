#pragma once

#include <AppKit/NSCoder.h>
#include <AppKit/NSUserActivity.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The application's answer to an intent: a code of the intent's response-code
// enumeration and the activity to continue in the application, if any.
class INIntentResponse : public NSObject {
public:
    const std::optional<NSUserActivity>& userActivity() const { return _userActivity; }
    void setUserActivity(std::optional<NSUserActivity> activity) { _userActivity = std::move(activity); }

    // The raw value of the response's code.
    virtual std::int64_t codeRawValue() const = 0;

protected:
    INIntentResponse() = default;
    explicit INIntentResponse(const NSCoder& coder);

private:
    std::optional<NSUserActivity> _userActivity;
};

// The platform's standard response codes of custom intents, 0 to 6, by raw value:
// "unspecified", "ready", "continueInApp", "inProgress", "success", "failure",
// "failureRequiringAppLaunch"; nothing outside them.
std::optional<std::string> INCustomIntentResponseCodeName(std::int64_t rawValue);

// A custom intent's response code for a raw value: nothing outside the standard codes.
template <class Code> std::optional<Code> INCustomIntentResponseCode(std::int64_t rawValue) {
    if (!INCustomIntentResponseCodeName(rawValue))
        return std::nullopt;
    return static_cast<Code>(rawValue);
}

// The base of a generated response class `Derived` whose one stored property is `code`,
// of the intent's response-code enumeration `Code`.
template <class Derived, class Code> class INCustomIntentResponse : public INIntentResponse {
public:
    using CodeType = Code;

    // The plain initialiser: code 0.
    static std::shared_ptr<Derived> make() { return std::make_shared<Derived>(Token{}); }
    static std::shared_ptr<Derived> make(Code code, std::optional<NSUserActivity> userActivity) {
        auto response = make();
        response->setCode(code);
        response->setUserActivity(std::move(userActivity));
        return response;
    }
    // The decoding initialiser: code 0, the rest decoded by the base class.
    static std::shared_ptr<Derived> make(const NSCoder& coder) {
        return std::make_shared<Derived>(Token{}, coder);
    }

    Code code() const { return _code; }
    void setCode(Code code) { _code = code; }
    std::int64_t codeRawValue() const override { return static_cast<std::int64_t>(_code); }

    struct Token {};
    explicit INCustomIntentResponse(Token) {}
    INCustomIntentResponse(Token, const NSCoder& coder) : INIntentResponse(coder) {}

private:
    Code _code = static_cast<Code>(0);
};
