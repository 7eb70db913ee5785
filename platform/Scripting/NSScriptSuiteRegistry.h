#pragma once

#include <Scripting/NSScriptCommandDescription.h>

#include <Foundation/NSError.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The commands of the application's scripting dictionary: an XML file of suites, each
// with commands like
//   <command name="open all URLs"><cocoa class="QXOpenAllURLsInTextCommand"/>
//     <parameter name="in text" type="text" optional="yes"><cocoa key="inText"/></parameter>
//     <result type="integer"/></command>
// A parameter without a key is keyed by its name in camel case ("in text": "inText").
class NSScriptSuiteRegistry {
public:
    // The dictionary that Info.plist names under "OSAScriptingDefinition" in the main
    // bundle's resources; without one, or when it cannot be read (logged), no commands.
    static const std::shared_ptr<NSScriptSuiteRegistry>& sharedScriptSuiteRegistry();
    // Throws NSError for text that is no dictionary. Commands without a class are left out.
    static std::shared_ptr<NSScriptSuiteRegistry> fromDefinition(std::string_view xml);

    const std::vector<NSScriptCommandDescription>& commandDescriptions() const { return _commands; }

    struct Token {};
    explicit NSScriptSuiteRegistry(Token) {}

private:
    std::vector<NSScriptCommandDescription> _commands;
};
