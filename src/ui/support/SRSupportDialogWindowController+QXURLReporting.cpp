/*
 * Opens the support dialog's link-report pane, either for a download with the error it ended in or
 * for a bare link with a message. Both entry points first get the pane through the shared helper,
 * then set its link and its error, and only then show the window.
 */
#include "ui/support/QXURLReportingController.h"

#include <Foundation/MainThread.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloader.h>

namespace {

// The dialog's link-report pane; one that was not set up joins the dialog's list, so that
// the user can come back to it.
std::shared_ptr<QXURLReportingController> reportingPane(SRSupportDialogWindowController& dialog) {
    dialog.window();
    for (const auto& controller : dialog.supportControllers())
        if (auto pane = std::dynamic_pointer_cast<QXURLReportingController>(controller))
            return pane;
    auto pane = std::make_shared<QXURLReportingController>();
    auto controllers = dialog.supportControllers();
    // The new pane goes to the front. The list is changed as a copy and set back whole.
    controllers.insert(controllers.begin(), pane);
    dialog.setSupportControllers(std::move(controllers));
    return pane;
}

} // namespace

void SRSupportDialogWindowController::reportDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    auto pane = reportingPane(*this);
    pane->setURL(downloader->url());
    pane->setError(downloader->error());
    showWindow(pane, "", false);
}

void SRSupportDialogWindowController::showDialogReportingURL(const URL& url, const std::string& message) {
    platform::assertMainThread();
    auto pane = reportingPane(*this);
    // The pane is reused, so an error left by an earlier report would otherwise appear beside this
    // link.
    pane->setError(std::nullopt);
    pane->setURL(url);
    showWindow(pane, message, true);
}
