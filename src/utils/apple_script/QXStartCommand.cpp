/*
 * Registers a script command at program start and runs it against the shared downloads controller.
 * The checks go from the empty queue to running downloads to the search, so nothing is started
 * beside a download in progress.
 */
#include "utils/apple_script/QXStartCommand.h"

#include <TavroCore/QXDownloadsController.h>

namespace {

const bool registered =
    (NSScriptCommand::registerCommandClass("QXStartCommand",
                                           [](const NSScriptCommandDescription& description) {
                                               return std::make_shared<QXStartCommand>(description);
                                           }),
     true);

} // namespace

QXStartCommand::QXStartCommand(NSScriptCommandDescription commandDescription)
    : NSScriptCommand(std::move(commandDescription)) {}

std::optional<PropertyListValue> QXStartCommand::performDefaultImplementation() {
    auto& controller = QXDownloadsController::shared();
    if (controller->numberOfDownloaders() == 0)
        return PropertyListValue(-1);
    if (controller->numberOfDownloadersInProgress() > 0)
        return PropertyListValue(0);
    // Queue order decides which download starts, and returning at once leaves later prepared ones
    // alone.
    for (const auto& downloader : controller->downloaders())
        if (downloader->state() == QXDownloader::State::prepared) {
            downloader->start();
            return PropertyListValue(1);
        }
    return PropertyListValue(0);
}
