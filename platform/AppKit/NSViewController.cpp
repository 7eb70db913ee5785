/*
 * Builds a controller's view the first time it is asked for and presents other controllers in
 * sheets. Presenting links the two controllers both ways, strongly from presenter to presented and
 * weakly back, and dismiss() undoes both links before it takes the sheet down.
 */
#include <AppKit/NSViewController.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>

#include <algorithm>

const std::shared_ptr<NSView>& NSViewController::view() {
    if (!_view) {
        loadView();
        // Covers a loadView() override that set no view, so the result is not null.
        if (!_view)
            _view = std::make_shared<NSView>();
        // Runs with _view already set, so viewDidLoad() can call view() without loading again.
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

void NSViewController::presentAsSheet(const std::shared_ptr<NSViewController>& controller) {
    platform::assertMainThread();
    // A controller that still has a living presenter is left where it is.
    if (!controller || controller->presentingViewController())
        return;
    auto sheet = std::make_shared<NSWindow>(NSRect{{0, 0}, controller->view()->frame().size});
    sheet->setContentViewController(controller);
    controller->_presenting = sharedAs<NSViewController>();
    _presented.push_back(controller);
    if (auto parent = view()->window())
        parent->beginSheet(sheet);
    else
        sheet->makeKeyAndOrderFront();
}

void NSViewController::dismiss(const std::shared_ptr<NSViewController>& controller) {
    platform::assertMainThread();
    auto it = std::find(_presented.begin(), _presented.end(), controller);
    if (it == _presented.end())
        return;
    _presented.erase(it);
    controller->_presenting.reset();
    // The sheet is not stored; it is found as the window that now holds the view.
    auto sheet = controller->view()->window();
    if (!sheet)
        return;
    if (auto parent = sheet->sheetParent())
        parent->endSheet(sheet, NSModalResponseCancel);
    else
        sheet->orderOut();
}
