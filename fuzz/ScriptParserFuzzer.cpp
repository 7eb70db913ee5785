// Any script text: the parser gives one command of the dictionary with arguments it
// declares, or its NSError; every value it read is written back as a script reads it.
#include <Scripting/NSScriptSuiteRegistry.h>
#include <Scripting/ScriptParser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const char* const definition = R"(<dictionary><suite name="Suite">
  <command name="start"><cocoa class="Start"/></command>
  <command name="start all"><cocoa class="StartAll"/></command>
  <command name="open all URLs"><cocoa class="Open"/>
    <parameter name="in text" type="text" optional="yes"><cocoa key="inText"/></parameter>
    <parameter name="with title" type="text" optional="yes"/></command>
  <command name="add"><cocoa class="Add"/><parameter name="to list" type="list"/></command>
</suite></dictionary>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto commands = NSScriptSuiteRegistry::fromDefinition(definition)->commandDescriptions();
    std::string_view source(reinterpret_cast<const char*>(data), size);
    platform::ScriptCommandCall call;
    try {
        call = platform::parseScript(source, commands);
    } catch (const NSError&) {
        return 0;
    }
    for (const auto& [key, value] : call.arguments) {
        bool declared = false;
        for (const auto& argument : call.command.arguments)
            declared = declared || argument.key == key;
        if (!declared)
            std::abort();
        auto again = platform::parseScript("add to list " + platform::scriptSourceText(value), commands);
        if (again.arguments.at("toList") != value)
            std::abort();
    }
    return 0;
}
