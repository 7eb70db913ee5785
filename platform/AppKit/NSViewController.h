#pragma once

#include <AppKit/NSResponder.h>
#include <AppKit/NSView.h>

#include <memory>
#include <string>

class NSExtensionContext;

// Owns a view tree that it builds on first use: view() calls loadView() (which builds the
// tree and connects the outlets, as an interface file would) and then viewDidLoad().
class NSViewController : public NSResponder {
public:
    const std::shared_ptr<NSView>& view();
    void setView(std::shared_ptr<NSView> view) { _view = std::move(view); }
    bool isViewLoaded() const { return _view != nullptr; }

    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }

    // The request that the controller serves in an app extension; none in an application.
    const std::shared_ptr<NSExtensionContext>& extensionContext() const { return _extensionContext; }
    void setExtensionContext(std::shared_ptr<NSExtensionContext> context) {
        _extensionContext = std::move(context);
    }

protected:
    // Builds the view tree and calls setView(); the default builds an empty view.
    virtual void loadView();
    virtual void viewDidLoad() {}

private:
    std::shared_ptr<NSView> _view;
    std::string _title;
    std::shared_ptr<NSExtensionContext> _extensionContext;
};
