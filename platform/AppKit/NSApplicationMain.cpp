#include <AppKit/LaunchServices.h>
#include <AppKit/NSApplication.h>
#include <AppKit/TerminalFace.h>
#include <AppKit/TerminalMenuKey.h>

#include <Foundation/Bundle.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>
#include <Foundation/URL.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the signal number goes down the pipe.
void onSignal(int number) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// The command line's links and files. Options ("-x") are not links; a path that does
// not exist is reported and skipped.
std::vector<URL> openedURLs(int argc, char** argv) {
    std::vector<URL> urls;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        if (argument.empty() || argument.starts_with("-"))
            continue;
        if (!argument.starts_with("/") && !argument.starts_with(".")) {
            if (auto url = URL::fromString(argument)) {
                urls.push_back(*url);
                continue;
            }
        }
        struct stat info {};
        if (::stat(argument.c_str(), &info) != 0) {
            std::fprintf(stderr, "The file \"%s\" does not exist.\n", argument.c_str());
            continue;
        }
        // Absolute before anything else sees it: a running instance has another folder.
        std::error_code ec;
        auto absolute = std::filesystem::absolute(argument, ec).lexically_normal();
        urls.push_back(URL::fileURL(ec ? argument : absolute.string(), S_ISDIR(info.st_mode)));
    }
    return urls;
}

} // namespace

struct ApplicationSignals {
    // SIGINT is the user's Quit; SIGTERM ends the application without questions.
    static void install() {
        if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
            NSLog("Could not watch for termination signals");
            return;
        }
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        std::thread([] {
            for (;;) {
                unsigned char number = 0;
                ssize_t n = ::read(signalPipe[0], &number, 1);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                DispatchQueue::main().async([number] { handle(number); });
            }
        }).detach();
    }

    static void handle(int number) {
        auto& app = NSApplication::shared();
        if (number == SIGINT)
            app->terminate(nullptr);
        else if (number == SIGTERM)
            app->finishTermination();
    }
};

int NSApplicationMain(int argc, char** argv) {
    auto urls = openedURLs(argc, argv);
    // An application opened in the background stays behind until it is asked forward.
    bool activates = true;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string(argv[i]) == platform::LaunchServices::withoutActivationArgument)
            activates = false;
    // One instance per user: a second start hands its links to the first and ends.
    auto identifier = Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier);
    auto claim = platform::LaunchServices::claimInstance(identifier);
    if (claim == platform::LaunchServices::Claim::alreadyRunning) {
        if (platform::LaunchServices::sendURLs(urls, identifier, 15, activates))
            return 0;
        std::fprintf(stderr, "Tavro is already running but did not take the links.\n");
        return 1;
    }
    auto& app = NSApplication::shared();
    app->setExitHandler([](int code) {
        std::fflush(nullptr);
        ::_exit(code);
    });
    ApplicationSignals::install();
    if (!app->loadMainInterface()) {
        NSLog("No main interface is registered");
        return 1;
    }
    app->finishLaunching(activates);
    // In a terminal the visible main window is drawn above the log.
    auto face = platform::TerminalFace::start();
    // A typed "m" pops the menu up.
    auto menuKey = platform::TerminalMenuKey::start();
    if (!urls.empty())
        DispatchQueue::main().async([urls] { NSApplication::shared()->openURLs(urls); });
    std::unique_ptr<platform::LaunchServicesListener> listener;
    if (claim == platform::LaunchServices::Claim::primary)
        listener = platform::LaunchServicesListener::listen(
            identifier, [](const std::vector<URL>& received, bool activatesApplication) {
                auto& application = NSApplication::shared();
                // A start without links is the user re-opening the application, as a
                // click on its Dock icon would.
                if (received.empty()) {
                    if (activatesApplication)
                        application->reopen();
                    return;
                }
                if (activatesApplication)
                    application->activate(false);
                application->openURLs(received);
            });
    app->run();
    return 0;
}
