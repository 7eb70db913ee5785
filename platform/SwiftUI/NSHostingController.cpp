/*
 * Keeps the root view and sizing options itself, so that both can be set before the view is
 * loaded, and passes later changes on to the loaded view.
 */
#include <SwiftUI/NSHostingController.h>

void NSHostingController::setRootView(SwiftUI::AnyView rootView) {
    _rootView = std::move(rootView);
    if (isViewLoaded())
        hostingView()->setRootView(_rootView);
}

void NSHostingController::setSizingOptions(NSHostingView::SizingOptions options) {
    _sizingOptions = options;
    if (isViewLoaded())
        hostingView()->setSizingOptions(options);
}

std::shared_ptr<NSHostingView> NSHostingController::hostingView() {
    // The unchecked cast relies on the view being the one that loadView installed.
    return std::static_pointer_cast<NSHostingView>(view());
}

void NSHostingController::loadView() {
    auto host = std::make_shared<NSHostingView>(_rootView);
    host->setSizingOptions(_sizingOptions);
    setView(host);
}
