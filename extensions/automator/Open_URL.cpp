/*
 * Takes the input of a workflow step, picks the URLs out of it and opens them with the
 * application. runWithInput sorts the input into a list, a single URL or neither; _sendURLs then
 * looks up the application and makes the open request. Failures travel back through the caller's
 * error dictionary, not through the return value.
 */
#include "Open_URL.h"

#include <AppKit/NSWorkspace.h>
#include <Automator/OSAScript.h>
#include <QXCore/QXLog.h>

#include <fmt/format.h>

namespace {

// Callers may pass no dictionary, in which case the failure goes unreported.
void setError(PropertyListValue::Dictionary* error, const std::string& message) {
    if (!error)
        return;
    (*error)[OSAScriptErrorNumberKey] = Open_URL::errorNumber;
    (*error)[OSAScriptErrorMessageKey] = message;
}

} // namespace

std::optional<URL> Open_URL::_urlForApplication() const {
    auto workspace = NSWorkspace::shared();
    for (const auto& application : workspace->runningApplications()) {
        // An application without an identifier or a bundle URL is passed over, and the search goes
        // on.
        const auto& identifier = application->bundleIdentifier();
        if (identifier &&
            (*identifier == storeEditionIdentifier || *identifier == regularEditionIdentifier) &&
            application->bundleURL())
            return application->bundleURL();
    }
    return workspace->urlForApplication(*URL::fromString(schemeProbeURL));
}

void Open_URL::_sendURLs(const std::vector<URL>& urls, PropertyListValue::Dictionary* error) const {
    auto application = _urlForApplication();
    if (!application) {
        setError(error, "Tavro could not be found.");
        return;
    }
    NSWorkspace::shared()->open(urls, *application, NSWorkspace::OpenConfiguration{});
}

std::optional<AMObject> Open_URL::runWithInput(const std::optional<AMObject>& input,
                                               const std::shared_ptr<AMBundleAction>&,
                                               PropertyListValue::Dictionary* error) {
    // With no input both pointers are null, so control falls through to the "Invalid input."
    // branch.
    if (auto* list = input ? input->listValue() : nullptr) {
        std::vector<URL> urls;
        for (const auto& element : *list) {
            if (auto* url = element.urlValue())
                urls.push_back(*url);
            else
                QXLog("Left out an element of the input that is no URL: {}",
                      element.description().substr(0, 200));
        }
        // An empty list ends here too, so no open request is made without a URL.
        if (urls.empty())
            setError(error, "No URL provided. " + input->description());
        else
            _sendURLs(urls, error);
    } else if (auto* url = input ? input->urlValue() : nullptr) {
        _sendURLs({*url}, error);
    } else {
        setError(error, "Invalid input.");
    }
    return std::nullopt;
}
