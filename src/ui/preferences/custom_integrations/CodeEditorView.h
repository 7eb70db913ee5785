#pragma once

#include <SwiftUI/Environment.h>
#include <SwiftUI/ObservedObject.h>
#include <SwiftUI/View.h>
#include <TavroCore/CustomIntegrationRegistry.h>

#include <memory>

class NSTextView;

// Colours the text view's code as JavaScript: the text view's own action for its text
// changes.
void _recolor(NSTextView& textView);

// The sheet in which the code of a run-code integration is edited: the code in a text view
// with line numbers and colours, every edit written into the integration at once, and a
// Done button that only closes the sheet.
class CodeEditorView : public SwiftUI::View {
public:
    explicit CodeEditorView(std::shared_ptr<CustomIntegration> integration)
        : integration(std::move(integration)) {}

    SwiftUI::Environment<SwiftUI::EnvironmentValues::Dismiss> dismiss;
    SwiftUI::ObservedObject<CustomIntegration> integration;

    SwiftUI::AnyView body() const override;
};
