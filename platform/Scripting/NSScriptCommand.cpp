/*
 * Keeps a process-wide table of factories by class name, guarded by one mutex, and makes commands
 * from it. A class must be registered before makeCommand can find it.
 */
#include <Scripting/NSScriptCommand.h>

#include <Scripting/ScriptRunner.h>

#include <Foundation/MainThread.h>

#include <map>
#include <mutex>

namespace {

struct CommandClasses {
    std::mutex mutex;
    std::map<std::string, NSScriptCommand::Factory> byName;
};
CommandClasses& commandClasses() {
    // Made on first use, so a registration during static initialization finds the table ready.
    static CommandClasses classes;
    return classes;
}

} // namespace

NSScriptCommand::NSScriptCommand(NSScriptCommandDescription commandDescription)
    : _commandDescription(std::move(commandDescription)) {}

std::optional<PropertyListValue> NSScriptCommand::executeCommand() {
    platform::assertMainThread();
    return performDefaultImplementation();
}

std::optional<PropertyListValue> NSScriptCommand::performDefaultImplementation() {
    return std::nullopt;
}

void NSScriptCommand::registerCommandClass(const std::string& className, Factory factory) {
    {
        auto& classes = commandClasses();
        std::lock_guard lock(classes.mutex);
        // Registering a name again replaces its factory.
        classes.byName.insert_or_assign(className, std::move(factory));
    }
    // Comes after the insertion, so the class can be found before requests are accepted.
    platform::ScriptRunner::acceptRequestsFromOtherProcesses();
}

std::shared_ptr<NSScriptCommand>
NSScriptCommand::makeCommand(const NSScriptCommandDescription& commandDescription) {
    Factory factory;
    {
        auto& classes = commandClasses();
        std::lock_guard lock(classes.mutex);
        auto found = classes.byName.find(commandDescription.commandClassName);
        if (found == classes.byName.end())
            return nullptr;
        // Copied so that it runs without the lock; a factory that makes another command would
        // otherwise lock the same mutex again.
        factory = found->second;
    }
    return factory(commandDescription);
}
