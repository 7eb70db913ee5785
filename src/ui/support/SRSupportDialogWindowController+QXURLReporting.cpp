#include "ui/support/QXURLReportingController.h"

#include <Foundation/MainThread.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloader.h>

void SRSupportDialogWindowController::reportDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    window();
    std::shared_ptr<QXURLReportingController> pane;
    for (const auto& controller : supportControllers())
        if ((pane = std::dynamic_pointer_cast<QXURLReportingController>(controller)))
            break;
    if (!pane) {
        // Not set up: the pane joins the dialog's list so that the user can come back to it.
        pane = std::make_shared<QXURLReportingController>();
        auto controllers = supportControllers();
        controllers.insert(controllers.begin(), pane);
        setSupportControllers(std::move(controllers));
    }
    pane->setURL(downloader->url());
    pane->setError(downloader->error());
    showWindow(pane, "", false);
}
