#include <AppKit/NSWorkspace.h>

#include <AppKit/DesktopApplications.h>
#include <AppKit/LaunchServices.h>

#include <Foundation/Bundle.h>
#include <Foundation/Log.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

std::string canonical(const std::string& path) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

// The Info.plist of the program at `executable`, as that program reads it.
PropertyListValue::Dictionary infoDictionary(const std::string& executable) {
    auto resources = Bundle::resourcePathForExecutable(executable);
    return resources ? Bundle(*resources).infoDictionary() : PropertyListValue::Dictionary{};
}

bool declaresScheme(const std::string& executable, const std::string& scheme) {
    return platform::declaredURLSchemes(infoDictionary(executable)).contains(scheme);
}

} // namespace

std::optional<URL> NSWorkspace::urlForApplication(const URL& toOpen) const {
    auto scheme = toOpen.scheme();
    if (auto executable = platform::DesktopApplications::defaultApplicationExecutable(scheme))
        return URL::fileURL(canonical(*executable));
    std::vector<std::string> candidates;
    if (auto beside = platform::LaunchServices::applicationBesideThisProgram())
        candidates.push_back(*beside);
    if (const char* configured = std::getenv("TAVRO_APPLICATION_PATH"); configured && *configured)
        candidates.emplace_back(configured);
    for (const auto& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0 && declaresScheme(candidate, scheme))
            return URL::fileURL(canonical(candidate));
    return std::nullopt;
}

bool NSWorkspace::open(const URL& url, const OpenConfiguration& configuration) {
    auto scheme = url.scheme();
    if (applicationURLSchemes().contains(scheme))
        return openWithApplication({url}, configuration);
    // The desktop's default may be any program; only one of this system's applications,
    // which declares the scheme, is reached through its socket.
    if (auto application = urlForApplication(url); application && declaresScheme(application->path(), scheme))
        return open({url}, *application, configuration);
    return openWithDesktop(url);
}

bool NSWorkspace::open(const std::vector<URL>& urls, const URL& withApplicationAt,
                       const OpenConfiguration& configuration) {
    auto executable = canonical(withApplicationAt.path());
    std::optional<std::string> identifier;
    for (const auto& running : runningApplications()) {
        const auto& location = running->bundleURL();
        if (running->bundleIdentifier() && location && canonical(location->path()) == executable) {
            identifier = running->bundleIdentifier();
            break;
        }
    }
    if (!identifier) {
        auto info = infoDictionary(executable);
        if (auto found = info.find("CFBundleIdentifier"); found != info.end() && found->second.stringValue())
            identifier = *found->second.stringValue();
    }
    if (identifier && platform::LaunchServices::isRunning(*identifier) &&
        platform::LaunchServices::sendURLs(urls, *identifier, 15, configuration.activates))
        return true;
    if (platform::LaunchServices::launchApplication(executable, urls, configuration.activates))
        return true;
    NSLog("The application at " + executable + " could not be reached to open " +
          std::to_string(urls.size()) + " URLs");
    return false;
}
