/*
 * Builds the scroll view, text view and ruler, then keeps the text and the binding in step both
 * ways. An edit posts a text-did-change notification, on which the shared observer finds the
 * handler by the text view's address and sets the binding, while the ruler redraws and the code is
 * recoloured. A change from elsewhere comes in through updateNSView. dismantleNSView takes back
 * the observer's registration and the handler, which makeNSView had set up.
 */
#include "ui/preferences/custom_integrations/CustomIntegrationEditorTextView.h"

#include "ui/preferences/custom_integrations/CodeEditorView.h"
#include "ui/preferences/custom_integrations/LineNumberRulerView.h"

#include <AppKit/NSTextView.h>
#include <Foundation/MainThread.h>

std::shared_ptr<NSScrollView> CustomIntegrationEditorTextView::makeNSView(Context&) const {
    auto scrollView = NSTextView::scrollableTextView();
    scrollView->setBorderType(NSBorderType::bezelBorder);
    auto textView = std::dynamic_pointer_cast<NSTextView>(scrollView->documentView());
    textView->setString(code.get());
    textView->setFont(NSFont::monospacedSystemFont(NSFont::systemFontSize, NSFont::Weight::regular));
    // Typed quotes stay straight: this is code.
    textView->setAutomaticQuoteSubstitutionEnabled(false);
    // The observers are registered further down, so the first colouring is done directly.
    _recolor(*textView);

    auto ruler = std::make_shared<LineNumberRulerView>(textView);
    scrollView->setVerticalRulerView(ruler);
    scrollView->setHasVerticalRuler(true);
    scrollView->setRulersVisible(true);

    auto& center = NotificationCenter::defaultCenter();
    const auto& observer = CustomIntegrationEditorTextViewObserver::shared();
    center.addObserver(observer, &CustomIntegrationEditorTextViewObserver::_update,
                       NSTextDidChangeNotification, textView);
    // The handler has its own copy of the binding, since this bridge value may be gone when the
    // user types. The key is a bare address that does not keep the text view alive, so the entry
    // has to be erased when the view is dismantled.
    observer->_handlers[textView.get()] = [code = code](const std::string& text) { code.set(text); };
    // A new width can wrap lines differently and move the numbers, so a frame change redraws the
    // ruler as an edit does.
    center.addObserver(ruler, &LineNumberRulerView::_setNeedsDisplay, NSView::frameDidChangeNotification,
                       textView);
    center.addObserver(ruler, &LineNumberRulerView::_setNeedsDisplay, NSTextDidChangeNotification, textView);
    // The text view owns this one: it ends with the text view.
    center.addObserver(textView, _recolor, NSTextDidChangeNotification, textView);
    return scrollView;
}

void CustomIntegrationEditorTextView::updateNSView(NSScrollView& scrollView, Context&) const {
    auto textView = std::dynamic_pointer_cast<NSTextView>(scrollView.documentView());
    if (!textView)
        return;
    auto value = code.get();
    // Equal texts leave the view alone, so updates while typing keep the selection.
    if (textView->string() == value)
        return;
    // Ruler and colours are refreshed directly here, so they do not depend on a notification for
    // text set by code.
    if (const auto& ruler = scrollView.verticalRulerView())
        ruler->setNeedsDisplay(true);
    textView->setString(value);
    _recolor(*textView);
}

void CustomIntegrationEditorTextView::dismantleNSView(NSScrollView& scrollView,
                                                      const std::shared_ptr<void>&) const {
    auto textView = scrollView.documentView();
    const auto& observer = CustomIntegrationEditorTextViewObserver::shared();
    // Naming the text view limits the removal to this one; the same observer serves the other open
    // editors.
    NotificationCenter::defaultCenter().removeObserver(observer.get(), NSTextDidChangeNotification,
                                                       textView.get());
    observer->_handlers.erase(textView.get());
}

const std::shared_ptr<CustomIntegrationEditorTextViewObserver>&
CustomIntegrationEditorTextViewObserver::shared() {
    // The observer is never destroyed, so a notification that arrives while the process exits
    // still finds it.
    static const std::shared_ptr<CustomIntegrationEditorTextViewObserver>& observer =
        *new std::shared_ptr<CustomIntegrationEditorTextViewObserver>(
            std::make_shared<CustomIntegrationEditorTextViewObserver>());
    return observer;
}

void CustomIntegrationEditorTextViewObserver::_update(const NSNotification& notification) {
    platform::assertMainThread();
    auto handler = _handlers.find(notification.object.get());
    if (handler == _handlers.end())
        return;
    // Only text views have handlers, and text views send themselves.
    const auto* textView = static_cast<const NSTextView*>(notification.object.get());
    // Setting the binding can lead to the view being dismantled, which erases the map entry; the
    // copy keeps the function alive while it runs.
    auto call = handler->second;
    call(textView->string());
}
