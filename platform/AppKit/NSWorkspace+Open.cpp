#include <AppKit/NSWorkspace.h>

#include <AppKit/LaunchServices.h>

#include <Foundation/Bundle.h>
#include <Foundation/Log.h>

#include <algorithm>
#include <cctype>

namespace {

std::string applicationIdentifier() {
    return Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier);
}

// xdg-open, detached, so that a browser that stays open is nobody's child here.
bool xdgOpen(const URL& url) { return platform::spawnDetached({"xdg-open", url.absoluteString()}); }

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
