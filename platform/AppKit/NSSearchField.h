#pragma once

#include <AppKit/NSTextField.h>

// A text field for a query: it shows "Search" while empty and, unlike a plain field, may
// send its action on every change of its text.
class NSSearchField : public NSTextField {
public:
    NSSearchField() { setPlaceholderString("Search"); }

    bool sendsSearchStringImmediately() const { return _sendsSearchStringImmediately; }
    void setSendsSearchStringImmediately(bool immediately) { _sendsSearchStringImmediately = immediately; }
    // Whether typing offers completions of the text.
    bool isAutomaticTextCompletionEnabled() const { return _automaticTextCompletion; }
    void setAutomaticTextCompletionEnabled(bool enabled) { _automaticTextCompletion = enabled; }
    // The input method's composition for the field; deactivated, the field takes keys as they come.
    bool isInputContextActive() const { return _inputContextActive; }
    void deactivateInputContext() { _inputContextActive = false; }

private:
    bool _sendsSearchStringImmediately = false;
    bool _automaticTextCompletion = true;
    bool _inputContextActive = true;
};
