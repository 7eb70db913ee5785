/*
 * Declares a view controller that builds its hosting view in loadView from a stored root view and
 * stored options. The setters update the stored values first, and the hosting view only if it is
 * already loaded.
 */
#pragma once

#include <AppKit/NSViewController.h>
#include <SwiftUI/NSHostingView.h>

#include <memory>

// A view controller whose view is a hosting view of its root view.
class NSHostingController : public NSViewController {
public:
    explicit NSHostingController(SwiftUI::AnyView rootView) : _rootView(std::move(rootView)) {}

    const SwiftUI::AnyView& rootView() const { return _rootView; }
    void setRootView(SwiftUI::AnyView rootView);
    NSHostingView::SizingOptions sizingOptions() const { return _sizingOptions; }
    void setSizingOptions(NSHostingView::SizingOptions options);

    std::shared_ptr<NSHostingView> hostingView();

protected:
    void loadView() override;

private:
    SwiftUI::AnyView _rootView;
    // These options apply to the hosting view at loading unless setSizingOptions replaced them
    // before.
    NSHostingView::SizingOptions _sizingOptions =
        NSHostingView::minSize | NSHostingView::intrinsicContentSize | NSHostingView::maxSize;
};
