/*
 * Chooses which application takes a URL and hands it over. open(url) tries this program's own
 * schemes, then another application that declares the scheme, then the desktop. Both routes to
 * another application end in openWithApplicationAt(), which tries running instances before it
 * launches a new one.
 */
#include <AppKit/NSWorkspace.h>

#include <AppKit/DesktopApplications.h>
#include <AppKit/DesktopEntry.h>
#include <AppKit/LaunchServices.h>

#include <Foundation/Bundle.h>
#include <Foundation/Log.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Resolves symbolic links so that two paths to one program compare equal; a path that cannot be
// resolved is kept as given.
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

struct Application {
    std::string executable;
    PropertyListValue::Dictionary info;
};

// The application for the scheme, with the Info.plist it reads (read once, as every open asks).
std::optional<Application> applicationForScheme(const std::string& scheme) {
    // The desktop's default wins without a check that its Info.plist declares the scheme, so a
    // caller that needs the declaration must test info itself, as open() does.
    if (auto executable = platform::DesktopApplications::defaultApplicationExecutable(scheme)) {
        auto path = canonical(*executable);
        return Application{path, infoDictionary(path)};
    }
    std::vector<std::string> candidates;
    if (auto beside = platform::LaunchServices::applicationBesideThisProgram())
        candidates.push_back(*beside);
    // An unset and an empty variable both add no candidate.
    if (const char* configured = std::getenv("TAVRO_APPLICATION_PATH"); configured && *configured)
        candidates.emplace_back(configured);
    for (const auto& candidate : candidates) {
        // A candidate that is missing or not executable is passed over, and the next one gets its
        // turn.
        if (::access(candidate.c_str(), X_OK) != 0)
            continue;
        auto path = canonical(candidate);
        auto info = infoDictionary(path);
        if (platform::declaredURLSchemes(info).contains(scheme))
            return Application{path, std::move(info)};
    }
    return std::nullopt;
}

} // namespace

std::optional<URL> NSWorkspace::urlForApplication(const URL& toOpen) const {
    auto application = applicationForScheme(toOpen.scheme());
    return application ? std::optional(URL::fileURL(application->executable)) : std::nullopt;
}

bool NSWorkspace::open(const URL& url, const OpenConfiguration& configuration) {
    auto scheme = url.scheme();
    // This comes first so that a scheme of this program never goes to another application, even
    // when the desktop's default is a different one.
    if (applicationURLSchemes().contains(scheme))
        return openWithApplication({url}, configuration);
    // The desktop's default may be any program; only one of this system's applications,
    // which declares the scheme, is reached through its socket.
    if (auto application = applicationForScheme(scheme);
        application && platform::declaredURLSchemes(application->info).contains(scheme))
        return openWithApplicationAt({url}, application->executable, application->info, configuration, false);
    return openWithDesktop(url);
}

bool NSWorkspace::open(const std::vector<URL>& urls, const URL& withApplicationAt,
                       const OpenConfiguration& configuration) {
    // A desktop entry is a description and not a program, so it has no executable to match against
    // running processes.
    if (platform::DesktopEntry::isDesktopEntryPath(withApplicationAt.path()))
        return launchDesktopEntry(urls, withApplicationAt);
    auto executable = canonical(withApplicationAt.path());
    return openWithApplicationAt(urls, executable, infoDictionary(executable), configuration, true);
}

// The executable must already be canonical: the scan below resolves only the running application's
// side of the comparison. The URLs travel as one list, so a single instance gets them all.
bool NSWorkspace::openWithApplicationAt(const std::vector<URL>& urls, const std::string& executable,
                                        const PropertyListValue::Dictionary& info,
                                        const OpenConfiguration& configuration, bool runningFirst) {
    // False here, for an instance that is not running or did not take the URLs, lets the next way
    // be tried.
    auto send = [&](const std::string& identifier) {
        return platform::LaunchServices::isRunning(identifier) &&
               platform::LaunchServices::sendURLs(urls, identifier, 15, configuration.activates);
    };
    auto byInfo = [&] {
        auto named = info.find("CFBundleIdentifier");
        return named != info.end() && named->second.stringValue() && send(*named->second.stringValue());
    };
    // Costs a look at every process.
    auto byRunning = [&] {
        for (const auto& running : runningApplications()) {
            const auto& location = running->bundleURL();
            if (running->bundleIdentifier() && location && canonical(location->path()) == executable &&
                send(*running->bundleIdentifier()))
                return true;
        }
        return false;
    };
    // The second lookup runs only if the first fails. With runningFirst, the identifier a process
    // really runs under goes before the one in Info.plist; otherwise the cheap Info.plist lookup
    // goes first and often spares the process scan.
    if (runningFirst ? byRunning() || byInfo() : byInfo() || byRunning())
        return true;
    if (platform::LaunchServices::launchApplication(executable, urls, configuration.activates))
        return true;
    NSLog("The application at " + executable + " could not be reached to open " +
          std::to_string(urls.size()) + " URLs");
    return false;
}
