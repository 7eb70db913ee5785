#pragma once

#include <AppKit/NSCoder.h>
#include <Foundation/NSObject.h>
#include <Foundation/PropertyList.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class INIntent;
class INIntentResponse;

inline const std::string INIntentErrorDomain = "INIntentErrorDomain";
enum INIntentErrorCode : long {
    INIntentErrorUnknownIntentClass = 1,
    INIntentErrorInvalidParameter = 2,
    INIntentErrorNoHandlerProvidedForIntent = 3,
};

// One parameter of an intent class, as the application's intent definition declares it.
// A value is held as a property-list value: text for `string` and `url` (the absolute
// text), an integer, or an INFile's representation; an array of them when `isArray`.
struct INIntentParameter {
    enum class Type { string, url, integer, file };
    std::string name;
    Type type = Type::string;
    bool isArray = false;
    // For an integer-backed enumeration: its lowest and highest raw values.
    std::optional<std::pair<std::int64_t, std::int64_t>> rawValueRange;
};

// An intent class of the application's intent definition: its parameters, and how the
// generated class is decoded from an archive.
struct INIntentClass {
    std::string name;
    std::vector<INIntentParameter> parameters;
    std::function<std::shared_ptr<INIntent>(const NSCoder&)> make;
};

// A request that the system hands to the application on a person's behalf (a shortcut, or
// another process). Its parameters are dynamic properties: the generated subclass reads
// and writes them by key, and an archive holds them under "parameters".
class INIntent : public NSObject, public std::enable_shared_from_this<INIntent> {
public:
    // The intent class's name in the intent definition.
    virtual std::string className() const = 0;
    const std::string& identifier() const { return _identifier; }
    // "<Class: identifier> {key = value; …}", each value as parameterDescription() tells it.
    std::string description() const;

    std::optional<PropertyListValue> valueForKey(const std::string& key) const;
    // Nothing removes the parameter.
    void setValueForKey(const std::string& key, std::optional<PropertyListValue> value);

    // The generated code registers each class of the definition once, at start-up; from
    // then on the process takes intents from other processes too.
    static void registerIntentClass(INIntentClass intentClass);
    static std::optional<INIntentClass> intentClass(const std::string& name);
    // An intent of the named class with these values, checked against the definition.
    // Throws NSError (INIntentErrorDomain) for an unknown class or parameter, a value of
    // another type, a raw value the enumeration does not have, or a file that is not there.
    static std::shared_ptr<INIntent> intentWithParameters(const std::string& className,
                                                          const PropertyListValue::Dictionary& parameters);

    // Has the handler handle the intent when it conforms to the class's handling protocol:
    // confirmation first, and unless that answers "ready", its response is the answer.
    // False (and the completion is not called) when the handler does not conform.
    virtual bool performHandling(const std::shared_ptr<NSObject>& handler,
                                 std::function<void(std::shared_ptr<INIntentResponse>)> completion) = 0;

protected:
    INIntent();
    explicit INIntent(const NSCoder& coder);

    // How a parameter's value reads in the description; subclasses keep secrets out.
    virtual std::string parameterDescription(const std::string& key, const PropertyListValue& value) const;
    // The generic reading of a value: numbers, quoted text, "(a, b)", "{k = v}".
    static std::string valueDescription(const PropertyListValue& value);

private:
    std::string _identifier;
    PropertyListValue::Dictionary _parameters;
};
