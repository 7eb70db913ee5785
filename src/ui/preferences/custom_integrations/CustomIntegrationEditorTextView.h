#pragma once

#include <AppKit/NSScrollView.h>
#include <Foundation/NSObject.h>
#include <Foundation/NotificationCenter.h>
#include <SwiftUI/Binding.h>
#include <SwiftUI/NSViewRepresentable.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class NSTextView;

// The code editor's bridge to AppKit's text view: a scroll view holding the text view with
// its line-number ruler, whose every edit goes into `code` at once, and which takes `code`
// when something else changes it. It is the editor view's TextView.
class CustomIntegrationEditorTextView : public SwiftUI::NSViewRepresentable<NSScrollView> {
public:
    explicit CustomIntegrationEditorTextView(SwiftUI::Binding<std::string> code) : code(std::move(code)) {}

    SwiftUI::Binding<std::string> code;

    std::shared_ptr<NSScrollView> makeNSView(Context& context) const override;
    void updateNSView(NSScrollView& scrollView, Context& context) const override;
    void dismantleNSView(NSScrollView& scrollView, const std::shared_ptr<void>& coordinator) const override;
};

// Hands each edit of a bridge's text view to that bridge's binding: one handler per live
// bridge, by the identity of its text view. It is the editor view's TextViewObserver.
class CustomIntegrationEditorTextViewObserver : public NSObject {
public:
    using Handler = std::function<void(const std::string& text)>;

    // Made on first use, kept for the life of the process.
    static const std::shared_ptr<CustomIntegrationEditorTextViewObserver>& shared();

    // The action of text-did-change notifications: the text goes to the handler of the
    // text view that sent it; other senders are ignored.
    void _update(const NSNotification& notification);

    std::map<const void*, Handler> _handlers;
};
