#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSView;
class NSWindow;

// A question with buttons. It is put to the person through NSApplication's presenter,
// either application-modally (runModal) or as a sheet on a window (beginSheetModal).
// The answer is NSAlertFirstButtonReturn + the index of the chosen button.
class NSAlert : public std::enable_shared_from_this<NSAlert> {
public:
    enum class Style : int { warning = 0, informational = 1, critical = 2 };

    const std::string& messageText() const { return _messageText; }
    void setMessageText(std::string text) { _messageText = std::move(text); }
    const std::string& informativeText() const { return _informativeText; }
    void setInformativeText(std::string text) { _informativeText = std::move(text); }
    Style alertStyle() const { return _alertStyle; }
    void setAlertStyle(Style style) { _alertStyle = style; }

    // Buttons in the order added. The first answers Return, one titled "Cancel" Escape.
    // An alert run without buttons gets one "OK" button.
    std::shared_ptr<NSButton> addButton(const std::string& title);
    const std::vector<std::shared_ptr<NSButton>>& buttons() const { return _buttons; }

    // A view below the texts for the person to edit (a text field, a date picker); the
    // answer leaves it holding what was entered.
    const std::shared_ptr<NSView>& accessoryView() const { return _accessoryView; }
    void setAccessoryView(std::shared_ptr<NSView> view) { _accessoryView = std::move(view); }

    // A check box below the buttons, whose state the person may change while answering; read
    // it once the alert is answered.
    bool showsSuppressionButton() const { return _showsSuppressionButton; }
    void setShowsSuppressionButton(bool shows) { _showsSuppressionButton = shows; }
    const std::shared_ptr<NSButton>& suppressionButton();

    // Blocks in a modal run until answered; events keep being handled meanwhile.
    NSModalResponse runModal();
    // Returns at once; the handler runs on the main queue once the sheet is answered.
    void beginSheetModal(const std::shared_ptr<NSWindow>& window,
                         std::function<void(NSModalResponse)> completionHandler = nullptr);

    // The alert's own panel (the sheet that is attached to a window).
    const std::shared_ptr<NSWindow>& window();

private:
    void addDefaultButtonIfNone();

    std::string _messageText;
    std::string _informativeText;
    Style _alertStyle = Style::warning;
    std::vector<std::shared_ptr<NSButton>> _buttons;
    std::shared_ptr<NSView> _accessoryView;
    std::shared_ptr<NSWindow> _window;
    bool _showsSuppressionButton = false;
    std::shared_ptr<NSButton> _suppressionButton;
};
