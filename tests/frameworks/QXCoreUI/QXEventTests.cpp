/*
 * Checks that the Option state follows the keys held at the moment of asking, also when Shift is
 * held with it. The first check has to run before HeldKeys is installed, as it covers the state
 * without any simulated keyboard.
 */
#include <QXCoreUI/NSEvent+QXCoreUI.h>

#include <testing/HeldKeys.h>

#include <gtest/gtest.h>

TEST(QXEventTest, OptionKeyIsDownOnlyWhileHeld) {
    EXPECT_FALSE(QXEvent::isOptionKeyDown()) << "no keyboard is seen held in production";
    auto keys = platform::testing::HeldKeys::install();
    keys->hold(NSEvent::ModifierFlags::command());
    EXPECT_FALSE(QXEvent::isOptionKeyDown());
    keys->hold(NSEvent::ModifierFlags::option() | NSEvent::ModifierFlags::shift());
    EXPECT_TRUE(QXEvent::isOptionKeyDown());
}
