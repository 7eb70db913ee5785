/*
 * Routes URLs to this application through LaunchServices or to the desktop through an opener. The
 * overloads without a configuration use the default one, which activates the application that
 * takes the URLs.
 */
#include <AppKit/NSWorkspace.h>

#include <AppKit/DesktopApplications.h>
#include <AppKit/LaunchServices.h>

#include <Foundation/Bundle.h>
#include <Foundation/Log.h>

namespace {

std::string applicationIdentifier() {
    return Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier);
}

// xdg-open, detached, so that a browser that stays open is nobody's child here.
bool xdgOpen(const URL& url) {
    return platform::spawnDetached({"xdg-open", url.absoluteString()});
}

} // namespace

std::set<std::string> NSWorkspace::applicationURLSchemes() const {
    return platform::declaredURLSchemes(Bundle::main()->infoDictionary());
}

bool NSWorkspace::open(const URL& url) {
    return open(url, OpenConfiguration{});
}

bool NSWorkspace::openWithDesktop(const URL& url) {
    // Checked before the installed opener too, so neither opener is handed a launchable file. The
    // answer is false although the file was shown, because nothing opened it.
    if (revealsInsteadOfRunning(url))
        return false;
    if (_desktopOpener)
        return _desktopOpener(url);
    return xdgOpen(url);
}

bool NSWorkspace::openWithApplication(const std::vector<URL>& urls) {
    return openWithApplication(urls, OpenConfiguration{});
}

bool NSWorkspace::openWithApplication(const std::vector<URL>& urls, const OpenConfiguration& configuration) {
    // The identifier names the instance to reach, and falls back to a fixed one when the bundle
    // has none.
    bool opened = platform::LaunchServices::openURLs(urls, applicationIdentifier(), configuration.activates);
    if (!opened)
        NSLog("The application could not be reached to open " + std::to_string(urls.size()) + " URLs");
    return opened;
}

void NSWorkspace::setDesktopOpener(DesktopOpener opener) {
    _desktopOpener = std::move(opener);
}
