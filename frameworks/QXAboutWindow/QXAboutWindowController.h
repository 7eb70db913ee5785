#pragma once

#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindowController.h>

#include <memory>
#include <string>

// What the About window asks of the application.
class QXAboutWindowControllerDelegate {
public:
    virtual ~QXAboutWindowControllerDelegate() = default;
    // The window's support button.
    virtual void showSupport() = 0;
};

// The About window: the application's name and version, the acknowledgments the
// application gives, and a button to ask for support. One instance, made on first use.
class QXAboutWindowController final : public NSWindowController {
public:
    static const std::shared_ptr<QXAboutWindowController>& shared();

    const std::string& acknowledgmentText() const { return _acknowledgmentText; }
    void setAcknowledgmentText(std::string text);
    // Held weakly.
    std::shared_ptr<QXAboutWindowControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<QXAboutWindowControllerDelegate>& delegate) {
        _delegate = delegate;
    }

    // Shows the window; a terminal gets its texts once each time it comes up.
    void showWindow(const std::shared_ptr<void>& sender = nullptr);
    // The support button's action.
    void _showSupport(const std::shared_ptr<void>& sender);

    // "Tavro", "Version 4.0.0 (4000)", the acknowledgments: the window's texts in order.
    std::string windowText();

    std::weak_ptr<NSTextField> _nameField;
    std::weak_ptr<NSTextField> _versionField;
    std::weak_ptr<NSTextField> _acknowledgmentField;
    std::weak_ptr<NSButton> _supportButton;

protected:
    void loadWindow() override;

private:
    std::string _acknowledgmentText;
    std::weak_ptr<QXAboutWindowControllerDelegate> _delegate;
};
