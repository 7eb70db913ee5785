#include <AppKit/NSViewController.h>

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
    setView(std::make_shared<NSView>());
}
