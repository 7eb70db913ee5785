// Scripts as another process sends them: read with the application's dictionary and
// performed on main by the registered command class.
#include <Scripting/NSScriptCommand.h>
#include <Scripting/NSScriptSuiteRegistry.h>
#include <Scripting/ScriptParser.h>
#include <Scripting/ScriptRunner.h>

#include <AppKit/LaunchServices.h>
#include <Foundation/MainThread.h>
#include <testing/MainLoopWait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

using platform::LaunchServices;
using platform::parseScript;
using platform::scriptSourceText;
using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;

namespace {

// The dictionary behind all the tests in this file. “start” is also the beginning of “start all”,
// which tests the choice between names. “with title” has no key of its own, “to list” is the one
// required parameter, and “classless” names no class. Tests refer to the commands by position, so
// their order matters.
const char* const definition = R"(<?xml version="1.0" encoding="UTF-8"?>
<dictionary title="Test">
  <suite name="Test Suite" code="Test">
    <command name="start" code="TestStrt"><cocoa class="StartCommand"/><result type="integer"/></command>
    <command name="start all" code="TestStAl"><cocoa class="StartAllCommand"/></command>
    <command name="open all URLs" code="TestOAll">
      <cocoa class="OpenCommand"/>
      <parameter name="in text" code="inTx" type="text" optional="yes"><cocoa key="inText"/></parameter>
      <parameter name="with title" code="wTtl" type="text" optional="yes"/>
    </command>
    <command name="add" code="TestAdd "><cocoa class="AddCommand"/>
      <parameter name="to list" code="toLs" type="list"/>
    </command>
    <command name="classless" code="TestNone"/>
  </suite>
</dictionary>)";

// Reads the dictionary anew on each call, so no test depends on another having loaded it.
std::vector<NSScriptCommandDescription> commands() {
    return NSScriptSuiteRegistry::fromDefinition(definition)->commandDescriptions();
}

} // namespace

TEST(NSScriptSuiteRegistry, TheDictionaryNamesCommandsClassesAndArgumentKeys) {
    auto list = commands();
    ASSERT_EQ(list.size(), 4u); // the command without a class is left out
    EXPECT_EQ(list[0].commandName, "start");
    EXPECT_EQ(list[0].commandClassName, "StartCommand");
    EXPECT_EQ(list[0].resultType, "integer");
    EXPECT_EQ(list[0].suiteName, "Test Suite");
    // Each argument lists its name, key, type and whether it is optional. Where the dictionary
    // gives no key, one is formed from the name: “with title” becomes `withTitle`.
    EXPECT_EQ(list[2].arguments,
              (std::vector<NSScriptCommandDescription::Argument>{{"in text", "inText", "text", true},
                                                                 {"with title", "withTitle", "text", true}}));
    // A parameter without the “optional” attribute is required.
    EXPECT_FALSE(list[3].arguments[0].isOptional);
    EXPECT_THROW(NSScriptSuiteRegistry::fromDefinition("<dictionary><suite>"), NSError);
}

TEST(ScriptParser, CommandsAndArgumentsOfAnyType) {
    struct Case {
        const char* source;
        const char* command;
        Dictionary arguments;
    };
    for (const auto& c : std::vector<Case>{
             {"start", "start", {}},
             {"  START\n", "start", {}},
             {"start all", "start all", {}}, // the longest name wins
             {"open all URLs", "open all URLs", {}},
             {R"(open all urls   IN text "a \"b\" \\ c\n	d")",
              "open all URLs",
              {{"inText", "a \"b\" \\ c\n\td"}}},
             {R"(open all URLs with title "T" in text "grüße")",
              "open all URLs",
              {{"withTitle", "T"}, {"inText", "grüße"}}},
             {"open all URLs in text -5", "open all URLs", {{"inText", -5}}},
             {R"(add to list {1, "two", {-3, {}}})",
              "add",
              {{"toList", Array{1, "two", Array{-3, Array{}}}}}},
         }) {
        SCOPED_TRACE(c.source);
        auto call = parseScript(c.source, commands());
        // The name is reported as the dictionary spells it, not as the script typed it.
        EXPECT_EQ(call.command.commandName, c.command);
        EXPECT_EQ(call.arguments, c.arguments);
    }
}

TEST(ScriptParser, WhatCannotBeReadIsAnErrorThatSaysWhere) {
    struct Case {
        std::string source;
        long code;
        const char* message;
    };
    // Opens one list more than is allowed. The position in the expected message depends on the
    // limit: 12 characters come before the first brace, so character 45 is the 33rd of the braces,
    // and another `maximumListDepth` would move it.
    auto nested = "add to list " + std::string(platform::maximumListDepth + 1, '{') +
                  std::string(platform::maximumListDepth + 1, '}');
    // Positions count from 1. In “start now” six characters come before “now”, which gives 7. A
    // script that ends too early is reported one past its last character, so 21 characters give
    // 22. An unclosed text or list is reported where it opens, not where the script ends.
    for (const auto& c : std::vector<Case>{
             {"", platform::ScriptErrorSyntax, "Expected a command but the script is empty at character 1."},
             {"frobnicate", platform::ScriptErrorCommandNotUnderstood,
              "No command of the application begins with “frobnicate”."},
             {"\"start\"", platform::ScriptErrorCommandNotUnderstood,
              "No command of the application begins with a text."},
             {"start now", platform::ScriptErrorSyntax,
              "Expected a parameter of “start” but found “now” at character 7."},
             {"open all URLs in text", platform::ScriptErrorSyntax,
              "Expected a value but the script ends at character 22."},
             {R"(open all URLs in text "a" in text "b")", platform::ScriptErrorSyntax,
              "The parameter “in text” is given twice at character 27."},
             {R"(open all URLs in text "open)", platform::ScriptErrorSyntax,
              "The text has no closing quotation mark at character 23."},
             {R"(open all URLs in text "\q")", platform::ScriptErrorSyntax,
              "Unknown escape in the text at character 24."},
             {"open all URLs in text 99999999999999999999", platform::ScriptErrorSyntax,
              "The number is too large at character 23."},
             {"open all URLs in text 1.5", platform::ScriptErrorSyntax,
              "Only whole numbers are understood at character 23."},
             {"add to list {1, 2", platform::ScriptErrorSyntax,
              "The list has no closing brace at character 13."},
             {"add to list {1 2}", platform::ScriptErrorSyntax,
              "Expected “,” or “}” but found a number at character 16."},
             {"add to list }", platform::ScriptErrorSyntax,
              "Expected a value but found “}” at character 13."},
             {nested, platform::ScriptErrorSyntax, "The lists nest too deeply at character 45."},
             {"add", platform::ScriptErrorMissingParameter,
              "The command “add” needs its parameter “to list”."},
             {"start; start", platform::ScriptErrorSyntax, "Unexpected character at character 6."},
             {"stärt", platform::ScriptErrorSyntax, "Unexpected character at character 3."},
         }) {
        SCOPED_TRACE(c.source);
        try {
            parseScript(c.source, commands());
            // Reached only when the parser accepts the script; without it, a case that throws
            // nothing would pass unnoticed.
            ADD_FAILURE() << "read without an error";
        } catch (const NSError& error) {
            EXPECT_EQ(error.domain(), platform::ScriptErrorDomain);
            EXPECT_EQ(error.code(), c.code);
            // The whole message is compared, so a change to its wording or to the counting of
            // positions has to be made here too.
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }
}

TEST(ScriptParser, ValuesAreWrittenAsTheScriptReadsThemBack) {
    for (const auto& value : {PropertyListValue("quote \" backslash \\ tab \t line \n"),
                              PropertyListValue(-42), PropertyListValue(Array{1, "a", Array{Array{}, 2}})}) {
        // Writes the value as script text, reads that script and compares the result. The first
        // value holds a quotation mark and a backslash, which would end or change the text if they
        // were written without an escape.
        auto source = "open all URLs in text " + scriptSourceText(value);
        SCOPED_TRACE(source);
        EXPECT_EQ(parseScript(source, commands()).arguments.at("inText"), value);
    }
    // Reading back proves only that both directions agree, so this fixes the written form itself.
    EXPECT_EQ(scriptSourceText(PropertyListValue(1)), "1");
}

namespace {

// The application's dictionary comes from the main bundle: a test one here.
struct ScriptRunnerTest : ::testing::Test {
    // Needs TAVRO_HOME to be set. The property list names Test.sdef as the scripting definition,
    // and TAVRO_RESOURCES then points the main bundle at the folder holding both. Existing folders
    // are accepted and the files are overwritten, so this can run before each test.
    void SetUp() override {
        auto resources = std::filesystem::path(std::getenv("TAVRO_HOME")) / "resources";
        std::filesystem::create_directories(resources);
        std::ofstream(resources / "Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            << "<key>OSAScriptingDefinition</key><string>Test.sdef</string></dict></plist>";
        std::ofstream(resources / "Test.sdef") << definition;
        ::setenv("TAVRO_RESOURCES", resources.c_str(), 1);
    }
};

// Answers how many arguments it got, and whether it ran on main.
class OpenCommand : public NSScriptCommand {
public:
    using NSScriptCommand::NSScriptCommand;
    std::optional<PropertyListValue> performDefaultImplementation() override {
        // With one argument on the main thread the result is the list {1, true}.
        return PropertyListValue(Array{static_cast<int>(arguments().size()), platform::isMainThread()});
    }
};

// “StartAllCommand” and “AddCommand” are left unregistered, and the test that expects “start all”
// to fail depends on it. “StartCommand” gets the plain base class, which shows what a command
// without a result gives.
void registerCommands() {
    NSScriptCommand::registerCommandClass(
        "OpenCommand", [](const NSScriptCommandDescription& d) { return std::make_shared<OpenCommand>(d); });
    NSScriptCommand::registerCommandClass("StartCommand", [](const NSScriptCommandDescription& d) {
        return std::make_shared<NSScriptCommand>(d);
    });
}

} // namespace

TEST_F(ScriptRunnerTest, TheRegisteredClassPerformsTheCommand) {
    registerCommands();
    EXPECT_EQ(platform::ScriptRunner::run(R"(open all URLs in text "x")"), PropertyListValue(Array{1, true}));
    EXPECT_EQ(platform::ScriptRunner::run("start"), std::nullopt);   // the base class has no result
    EXPECT_THROW(platform::ScriptRunner::run("start all"), NSError); // no class of that name
}

TEST_F(ScriptRunnerTest, ScriptsFromOtherProcessesAreAnsweredWithTheResultOrTheError) {
    registerCommands();
    const std::string identifier = "com.example.scripts-test";
    // The process claims the identifier and listens under it, so the requests below come back to
    // this same process.
    ASSERT_EQ(LaunchServices::claimInstance(identifier), LaunchServices::Claim::primary);
    auto listener = platform::LaunchServicesListener::listen(identifier, [](const std::vector<URL>&) {});
    auto send = [&](Dictionary body) {
        // The command is performed on main while `sendRequest` blocks its caller, so another
        // thread sends and main runs its loop until the future is ready. Polling with a wait of
        // zero keeps main free for the request.
        auto answer = std::async(std::launch::async, [&] {
            return LaunchServices::sendRequest({platform::ScriptRunner::requestKind, body}, identifier, 10,
                                               1);
        });
        EXPECT_TRUE(platform::testing::runMainLoopUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };
    // The script gives no arguments, so the count is 0, and true shows that the command ran on
    // main although the request came from another thread.
    EXPECT_EQ(send({{"script", "open all URLs"}}), (LaunchServices::Answer{{"result", Array{0, true}}}));
    // A command without a result is answered with an empty dictionary, which the sender can tell
    // from an error.
    EXPECT_EQ(send({{"script", "start"}}), LaunchServices::Answer{});
    // The parser's message reaches the sender word for word, with its position.
    EXPECT_EQ(send({{"script", "start now"}}),
              LaunchServices::errorAnswer("Expected a parameter of “start” but found “now” at character 7."));
    // A script that is no text and a request without a script are both answered with an error, so
    // the sender gets a reply either way.
    EXPECT_TRUE(send({{"script", 5}}).contains(LaunchServices::errorKey));
    EXPECT_TRUE(send({}).contains(LaunchServices::errorKey));
}
