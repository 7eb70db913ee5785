/*
 * Builds the sheet's content around a two-way binding to the integration's code, which the text
 * view reads and writes directly. The Done button therefore has nothing to save and only calls the
 * dismiss action. Colouring goes through _recolor, which hands the text view to the shared
 * JavaScript highlighter.
 */
#include "ui/preferences/custom_integrations/CodeEditorView.h"

#include "ui/preferences/custom_integrations/CustomIntegrationEditorTextView.h"
#include "ui/preferences/custom_integrations/JavaScriptLanguage.h"

#include <AppKit/NSTextView.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/QXLocalizationCenter.h>
#include <SwiftUI/Views.h>

using namespace SwiftUI;

void _recolor(NSTextView& textView) {
    JavaScriptLanguage::shared()->highlightCode(textView);
}

namespace {

// The sheet may grow past its minimum where the system lets sheets be resized.
AnyView resizable(AnyView view) {
    if (ProcessInfo::processInfo()->isOperatingSystemAtLeast({15, 0, 0}))
        return std::move(view).windowResizeBehavior(WindowResizeBehavior::enabled);
    return view;
}

} // namespace

AnyView CodeEditorView::body() const {
    // The binding's closures hold this pointer and not the view, so they do not depend on this
    // view value still existing.
    auto edited = integration.object();
    Binding<std::string> code([edited] { return edited->code(); },
                              [edited](std::string text) { edited->setCode(std::move(text)); });
    // Another integration's identifier makes another text view, with that code from the start.
    auto editor = AnyView(CustomIntegrationEditorTextView(code))
                      .id(AnyHashable(edited->identifier))
                      .frame(Frame{.minWidth = 800,
                                   .maxWidth = Frame::infinity,
                                   .minHeight = 700,
                                   .maxHeight = Frame::infinity});
    // The action is taken out here so that the button's closure carries its own copy.
    auto close = dismiss.value();
    return resizable(std::move(editor))
        .toolbar({ToolbarItem(ToolbarItemPlacement::confirmationAction,
                              Button(Localized("Done"), [close] { close(); }))});
}
