#include <AppKit/NSButton.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSTextField.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Target {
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
    EXPECT_EQ(target->senders[0].get(), static_cast<void*>(static_cast<NSControl*>(button.get())));
    EXPECT_EQ(std::static_pointer_cast<NSTextField>(target->senders[1])->stringValue(),
              "https://example.com/");

    button->setEnabled(false);
    button->performClick();
    EXPECT_EQ(target->senders.size(), 2u);

    std::weak_ptr<Target> released = target;
    target.reset();
    EXPECT_TRUE(released.expired()); // the control does not keep its target
    EXPECT_FALSE(field->sendAction());
}

TEST(ControlTest, ASegmentedControlSelectsOnlyExistingSegments) {
    NSSegmentedControl control;
    control.setSegmentCount(4);
    control.setLabel("XML", 3);
    control.setLabel("nowhere", 4);
    EXPECT_EQ(control.labelForSegment(3), "XML");
    EXPECT_EQ(control.labelForSegment(4), "");
    EXPECT_EQ(control.selectedSegment(), -1);

    control.setSelectedSegment(3);
    control.setSelectedSegment(4);
    control.setSelectedSegment(-2);
    EXPECT_EQ(control.selectedSegment(), 3);
    control.setSegmentCount(3); // the selected segment goes with it
    EXPECT_EQ(control.selectedSegment(), -1);
}
