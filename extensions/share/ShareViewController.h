#pragma once

#include <AppKit/NSViewController.h>

#include <memory>
#include <string>

// The share-menu extension: hands each shared link to the application as a share hand-off
// link and ends the request at once, showing nothing.
class ShareViewController final : public NSViewController {
public:
    std::string nibName() const { return "ShareViewController"; }

    // The actions of a share sheet.
    void send(const std::shared_ptr<void>& sender);
    void cancel(const std::shared_ptr<void>& sender);

protected:
    // Does the whole job; sets no view.
    void loadView() override;
};
