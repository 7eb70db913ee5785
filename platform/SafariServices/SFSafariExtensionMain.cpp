/*
 * Refuses to run on a terminal, moves the browser's channel away from standard output, and then
 * serves the browser until the host's run returns.
 */
#include <SafariServices/SFSafariExtensionMain.h>

#include <SafariServices/NativeMessagingHost.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

int SFSafariExtensionMain(int argc, char** argv,
                          std::function<std::shared_ptr<SFSafariExtensionHandler>()> principalClass) {
    std::string name = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "extension";
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr,
                     "%s is started by a web browser for its extension and talks to it on standard input "
                     "and output.\n",
                     name.c_str());
        return 2;
    }
    // A browser that goes away must not end the process while it finishes its work.
    std::signal(SIGPIPE, SIG_IGN);
    // The duplicate is numbered 3 or higher and is closed on exec, so a program started from here
    // does not inherit it. It must exist before standard output is pointed at standard error, or
    // the way to the browser would be lost.
    int channel = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror(name.c_str());
        return 1;
    }
    int status = platform::NativeMessagingHost::make(STDIN_FILENO, channel, std::move(principalClass))->run();
    ::close(channel);
    return status;
}
