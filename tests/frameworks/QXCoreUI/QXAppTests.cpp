/*
 * Checks how QXApp shares key presses between its registered observer and the focused view. Events
 * are sent through NSApplication; KeyLog records what the observer is given and Field what reaches
 * the first responder, so the two lists together show who took a key. The observer comes first for
 * its own keys, except while a field is editing, when it must ask for them through
 * observeEvenWhenEditing.
 */
#include <QXCoreUI/QXApp.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

namespace {

// Return and Enter both arrive through confirmationKeyWasPressed, so both are logged as "return".
struct KeyLog : QXArrowKeyEventsObserver {
    std::vector<std::string> keys;
    bool evenWhenEditing = false;
    void cancelationKeyWasPressed(const NSEvent&) override { keys.push_back("escape"); }
    void confirmationKeyWasPressed(const NSEvent&) override { keys.push_back("return"); }
    void keyDownWasPressed(const NSEvent&) override { keys.push_back("down"); }
    void keyUpWasPressed(const NSEvent&) override { keys.push_back("up"); }
    bool observeEvenWhenEditing() const override { return evenWhenEditing; }
};

// A field that records the keys that reach it.
struct Field : NSTextField {
    std::vector<unsigned short> codes;
    // The base class is not called, so a press is recorded and edits no text.
    void keyDown(const NSEvent& event) override { codes.push_back(event.keyCode()); }
};

struct QXAppTest : ::testing::Test {
    void SetUp() override {
        // The field has to be in the key window before a test can make it first responder and have
        // key events delivered to it.
        window->setContentView(std::make_shared<NSView>());
        window->contentView()->addSubview(field);
        window->makeKeyAndOrderFront();
    }
    void TearDown() override {
        // QXApp is shared by the whole process, so an observer left behind by a test that stopped
        // early would affect the next one. After a test that already unregistered, this call
        // changes nothing.
        QXApp::shared().unregisterArrowKeyEventsObserver(*observer);
        window->orderOut();
    }
    static void press(unsigned short code, NSEventModifierFlags modifiers = {}) {
        NSApplication::shared()->sendEvent(
            NSEvent::keyEvent(NSEvent::EventType::keyDown, "", code, modifiers));
    }

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200));
    std::shared_ptr<Field> field = std::make_shared<Field>();
    std::shared_ptr<KeyLog> observer = std::make_shared<KeyLog>();
};

TEST_F(QXAppTest, TheObserverTakesArrowsReturnEnterAndEscapeAndNothingElse) {
    QXApp::shared().registerArrowKeyEventsObserver(observer);
    for (unsigned short code : {QXApp::downArrowKeyCode, QXApp::upArrowKeyCode, QXApp::returnKeyCode,
                                QXApp::enterKeyCode, QXApp::escapeKeyCode})
        press(code);
    press(0); // "a"
    // An arrow with Command held is a different shortcut and is not handed to the observer, so the
    // log stays at five entries.
    press(QXApp::downArrowKeyCode, NSEventModifierFlags::command());
    EXPECT_EQ(observer->keys, (std::vector<std::string>{"down", "up", "return", "return", "escape"}));
    window->makeFirstResponder(field);
    press(0);
    EXPECT_EQ(field->codes, (std::vector<unsigned short>{0}));

    // While the field edits, an observer that does not ask for them leaves the keys to it.
    press(QXApp::upArrowKeyCode);
    EXPECT_EQ(observer->keys.size(), 5u);
    EXPECT_EQ(field->codes.back(), QXApp::upArrowKeyCode);
    observer->evenWhenEditing = true;
    // The observer now gets the key ahead of the field, whose list stays at two codes: 0 and the
    // earlier up arrow.
    press(QXApp::upArrowKeyCode);
    EXPECT_EQ(observer->keys.back(), "up");
    EXPECT_EQ(field->codes.size(), 2u);

    // Another object's unregistration leaves the observer registered; its own ends it.
    KeyLog other;
    QXApp::shared().unregisterArrowKeyEventsObserver(other);
    EXPECT_EQ(QXApp::shared().arrowKeyEventsObserver(), observer);
    QXApp::shared().unregisterArrowKeyEventsObserver(*observer);
    press(QXApp::downArrowKeyCode);
    // Six is the first five keys plus the up arrow taken during editing. The last press adds none
    // and goes to the field instead.
    EXPECT_EQ(observer->keys.size(), 6u);
    EXPECT_EQ(field->codes.back(), QXApp::downArrowKeyCode);
}

} // namespace
