/*
 * Checks a toolbar-style button that carries a numeric badge, shows its title as a tooltip and
 * swaps its symbol image. Each test builds a fresh button through one helper, changes a single
 * property and reads the result from the button, its cell or its badge view. The geometry test
 * runs once per badge value and compares recorded drawing commands with sizes measured from the
 * same text attributes. Hover events are made by hand from the button's own tracking area, so the
 * button must have one first.
 */
#include <ui/guided_extraction/QXBadgedButton.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <SornelUI/SRTooltipManager.h>

#include <gtest/gtest.h>

namespace {

NSEvent hover(NSEvent::EventType type, const QXBadgedButton& button) {
    return NSEvent::enterExitEvent(type, {}, button._trackingArea, nullptr);
}

std::shared_ptr<QXBadgedButton> makeButton() {
    auto button = std::make_shared<QXBadgedButton>();
    button->setFrame(NSMakeRect(0, 0, 60, 28));
    button->setTitle("Show Extracted Links");
    button->setImage(NSImage::imageWithSystemSymbolName("link", std::nullopt));
    button->awakeFromNib();
    return button;
}

// The circle flag is the expected shape, and for badge 0 it plays no part because the test returns
// before reading it.
struct BadgeCase {
    long badge;
    bool circle;
};

class BadgeGeometryTest : public testing::TestWithParam<BadgeCase> {};

TEST_P(BadgeGeometryTest, SitsAtTheRightEdgeAndPushesTheImageLeft) {
    auto [badge, circle] = GetParam();
    auto button = makeButton();
    // The 16 point image is centred in 60 by 28: (60 - 16) / 2 = 22 and (28 - 16) / 2 = 6.
    auto platformImageRect = NSMakeRect(22, 6, 16, 16); // centred, as without a badge
    button->setBadge(badge);
    EXPECT_TRUE(button->badgeView()->needsDisplay());
    EXPECT_EQ(button->cell()->badge, badge);

    auto commands = NSRecordDrawing({60, 28}, true, [&] { button->badgeView()->draw(button->bounds()); });
    // Zero means no badge: nothing is drawn and the platform's image rectangle comes back
    // unchanged.
    if (badge == 0) {
        EXPECT_TRUE(commands.empty());
        EXPECT_EQ(button->cell()->imageRect(button->bounds(), platformImageRect), platformImageRect);
        return;
    }
    // Measuring with the badge's own attributes keeps the expected sizes independent of the
    // installed font.
    auto digits = NSStringSize(std::to_string(badge), QXBadgeAttributes());
    auto rect = button->badgeView()->badgeRect(button->bounds());
    if (circle) {
        EXPECT_EQ(rect.width(), std::max(digits.width, digits.height) + 2);
        EXPECT_EQ(rect.height(), rect.width());
    } else {
        EXPECT_EQ(rect.width(), digits.width + 6);
        EXPECT_EQ(rect.height(), digits.height + 2);
    }
    EXPECT_EQ(rect.maxX(), 60 - 4);
    EXPECT_DOUBLE_EQ(rect.midY(), 14);

    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, NSDrawingCommand::Kind::fill);
    EXPECT_EQ(commands[0].shape, NSDrawingCommand::Shape::roundedRect);
    EXPECT_EQ(commands[0].color, NSColor::named("systemRedColor"));
    // A radius of half the height rounds the ends fully, which makes a square badge a circle and a
    // wider one a pill.
    EXPECT_EQ(commands[0].xRadius, rect.height() / 2);
    EXPECT_EQ(commands[1].text, std::to_string(badge));

    auto image = button->cell()->imageRect(button->bounds(), platformImageRect);
    EXPECT_GE(image.minX(), 8);
    // With a badge 20 points wide the image must end by 60 - 20 - 8 = 32, so the centred one,
    // ending at 38, has to move left.
    EXPECT_LE(image.maxX(), 60 - rect.width() - 8);
    EXPECT_EQ(image.size, platformImageRect.size);
}

INSTANTIATE_TEST_SUITE_P(Counts, BadgeGeometryTest,
                         testing::Values(BadgeCase{0, false}, BadgeCase{7, true}, BadgeCase{12, false},
                                         BadgeCase{123, false}),
                         [](const auto& info) { return "badge" + std::to_string(info.param.badge); });

TEST(BadgedButtonTest, TheImageKeepsEightPointsFromTheLeftEdgeOfANarrowButton) {
    auto button = makeButton();
    button->setFrameSize({30, 28});
    button->setBadge(123);
    // When the badge leaves too little room, the left margin of 8 wins over the distance to the
    // badge.
    EXPECT_EQ(button->cell()->imageRect(button->bounds(), {}).minX(), 8);
}

TEST(BadgedButtonTest, RenewsItsTrackingAreaOnlyWhenItsSizeChanges) {
    auto button = makeButton();
    auto first = button->_trackingArea;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rect(), button->bounds());
    button->setFrameOrigin({10, 10});
    EXPECT_EQ(button->_trackingArea, first);
    // An empty width is a size change too, yet the old area stays until the button has a real size
    // again.
    button->setFrameSize({0, 28});
    EXPECT_EQ(button->_trackingArea, first);
    button->setFrameSize({80, 28});
    ASSERT_NE(button->_trackingArea, first);
    EXPECT_EQ(button->_trackingArea->rect(), NSMakeRect(0, 0, 80, 28));
    // The replaced area must also be removed from the view, or one move of the mouse would be
    // reported twice.
    EXPECT_EQ(button->trackingAreas().size(), 1u);
}

TEST(BadgedButtonTest, ShowsItsTitleAsTooltipOnlyWhileVisible) {
    auto button = makeButton();
    auto& tooltips = *SRTooltipManager::shared();
    button->setAlphaValue(0);
    button->mouseEntered(hover(NSEvent::EventType::mouseEntered, *button));
    EXPECT_FALSE(tooltips.shownText());

    button->setAlphaValue(1);
    button->mouseEntered(hover(NSEvent::EventType::mouseEntered, *button));
    EXPECT_EQ(tooltips.shownText(), "Show Extracted Links");
    EXPECT_EQ(tooltips.shownFromView(), button);
    // The tooltip manager is shared by the whole process, so leaving the button also clears its
    // text for later tests.
    button->mouseExited(hover(NSEvent::EventType::mouseExited, *button));
    EXPECT_FALSE(tooltips.shownText());
}

TEST(BadgedButtonTest, TakesItsImageFromKnownSymbolsOnly) {
    auto button = makeButton();
    button->setSymbolName("speaker.slash");
    ASSERT_TRUE(button->image());
    EXPECT_EQ(button->image()->symbolName(), "speaker.slash");
    EXPECT_EQ(button->image()->accessibilityDescription(), "Show Extracted Links");
    button->setSymbolName("no.such.symbol");
    EXPECT_EQ(button->image()->symbolName(), "speaker.slash");
    // An unknown name is remembered as the symbol name, while the last good image stays in place.
    EXPECT_EQ(button->symbolName(), "no.such.symbol");
}

} // namespace
