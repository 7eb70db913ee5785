#pragma once

#include <AppKit/NSResponder.h>
#include <AppKit/NSView.h>

#include <memory>
#include <string>
#include <vector>

class NSExtensionContext;

// Owns a view tree that it builds on first use: view() calls loadView() (which builds the
// tree and connects the outlets, as an interface file would) and then viewDidLoad(). A
// controller made with the name of an interface file loads it, with itself as the owner.
class NSViewController : public NSResponder {
public:
    NSViewController() = default;
    explicit NSViewController(std::string nibName) : _nibName(std::move(nibName)) {}

    const std::string& nibName() const { return _nibName; }
    const std::shared_ptr<NSView>& view();
    void setView(std::shared_ptr<NSView> view) { _view = std::move(view); }
    bool isViewLoaded() const { return _view != nullptr; }

    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }

    // The view is about to be placed in a window by whoever shows it (a popover).
    virtual void viewWillAppear() {}
    // The view was placed in a window by whoever shows it (a collection view for its items).
    virtual void viewDidAppear() {}
    // The view is about to leave the screen.
    virtual void viewWillDisappear() {}

    // The request that the controller serves in an app extension; none in an application.
    const std::shared_ptr<NSExtensionContext>& extensionContext() const { return _extensionContext; }
    void setExtensionContext(std::shared_ptr<NSExtensionContext> context) {
        _extensionContext = std::move(context);
    }

    // Shows the controller's view in a sheet on this controller's window (in a window of
    // its own when this view is in none) until dismiss().
    void presentAsSheet(const std::shared_ptr<NSViewController>& controller);
    void dismiss(const std::shared_ptr<NSViewController>& controller);
    std::shared_ptr<NSViewController> presentingViewController() const { return _presenting.lock(); }
    const std::vector<std::shared_ptr<NSViewController>>& presentedViewControllers() const {
        return _presented;
    }

protected:
    // Builds the view tree and calls setView(); the default loads the interface file of
    // the controller's nib name, else builds an empty view.
    virtual void loadView();
    virtual void viewDidLoad() {}

private:
    std::string _nibName;
    std::shared_ptr<NSView> _view;
    std::string _title;
    std::shared_ptr<NSExtensionContext> _extensionContext;
    std::weak_ptr<NSViewController> _presenting;
    std::vector<std::shared_ptr<NSViewController>> _presented;
    // What the interface file made besides the view, kept as long as the controller.
    std::vector<std::shared_ptr<NSObject>> _topLevelObjects;
};
