/*
 * Tests how controls send their actions and keep their own state: buttons, text fields, segmented
 * controls, pop-up buttons and a progress indicator. Target and Controller record what reaches
 * them, so each test compares the recorded senders or calls after a click, a direct send or a menu
 * choice. An action goes to a connected target if there is one, and otherwise along the responder
 * chain from the first responder. Menus are answered by a scripted presenter, which must know its
 * answer before the click that opens the menu.
 */
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Target : NSObject {
    // Holding the senders keeps them alive. Their type is erased, so a test has to know which
    // control sent each entry.
    std::vector<std::shared_ptr<void>> senders;
    void act(const std::shared_ptr<void>& sender) { senders.push_back(sender); }
};

} // namespace

TEST(ControlTest, TheActionReachesALiveTargetOfAnEnabledControlWithTheControlAsSender) {
    auto target = std::make_shared<Target>();
    auto button = std::make_shared<NSButton>("Test");
    auto field = std::make_shared<NSTextField>();
    EXPECT_FALSE(field->sendAction()); // nothing connected
    button->setTarget(target, &Target::act);
    field->setTarget(target, &Target::act);

    button->performClick();
    field->setStringValue("https://example.com/");
    EXPECT_TRUE(field->sendAction());
    ASSERT_EQ(target->senders.size(), 2u);
    // The sender travels as an untyped pointer made from the NSControl part of the button. The
    // expected address goes through the same base, because a base part need not share the address
    // of the whole object.
    EXPECT_EQ(target->senders[0].get(), static_cast<void*>(static_cast<NSControl*>(button.get())));
    EXPECT_EQ(std::static_pointer_cast<NSTextField>(target->senders[1])->stringValue(),
              "https://example.com/");

    button->setEnabled(false);
    button->performClick();
    // A disabled button swallows the click, so no third sender arrives.
    EXPECT_EQ(target->senders.size(), 2u);

    // The weak pointer shows whether anyone else still owns the target. With the target gone,
    // sending reports false just as if none had been connected.
    std::weak_ptr<Target> released = target;
    target.reset();
    EXPECT_TRUE(released.expired()); // the control does not keep its target
    EXPECT_FALSE(field->sendAction());
}

TEST(ControlTest, ASegmentedControlSelectsOnlyExistingSegments) {
    NSSegmentedControl control;
    control.setSegmentCount(4);
    // Four segments have indexes 0 to 3. A label for index 4 is dropped, and reading it back gives
    // an empty string instead of failing.
    control.setLabel("XML", 3);
    control.setLabel("nowhere", 4);
    EXPECT_EQ(control.labelForSegment(3), "XML");
    EXPECT_EQ(control.labelForSegment(4), "");
    EXPECT_EQ(control.selectedSegment(), -1);

    control.setSelectedSegment(3);
    // Both indexes lie outside 0 to 3 and leave the earlier choice standing; they do not clear it.
    control.setSelectedSegment(4);
    control.setSelectedSegment(-2);
    EXPECT_EQ(control.selectedSegment(), 3);
    control.setSegmentCount(3); // the selected segment goes with it
    EXPECT_EQ(control.selectedSegment(), -1);
}

namespace {

// Derives from NSResponder so that it can stand in a responder chain as well as be a direct
// target. Its handlers come with and without a sender, the two forms a selector accepts here.
struct Controller : NSResponder {
    std::vector<std::string> calls;
    void rename(const std::shared_ptr<void>&) { calls.push_back("rename"); }
    void pause() { calls.push_back("pause"); }
    void choose(const std::shared_ptr<void>& sender) {
        calls.push_back("choose " + std::static_pointer_cast<NSMenuItem>(sender)->title());
    }
    void popUpChanged(const std::shared_ptr<void>& sender) {
        calls.push_back("pop-up " + std::static_pointer_cast<NSPopUpButton>(sender)->titleOfSelectedItem());
    }
};

TEST(ControlTest, ANamedActionGoesToItsTargetOrAlongTheResponderChain) {
    auto controller = std::make_shared<Controller>();
    auto other = std::make_shared<Target>();
    auto field = std::make_shared<NSTextField>();
    // The selector carries a name and a member function. The name does not have to match the
    // function's, and the class of that function decides which targets can take the action.
    Selector rename("renameDownload:", &Controller::rename);
    EXPECT_EQ(rename.name(), "renameDownload:");
    EXPECT_TRUE(field->sendAction(rename, controller));
    EXPECT_FALSE(field->sendAction(rename, other));   // a target of another class does not take it
    EXPECT_FALSE(field->sendAction(rename, nullptr)); // nobody in the chain takes it

    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, 100, 100));
    window->setContentView(content);
    content->addSubview(field);
    window->makeKeyAndOrderFront();
    content->setNextResponder(controller); // the view's controller stands between it and the window
    // The field has no target, so its action starts at the first responder. It passes from the
    // field to the content view and on to the controller, which takes it.
    EXPECT_TRUE(window->makeFirstResponder(field));
    field->setAction(Selector("_pauseDownload", &Controller::pause));
    EXPECT_TRUE(field->sendAction());
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"rename", "pause"}));
    window->orderOut();
}

TEST(ControlTest, ChoosingAPopUpItemSelectsItThenSendsItsOwnActionOrThePopUps) {
    auto controller = std::make_shared<Controller>();
    auto popUp = std::make_shared<NSPopUpButton>();
    popUp->addItems({"MP4", "MP3", "MP4"}); // a title already there moves to the end
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string>{"MP3", "MP4"}));
    EXPECT_EQ(popUp->titleOfSelectedItem(), "MP3");
    popUp->setTarget(controller, &Controller::popUpChanged);
    // This item has an action and target of its own, which take the place of the pop-up's when it
    // is chosen.
    auto custom = std::make_shared<NSMenuItem>(
        "Custom", Selector("changePostprocessingOption:", &Controller::choose), "");
    custom->setTarget(controller);
    custom->setTag(5);
    popUp->menu()->addItem(custom);

    popUp->selectItem(1); // by the program: no action
    EXPECT_TRUE(controller->calls.empty());
    // The first item has no action of its own, so the pop-up's action is sent. By then the item is
    // already selected, which is why the handler reads "MP3".
    EXPECT_TRUE(popUp->item(0)->performAction());
    EXPECT_TRUE(custom->performAction());
    EXPECT_EQ(popUp->selectedTag(), 5);
    EXPECT_EQ(popUp->indexOfItemWithTag(5), 2);
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"pop-up MP3", "choose Custom"}));

    custom->setEnabled(false);
    EXPECT_FALSE(custom->performAction());
    auto recorded = popUp->recordDisplay();
    popUp->removeAllItems();
    // An empty menu has no selection, and the shown title is empty as well.
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    EXPECT_EQ(popUp->shownTitle(), "");
}

TEST(ControlTest, AClickPopsThePopUpsMenuUpOverItsSelectedItemAndTheChoiceSelects) {
    auto presenter = platform::testing::ScriptedPresenter::install();
    auto controller = std::make_shared<Controller>();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100));
    auto popUp = std::make_shared<NSPopUpButton>(NSMakeRect(10, 10, 120, 22));
    window->setContentView(popUp);
    popUp->addItems({"Best", "1080p", "720p"});
    popUp->selectItem(1);
    popUp->setTarget(controller, &Controller::popUpChanged);

    // The answer is set first because performClick returns only after the menu has closed and the
    // choice has been sent.
    presenter->chooseInNextMenu({"720p"});
    popUp->performClick();
    ASSERT_EQ(presenter->shownMenus().size(), 1u);
    EXPECT_EQ(presenter->shownMenus()[0].menu, popUp->menu());
    // Item 1 was selected when the menu opened, so the menu was placed over it, although "720p" is
    // selected by now.
    EXPECT_EQ(presenter->shownMenus()[0].positioningItem, popUp->item(1));
    EXPECT_EQ(presenter->shownMenus()[0].view, popUp);
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"pop-up 720p"}));

    // A press opens it at once; dismissed, nothing changes. Disabled, it stays shut.
    presenter->dismissNextMenu();
    window->sendEvent(NSEvent::mouseEvent(NSEvent::EventType::leftMouseDown, {20, 20}, {}, window));
    window->sendEvent(NSEvent::mouseEvent(NSEvent::EventType::leftMouseUp, {20, 20}, {}, window));
    // The press opened the second menu, and the release that followed did not open a third.
    EXPECT_EQ(presenter->shownMenus().size(), 2u);
    EXPECT_EQ(popUp->titleOfSelectedItem(), "720p");
    popUp->setEnabled(false);
    popUp->performClick();
    EXPECT_EQ(presenter->shownMenus().size(), 2u);
    // Neither the dismissed menu nor the click on the disabled pop-up sent an action.
    EXPECT_EQ(controller->calls.size(), 1u);
}

TEST(ControlTest, ControlsLetVibrancyThroughOnlyInAVibrantAppearance) {
    auto button = std::make_shared<NSButton>("Stop");
    EXPECT_FALSE(button->allowsVibrancy());
    // Set on the button itself, so it needs no window or parent view to pass the appearance down.
    button->setAppearance(NSAppearance::named(NSAppearance::vibrantDark));
    EXPECT_TRUE(button->allowsVibrancy());
    EXPECT_FALSE(NSView().allowsVibrancy());
}

TEST(ControlTest, AButtonDrawsItsSymbolImageAsANamedToken) {
    auto button = std::make_shared<NSButton>("Pause");
    button->setFrame(NSMakeRect(0, 0, 20, 20));
    button->setImage(NSImage::imageWithSystemSymbolName("pause.fill", "Pause"));
    button->setImagePosition(NSButton::ImagePosition::imageOnly);
    auto list = button->recordDisplay();
    // With only the image shown, the title "Pause" adds no entry of its own to the recorded
    // drawing.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].image->symbolName(), "pause.fill");
    EXPECT_EQ(list[0].image->accessibilityDescription(), "Pause");
    // The image fills the 20-point square less 2 points on each side.
    EXPECT_EQ(list[0].rect, NSMakeRect(2, 2, 16, 16));
}

TEST(ControlTest, AProgressIndicatorRecordsItsAnimation) {
    NSProgressIndicator spinner;
    spinner.setStyle(NSProgressIndicator::Style::spinning);
    // Hiding the stopped indicator concerns only its display; whether it is animating is still
    // reported. No window is needed for either.
    spinner.setDisplayedWhenStopped(false);
    spinner.startAnimation();
    EXPECT_TRUE(spinner.isAnimating());
    spinner.stopAnimation();
    EXPECT_FALSE(spinner.isAnimating());
}

} // namespace
