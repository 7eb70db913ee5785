/*
 * Runs one script command and serves such scripts to other processes through LaunchServices. A
 * request's text goes to run, which parses it against the registered command descriptions, makes
 * the command object and executes it. Whatever NSError run throws becomes an error answer, so a
 * bad script still gets a reply.
 */
#include <Scripting/ScriptRunner.h>

#include <Scripting/NSScriptCommand.h>
#include <Scripting/NSScriptSuiteRegistry.h>
#include <Scripting/ScriptParser.h>

#include <AppKit/LaunchServices.h>
#include <Foundation/MainThread.h>
#include <Foundation/NSError.h>

#include <mutex>

namespace platform {

std::optional<PropertyListValue> ScriptRunner::run(std::string_view source) {
    assertMainThread();
    auto call =
        parseScript(source, NSScriptSuiteRegistry::sharedScriptSuiteRegistry()->commandDescriptions());
    auto command = NSScriptCommand::makeCommand(call.command);
    if (!command)
        throw NSError(ScriptErrorDomain, ScriptErrorCommandNotPerformed,
                      "The command “" + call.command.commandName + "” cannot be performed: its class " +
                          call.command.commandClassName + " is unknown.");
    // The arguments are moved out of the call only after the command was made from its
    // description, and they must be set before the command executes.
    command->setArguments(std::move(call.arguments));
    return command->executeCommand();
}

void ScriptRunner::acceptRequestsFromOtherProcesses() {
    static std::once_flag once;
    std::call_once(once, [] {
        LaunchServices::setRequestHandler(
            requestKind, [](const PropertyListValue::Dictionary& body, LaunchServices::Reply reply) {
                // A missing key and a value that is not a string get the same error answer, and
                // nothing is run.
                auto script = body.find("script");
                if (script == body.end() || !script->second.stringValue())
                    return reply(LaunchServices::errorAnswer("The request holds no script."));
                try {
                    auto result = run(*script->second.stringValue());
                    // A command without a result is answered with an empty dictionary, so the
                    // sender can tell it from a failure.
                    reply(result ? LaunchServices::Answer{{"result", *result}} : LaunchServices::Answer{});
                } catch (const NSError& error) {
                    reply(LaunchServices::errorAnswer(error.localizedDescription()));
                }
            });
    });
}

} // namespace platform
