/*
 * Turns the application's scripting dictionary into command descriptions. loadMainDictionary finds
 * the file that the main bundle names and passes its text to fromDefinition, which walks suites,
 * commands and parameters and collects the descriptions in that order. The shared registry is
 * loaded once, on first use, and falls back to an empty one, whereas a direct caller of
 * fromDefinition gets the error itself.
 */
#include <Scripting/NSScriptSuiteRegistry.h>

#include <Foundation/Bundle.h>
#include <Foundation/Log.h>
#include <Foundation/XMLDocument.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// "in text" → "inText", as the platform keys a parameter that names no key.
std::string camelCased(const std::string& name) {
    std::string key;
    bool upper = false;
    // Unsigned, because std::isspace and std::toupper are undefined for the negative values that a
    // plain char can hold.
    for (unsigned char c : name) {
        if (std::isspace(c)) {
            // White space only marks the next character for upper case, and not at the start,
            // where the key is still empty: "  in  text" gives "inText". Capitals already in the
            // name stay.
            upper = !key.empty();
            continue;
        }
        key += static_cast<char>(upper ? std::toupper(c) : c);
        upper = false;
    }
    return key;
}

std::shared_ptr<NSScriptSuiteRegistry> loadMainDictionary() {
    auto empty = std::make_shared<NSScriptSuiteRegistry>(NSScriptSuiteRegistry::Token{});
    auto bundle = Bundle::main();
    auto named = bundle->objectForInfoDictionaryKey("OSAScriptingDefinition");
    if (!named || !named->stringValue())
        return empty;
    const auto& fileName = *named->stringValue();
    // The last dot separates the extension: "a.b.sdef" is looked up as "a.b" with "sdef".
    auto dot = fileName.rfind('.');
    auto url = dot == std::string::npos
                   ? bundle->urlForResource(fileName, "")
                   : bundle->urlForResource(fileName.substr(0, dot), fileName.substr(dot + 1));
    if (!url) {
        NSLog("The scripting dictionary " + fileName + " is not among the resources");
        return empty;
    }
    std::ifstream file(url->path(), std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    try {
        return NSScriptSuiteRegistry::fromDefinition(contents.str());
    } catch (const NSError& error) {
        NSLog("The scripting dictionary " + fileName + " cannot be read: " + error.localizedDescription());
        return empty;
    }
}

} // namespace

const std::shared_ptr<NSScriptSuiteRegistry>& NSScriptSuiteRegistry::sharedScriptSuiteRegistry() {
    // A function-local static is initialized once, even when several threads arrive together.
    static const std::shared_ptr<NSScriptSuiteRegistry> registry = loadMainDictionary();
    return registry;
}

std::shared_ptr<NSScriptSuiteRegistry> NSScriptSuiteRegistry::fromDefinition(std::string_view xml) {
    auto document = XMLDocument::fromData(xml, XMLDocument::none, "scripting dictionary");
    auto registry = std::make_shared<NSScriptSuiteRegistry>(Token{});
    for (const auto& suite : document.nodes("/dictionary/suite")) {
        auto suiteName = suite.stringValueOfFirstNodeOnXPath("@name").value_or("");
        for (const auto& command : suite.nodes("command")) {
            NSScriptCommandDescription description;
            description.suiteName = suiteName;
            description.commandName = command.stringValueOfFirstNodeOnXPath("@name").value_or("");
            description.commandClassName = command.stringValueOfFirstNodeOnXPath("cocoa/@class").value_or("");
            // A script could not call a command without a name, and makeCommand could not find one
            // without a class. Only this command is dropped; the rest of the suite is still read.
            if (description.commandName.empty() || description.commandClassName.empty()) {
                NSLog("The scripting dictionary's command \"" + description.commandName +
                      "\" names no class");
                continue;
            }
            for (const auto& parameter : command.nodes("parameter")) {
                NSScriptCommandDescription::Argument argument;
                argument.name = parameter.stringValueOfFirstNodeOnXPath("@name").value_or("");
                // A parameter without a name is left out silently, and its command stays.
                if (argument.name.empty())
                    continue;
                argument.key =
                    parameter.stringValueOfFirstNodeOnXPath("cocoa/@key").value_or(camelCased(argument.name));
                argument.type = parameter.stringValueOfFirstNodeOnXPath("@type").value_or("any");
                // Only the exact value "yes" makes a parameter optional; without the attribute it
                // is required, and parseScript rejects a call that lacks it.
                argument.isOptional = parameter.stringValueOfFirstNodeOnXPath("@optional") == "yes";
                description.arguments.push_back(std::move(argument));
            }
            description.resultType = command.stringValueOfFirstNodeOnXPath("result/@type").value_or("");
            registry->_commands.push_back(std::move(description));
        }
    }
    return registry;
}
