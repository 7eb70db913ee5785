#pragma once

#include <Scripting/NSScriptCommandDescription.h>

#include <Foundation/NSObject.h>
#include <Foundation/PropertyList.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// One command a script sends to the application. A subclass, registered under the class
// name the scripting dictionary gives, does the work in performDefaultImplementation().
class NSScriptCommand : public NSObject {
public:
    explicit NSScriptCommand(NSScriptCommandDescription commandDescription);

    const NSScriptCommandDescription& commandDescription() const { return _commandDescription; }
    // The arguments by key, as the script gave them: values of any type, not coerced to
    // what the dictionary declares.
    const PropertyListValue::Dictionary& arguments() const { return _arguments; }
    void setArguments(PropertyListValue::Dictionary arguments) { _arguments = std::move(arguments); }

    // Performs the command (main thread) and returns its result.
    std::optional<PropertyListValue> executeCommand();
    // The command's work; the base class does nothing and has no result.
    virtual std::optional<PropertyListValue> performDefaultImplementation();

    using Factory = std::function<std::shared_ptr<NSScriptCommand>(const NSScriptCommandDescription&)>;
    // Registers a command class by name, once, at start-up; from then on the process takes
    // scripts from other processes too.
    static void registerCommandClass(const std::string& className, Factory factory);
    // A new command of the registered class the description names; nothing when none is.
    static std::shared_ptr<NSScriptCommand> makeCommand(const NSScriptCommandDescription& commandDescription);

private:
    NSScriptCommandDescription _commandDescription;
    PropertyListValue::Dictionary _arguments;
};
