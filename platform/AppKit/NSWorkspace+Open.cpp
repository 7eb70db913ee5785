#include <AppKit/NSWorkspace.h>

#include <AppKit/LaunchServices.h>

#include <Foundation/Bundle.h>
#include <Foundation/Log.h>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string applicationIdentifier() {
    return Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier);
}

// xdg-open, detached, so that a browser that stays open is nobody's child here.
bool xdgOpen(const URL& url) {
    std::string program = "xdg-open";
    std::string argument = url.absoluteString();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::set<std::string> NSWorkspace::applicationURLSchemes() const {
    std::set<std::string> schemes;
    auto types = Bundle::main()->objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types || !types->arrayValue())
        return schemes;
    for (const auto& type : *types->arrayValue()) {
        auto* dictionary = type.dictionaryValue();
        if (!dictionary)
            continue;
        auto found = dictionary->find("CFBundleURLSchemes");
        if (found == dictionary->end() || !found->second.arrayValue())
            continue;
        for (const auto& scheme : *found->second.arrayValue())
            if (auto* text = scheme.stringValue()) {
                std::string lower = *text;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                schemes.insert(lower);
            }
    }
    return schemes;
}

bool NSWorkspace::open(const URL& url) {
    if (applicationURLSchemes().contains(url.scheme()))
        return openWithApplication({url});
    if (_desktopOpener)
        return _desktopOpener(url);
    return xdgOpen(url);
}

bool NSWorkspace::openWithApplication(const std::vector<URL>& urls) {
    bool opened = platform::LaunchServices::openURLs(urls, applicationIdentifier());
    if (!opened)
        NSLog("The application could not be reached to open " + std::to_string(urls.size()) + " URLs");
    return opened;
}

void NSWorkspace::setDesktopOpener(DesktopOpener opener) {
    _desktopOpener = std::move(opener);
}
