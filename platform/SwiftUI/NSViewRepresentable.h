#pragma once

#include <SwiftUI/View.h>
#include <SwiftUI/ViewDescription.h>

#include <AppKit/NSView.h>

#include <memory>

namespace SwiftUI {

namespace detail {
AnyView platformView(std::shared_ptr<PlatformViewDescription> description);
}

// A view that shows an AppKit view. The framework makes the AppKit view when the view
// first appears at its place, brings it up to date at every build of that place (right
// after making it too), and dismantles it when the place goes, or the view's identity
// changes; the AppKit view then leaves the hosting view. The AppKit view fills its host.
template <class ViewType> class NSViewRepresentable : public View {
public:
    using NSViewType = ViewType;
    using Context = NSViewRepresentableContext;

    virtual std::shared_ptr<NSViewType> makeNSView(Context& context) const = 0;
    virtual void updateNSView(NSViewType& view, Context& context) const = 0;
    // The framework's default takes nothing down.
    virtual void dismantleNSView(NSViewType& view, const std::shared_ptr<void>& coordinator) const {
        (void)view;
        (void)coordinator;
    }
    // The framework's default coordinator is empty.
    virtual std::shared_ptr<void> makeCoordinator() const { return nullptr; }

    AnyView body() const final {
        auto description = std::make_shared<detail::PlatformViewDescription>();
        // The graph keeps this value alive as long as anything built from it.
        description->makeCoordinator = [this] { return makeCoordinator(); };
        description->make = [this](Context& context) -> std::shared_ptr<NSView> {
            return makeNSView(context);
        };
        description->update = [this](NSView& view, Context& context) {
            if (auto* typed = dynamic_cast<NSViewType*>(&view))
                updateNSView(*typed, context);
        };
        description->dismantle = [this](NSView& view, const std::shared_ptr<void>& coordinator) {
            if (auto* typed = dynamic_cast<NSViewType*>(&view))
                dismantleNSView(*typed, coordinator);
        };
        return detail::platformView(std::move(description));
    }
};

} // namespace SwiftUI
