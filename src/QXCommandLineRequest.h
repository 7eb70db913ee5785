#pragma once

#include <AppKit/LaunchServices.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Intents and scripts from the command line:
//   Tavro --intent download-urls [--postprocessing N] [--destination FOLDER] URL…
//   Tavro --intent download-urls-in-text [--postprocessing N] [--destination FOLDER] [--text TEXT]
//   Tavro --script SCRIPT
// The request goes to the running instance (one is started first when none runs); its
// answer is printed: the response code and its name ("4 success"), or the script's result.
struct QXCommandLineRequest {
    enum ExitCode : int { answered = 0, unreachable = 1, badCommandLine = 2 };

    // The request that the arguments (those after the program's name) ask for; nothing
    // when they ask for none. A relative destination is taken from `currentDirectory`.
    // Throws NSError saying what is wrong with a bad command line.
    static std::optional<platform::LaunchServicesRequest>
    parse(const std::vector<std::string>& arguments, const std::filesystem::path& currentDirectory);
    // What to print for an answer to the request; NSError for an error answer, or an
    // answer that holds neither a code nor a result where one is due.
    static std::string answerText(const platform::LaunchServicesRequest& request,
                                  const platform::LaunchServices::Answer& answer);

    // Sends the request the command line asks for and prints the answer; the exit code.
    // Nothing when the command line asks for no request (the application then starts).
    static std::optional<int> run(int argc, char** argv);

    static const char* const usage;
};
