/*
 * Turns a command line that starts with --intent or --script into a LaunchServicesRequest, sends
 * it and prints the answer. run drives the sequence: parse checks the arguments and builds the
 * request before anything is sent, LaunchServices::sendRequest delivers it, and answerText renders
 * the reply or throws. Failures travel as NSError up to run, which writes them to stderr. The
 * codes thrown here are ExitCode values, so a code can serve directly as the exit status.
 */
#include "QXCommandLineRequest.h"

#include "intents/QXDownloadURLsInTextIntent.h"
#include "intents/QXDownloadURLsIntent.h"

#include <Foundation/Bundle.h>
#include <Intents/INFile.h>
#include <Intents/INIntent.h>
#include <Intents/IntentDelivery.h>
#include <Scripting/ScriptParser.h>
#include <Scripting/ScriptRunner.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

namespace {

namespace fs = std::filesystem;
using platform::LaunchServices;
using platform::LaunchServicesRequest;

const std::string commandLineDomain = "QXCommandLineErrorDomain";

// Builds the error without throwing it, so that callers write "throw bad(...)" and the control
// flow stays visible where it happens. The reason reaches the user as written, after the "Tavro: "
// prefix and before the usage text.
NSError bad(const std::string& reason) {
    return NSError(commandLineDomain, QXCommandLineRequest::badCommandLine, reason);
}

// Ties the name typed on the command line to the registered intent class, and says whether links
// are given as bare arguments or text through --text.
struct IntentSyntax {
    const char* className;
    bool takesURLs; // else --text
};
const std::map<std::string, IntentSyntax>& intents() {
    static const std::map<std::string, IntentSyntax> table = {
        {"download-urls", {QXDownloadURLsIntent::intentClassName, true}},
        {"download-urls-in-text", {QXDownloadURLsInTextIntent::intentClassName, false}},
    };
    return table;
}

// Expects arguments[0] to be "--intent", which parse has established. Options and links may be
// mixed in any order; links are collected apart and join the parameters only after the loop.
LaunchServicesRequest intentRequest(const std::vector<std::string>& arguments,
                                    const fs::path& currentDirectory) {
    if (arguments.size() < 2 || arguments[1].starts_with("-"))
        throw bad("--intent needs the intent's name: download-urls or download-urls-in-text.");
    auto syntax = intents().find(arguments[1]);
    if (syntax == intents().end())
        throw bad("There is no intent \"" + arguments[1] + "\": download-urls or download-urls-in-text.");
    PropertyListValue::Dictionary parameters;
    PropertyListValue::Array urls;
    bool optionsEnded = false;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        // After "--" an argument that begins with a dash is read as a link instead of an option.
        // For the text intent a bare argument is refused on either side of "--".
        if (optionsEnded || !argument.starts_with("-")) {
            if (!syntax->second.takesURLs)
                throw bad(arguments[1] + " takes its text from --text, not \"" + argument + "\".");
            auto url = URL::fromString(argument);
            if (!url)
                throw bad("\"" + argument + "\" is no link.");
            urls.emplace_back(url->absoluteString());
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument.substr(2);
        bool known = argument == "--postprocessing" || argument == "--destination" ||
                     (argument == "--text" && !syntax->second.takesURLs);
        if (!known)
            throw bad(arguments[1] + " has no option " + argument + ".");
        // Parameters are keyed by option name, so a repeated option has to be refused here:
        // emplace would not replace the first value. Links are not in the dictionary yet and may
        // be repeated.
        if (parameters.contains(name))
            throw bad(argument + " is given twice.");
        if (i + 1 >= arguments.size())
            throw bad(argument + " needs a value.");
        // Advancing i consumes the value whatever it looks like, so "--text --hello" passes
        // "--hello" as the text and does not read it as an option.
        const auto& value = arguments[++i];
        if (name == "postprocessing") {
            long long raw = 0;
            // from_chars must use up the whole value: "3x" stops at the x and an empty value gives
            // an error, so both are refused.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), raw);
            if (error != std::errc() || end != value.data() + value.size())
                throw bad("--postprocessing takes a number from 0 to 5, not \"" + value + "\".");
            parameters.emplace(name, PropertyListValue(raw));
        } else if (name == "destination") {
            // Absolute here: the running instance has a folder of its own.
            fs::path folder = fs::path(value).is_absolute() ? fs::path(value) : currentDirectory / value;
            // Folds dot segments by text alone: "../b" given in /home/a becomes /home/b.
            folder = folder.lexically_normal();
            std::error_code ec;
            // The empty value needs its own test, since joining it to currentDirectory gives the
            // current folder, which exists. The error_code overload answers false on failure; a
            // filesystem_error would slip past the NSError handler in run.
            if (value.empty() || !fs::is_directory(folder, ec))
                throw bad("The folder \"" + value + "\" does not exist.");
            parameters.emplace(
                name,
                INFile::fileWithFileURL(URL::fileURL(folder.string(), true))->propertyListRepresentation());
        } else {
            parameters.emplace(name, PropertyListValue(value));
        }
    }
    if (!urls.empty())
        parameters.emplace("urls", PropertyListValue(std::move(urls)));
    try {
        // The intent is built only for the errors it may throw, and the object is dropped. It has
        // to happen before the parameters are moved into the request below, and the error is
        // rewrapped so that it counts as a bad command line.
        INIntent::intentWithParameters(syntax->second.className, parameters);
    } catch (const NSError& error) {
        throw bad(error.localizedDescription());
    }
    return {platform::IntentDelivery::requestKind,
            {{"intent", syntax->second.className}, {"parameters", PropertyListValue(std::move(parameters))}}};
}

} // namespace

const char* const QXCommandLineRequest::usage =
    "usage: Tavro --intent download-urls [--postprocessing N] [--destination FOLDER] URL...\n"
    "       Tavro --intent download-urls-in-text [--postprocessing N] [--destination FOLDER] [--text TEXT]\n"
    "       Tavro --script SCRIPT\n";

std::optional<LaunchServicesRequest> QXCommandLineRequest::parse(const std::vector<std::string>& arguments,
                                                                 const fs::path& currentDirectory) {
    // Searches all the arguments, not just the first, so that a misplaced "--script" is reported
    // and not mistaken for a command line that asks for nothing.
    auto asksForRequest = [](const std::string& a) { return a == "--intent" || a == "--script"; };
    auto found = std::find_if(arguments.begin(), arguments.end(), asksForRequest);
    if (found == arguments.end())
        return std::nullopt;
    if (found != arguments.begin())
        throw bad(*found + " must come first.");
    if (*found == "--intent")
        return intentRequest(arguments, currentDirectory);
    if (arguments.size() != 2)
        throw bad("--script takes one argument: the script.");
    return LaunchServicesRequest{platform::ScriptRunner::requestKind, {{"script", arguments[1]}}};
}

std::string QXCommandLineRequest::answerText(const LaunchServicesRequest& request,
                                             const LaunchServices::Answer& answer) {
    // An error entry outranks anything else in the answer. Its code is badCommandLine, so a
    // refusal by the receiver ends with status 2.
    if (auto error = answer.find(LaunchServices::errorKey); error != answer.end())
        throw NSError(commandLineDomain, badCommandLine,
                      error->second.stringValue() ? *error->second.stringValue()
                                                  : "The request was refused.");
    if (request.kind == platform::ScriptRunner::requestKind) {
        auto result = answer.find("result");
        // A script without a result prints nothing at all, not even an empty line.
        return result == answer.end() ? "" : platform::scriptSourceText(result->second) + "\n";
    }
    auto code = answer.find("code");
    // An intent's answer must carry an integer code; the name is optional, so the output is "4
    // success" or just "4".
    if (code == answer.end() || !code->second.getIf<std::int64_t>())
        throw NSError(commandLineDomain, unreachable, "The answer holds no response code.");
    auto text = std::to_string(*code->second.getIf<std::int64_t>());
    if (auto name = answer.find("name"); name != answer.end() && name->second.stringValue())
        text += " " + *name->second.stringValue();
    return text + "\n";
}

std::optional<int> QXCommandLineRequest::run(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    // Stays empty both before parsing and when no request is asked for; the parse failure path
    // leaves run first.
    std::optional<LaunchServicesRequest> request;
    try {
        // With an error_code, a current folder that can't be read gives an empty path and no
        // exception.
        std::error_code ec;
        request = parse(arguments, fs::current_path(ec));
    } catch (const NSError& error) {
        std::fprintf(stderr, "Tavro: %s\n%s", error.localizedDescription().c_str(), usage);
        return badCommandLine;
    }
    if (!request)
        return std::nullopt;
    auto identifier = Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier);
    LaunchServices::Answer answer;
    try {
        answer = LaunchServices::sendRequest(*request, identifier);
    } catch (const NSError& error) {
        std::fprintf(stderr, "Tavro: %s\n", error.localizedDescription().c_str());
        return unreachable;
    }
    try {
        std::fputs(answerText(*request, answer).c_str(), stdout);
    } catch (const NSError& error) {
        std::fprintf(stderr, "Tavro: %s\n", error.localizedDescription().c_str());
        // answerText throws with badCommandLine or unreachable, so the cast yields 2 or 1.
        return static_cast<int>(error.code());
    }
    std::fflush(stdout);
    return answered;
}
