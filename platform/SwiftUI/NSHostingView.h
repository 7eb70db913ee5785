#pragma once

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <SwiftUI/View.h>
#include <SwiftUI/ViewGraph.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// An AppKit view that shows declarative views. It rebuilds them at the next main-loop
// turn after a change, presents the sheets and alerts they ask for (sheets on its
// window), and shows its tree through the application's presenter while its window is
// visible: when the window is shown and after every rebuild.
class NSHostingView : public NSView {
public:
    using SizingOptions = unsigned;
    static constexpr SizingOptions minSize = 1 << 0;
    static constexpr SizingOptions intrinsicContentSize = 1 << 1;
    static constexpr SizingOptions maxSize = 1 << 2;

    explicit NSHostingView(SwiftUI::AnyView rootView) : NSHostingView(std::move(rootView), {}) {}
    // A host whose views read `environment` (a sheet's host gets its dismiss action).
    NSHostingView(SwiftUI::AnyView rootView, SwiftUI::EnvironmentValues environment);
    ~NSHostingView() override;

    const SwiftUI::AnyView& rootView() const { return _graph->rootView(); }
    void setRootView(SwiftUI::AnyView rootView) { _graph->setRootView(std::move(rootView)); }

    SizingOptions sizingOptions() const { return _sizingOptions; }
    void setSizingOptions(SizingOptions options) { _sizingOptions = options; }

    // Rebuilds now when a change asked for it; true when it did.
    bool updateIfNeeded() { return _graph->updateIfNeeded(); }
    // The recorded tree, brought up to date first.
    std::shared_ptr<const SwiftUI::ViewNode> tree();
    std::string treeDescription();
    std::size_t updateCount() const { return _graph->updateCount(); }
    const std::shared_ptr<SwiftUI::ViewGraph>& graph() const { return _graph; }

private:
    struct PresentedSheet {
        std::shared_ptr<const SwiftUI::Identity> identity;
        std::shared_ptr<NSWindow> window;
        std::shared_ptr<NSHostingView> host;
        // The view that asked for the sheet; the sheet's content may use it.
        std::shared_ptr<const SwiftUI::View> owner;
    };

    void didUpdate();
    // The AppKit views of representable views become subviews, filling the host.
    void placePlatformViews();
    void presentSheets();
    void presentAlerts();
    void showContent();

    std::shared_ptr<SwiftUI::ViewGraph> _graph;
    SizingOptions _sizingOptions = minSize | intrinsicContentSize | maxSize;
    std::vector<PresentedSheet> _sheets;
    // The alerts being asked, by the place of the view that asked.
    std::vector<std::shared_ptr<const SwiftUI::Identity>> _alerts;
    std::shared_ptr<void> _visibilityObservation;
    std::vector<std::weak_ptr<NSView>> _platformViews;
};
