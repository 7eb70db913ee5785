/*
 * Registers a script command at program start and runs it by extracting the links from its text
 * argument and passing them to the downloads controller in one call.
 */
#include "utils/apple_script/QXOpenAllURLsInTextCommand.h"

#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/String+URLs.h>

namespace {

// The registration matters only for its side effect during static initialization; the comma
// operator then supplies the true that the constant holds.
const bool registered = (NSScriptCommand::registerCommandClass(
                             "QXOpenAllURLsInTextCommand",
                             [](const NSScriptCommandDescription& description) {
                                 return std::make_shared<QXOpenAllURLsInTextCommand>(description);
                             }),
                         true);

} // namespace

QXOpenAllURLsInTextCommand::QXOpenAllURLsInTextCommand(NSScriptCommandDescription commandDescription)
    : NSScriptCommand(std::move(commandDescription)) {}

// The engine directly, not the link funnel: none of the funnel's checks and notices apply.
std::optional<PropertyListValue> QXOpenAllURLsInTextCommand::performDefaultImplementation() {
    auto argument = arguments().find("inText");
    // A missing argument and one that is not a string end alike, so the text is dereferenced only
    // when it exists.
    if (argument == arguments().end() || !argument->second.stringValue())
        return PropertyListValue(0);
    auto urls = allURLs(*argument->second.stringValue());
    if (urls.empty())
        return PropertyListValue(0);
    QXDownloadsController::shared()->processLinks(urls, std::nullopt,
                                                  QXDownloader::PostProcessingOption::followPreference);
    return PropertyListValue(1);
}
