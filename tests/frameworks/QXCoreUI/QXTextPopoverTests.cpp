/*
 * Checks a text popover from creation to closing, and a notice handed to the system through a
 * scripted presenter. A shown popover is held by the list behind shownPopovers, so its creator may
 * let go of it. Clicking an action first closes the popover, which takes it off that list, and
 * then runs the handler.
 */
#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <QXCoreUI/QXTextPopover.h>

#include <AppKit/NSView.h>

#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

namespace {

TEST(QXTextPopover, HangsFromItsViewAndAnActionClosesItBeforeItsHandlerRuns) {
    auto button = std::make_shared<NSView>(NSMakeRect(500, 10, 30, 20));
    std::vector<std::string> log;
    {
        auto popover = QXTextPopover::make("Tavro is loading links.", button, std::nullopt, NSRectEdge::minY);
        // The handler looks at the list while it runs, so "closed" proves the order. It captures
        // log by reference, and log is declared outside the block because the click comes after
        // the block has ended.
        popover->setActions({{"Reset Queue...", [&] {
                                  log.push_back(QXTextPopover::shownPopovers().empty() ? "closed" : "open");
                              }}});
        popover->show();
    }
    auto shown = QXTextPopover::shownPopovers();
    ASSERT_EQ(shown.size(), 1u); // kept alive while shown
    // This pointer keeps the object alive past the click, so isShown can still be asked once the
    // popover has left the list.
    auto popover = shown[0];
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->popover().positioningView(), button);
    EXPECT_EQ(popover->popover().positioningRect(), button->bounds()); // no rectangle: the bounds
    EXPECT_EQ(popover->popover().preferredEdge(), NSRectEdge::minY);
    EXPECT_EQ(popover->textField()->stringValue(), "Tavro is loading links.");
    ASSERT_EQ(popover->actionButtons().size(), 1u);
    EXPECT_EQ(popover->actionButtons()[0]->title(), "Reset Queue...");

    popover->actionButtons()[0]->performClick();
    // A single entry also shows that one click runs the handler once.
    EXPECT_EQ(log, (std::vector<std::string>{"closed"}));
    EXPECT_FALSE(popover->isShown());
    EXPECT_TRUE(QXTextPopover::shownPopovers().empty());
}

TEST(QXSystemNotificationCenter, ShowsANoticeThroughThePresenter) {
    // The presenter must be installed before the notice is shown, since it is what records it.
    auto presenter = platform::testing::ScriptedPresenter::install();
    QXSystemNotificationCenter::shared()->showNotification(
        QXSystemNotification{nullptr, "Link ignored", "Automated mode enabled", "4F1C"});
    auto shown = presenter->shownNotifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].identifier, "4F1C");
    EXPECT_EQ(shown[0].title, "Link ignored");
    EXPECT_EQ(shown[0].subtitle, "Automated mode enabled");
    // The caller passes no category; the center adds its own.
    EXPECT_EQ(shown[0].categoryIdentifier, QXSystemNotificationCenter::categoryIdentifier);
}

} // namespace
