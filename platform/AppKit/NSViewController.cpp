#include <AppKit/NSViewController.h>

#include <AppKit/NSNib.h>

const std::shared_ptr<NSView>& NSViewController::view() {
    if (!_view) {
        loadView();
        if (!_view)
            _view = std::make_shared<NSView>();
        viewDidLoad();
    }
    return _view;
}

void NSViewController::loadView() {
    if (!_nibName.empty())
        if (auto nib = NSNib::nibNamed(_nibName))
            nib->instantiate(sharedAs<NSViewController>(), _topLevelObjects);
    if (!_view)
        setView(std::make_shared<NSView>());
}
