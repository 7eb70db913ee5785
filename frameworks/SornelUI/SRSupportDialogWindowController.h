#pragma once

#include <AppKit/NSViewController.h>
#include <AppKit/NSWindowController.h>

#include <memory>
#include <string>
#include <vector>

// The support dialog: the panes in which the user writes to the maker. Each request to
// show it is kept, with the pane it was to open on and the message to prefill.
class SRSupportDialogWindowController : public NSWindowController {
public:
    struct Request {
        std::shared_ptr<NSViewController> pane; // none: the dialog's own first pane
        std::string message;
        bool allowsSendingUnmodifiedMessage = false;
    };

    static const std::shared_ptr<SRSupportDialogWindowController>& shared();

    using NSWindowController::showWindow;
    // Shows the dialog on `pane` with `message` prefilled; when the message may not be sent
    // unmodified, sending waits until the user changed it.
    void showWindow(const std::shared_ptr<NSViewController>& pane, const std::string& message,
                    bool allowsSendingUnmodifiedMessage);

    const std::vector<Request>& requests() const { return _requests; }

protected:
    void loadWindow() override;

private:
    std::vector<Request> _requests;
};
