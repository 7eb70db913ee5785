#include <AppKit/NSView.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>

#include <algorithm>

std::shared_ptr<NSAppearance> NSView::effectiveAppearance() const {
    if (_appearance)
        return _appearance;
    if (auto parent = superview())
        return parent->effectiveAppearance();
    if (auto w = window())
        return w->effectiveAppearance();
    return NSApplication::shared()->effectiveAppearance();
}

void NSView::addSubview(const std::shared_ptr<NSView>& view) {
    if (!view || view.get() == this)
        return;
    view->removeFromSuperview();
    _subviews.push_back(view);
    view->_superview = sharedAs<NSView>();
    view->setWindow(_window.lock());
}

void NSView::removeFromSuperview() {
    auto parent = superview();
    if (!parent)
        return;
    std::erase_if(parent->_subviews, [this](const auto& v) { return v.get() == this; });
    _superview.reset();
    setWindow(nullptr);
}

std::shared_ptr<NSWindow> NSView::window() const {
    return _window.lock();
}

void NSView::setWindow(const std::shared_ptr<NSWindow>& window) {
    _window = window;
    for (const auto& view : _subviews)
        view->setWindow(window);
}
