/*
 * Checks how a download's title field shares clicks with the item behind it, and how it shortens a
 * long title. The fixture lays the field over an item view in a window and sends mouse events
 * through that window, so hit testing decides which of the two gets them. The item counts the
 * clicks that land on it and keeps the sender of each rename. Before a double action is set,
 * clicks fall through to the item; afterwards the field takes them and sends the action on a
 * double click.
 */
#include "ui/main_window/table_view/QXDownloadTitleTextField.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Type = NSEvent::EventType;

// The item behind the title: it notes the clicks that reach it and the renames asked of it.
struct Item : NSView {
    using NSView::NSView;
    void renameDownload(const std::shared_ptr<void>& sender) { renamedBy.push_back(sender); }
    void mouseDown(const NSEvent&) override { ++clicks; }
    std::vector<std::shared_ptr<void>> renamedBy;
    int clicks = 0;
};

class TitleFieldTest : public ::testing::Test {
protected:
    // The target alone does not make the field take clicks. A test that needs them calls rename()
    // to set the action as well.
    void SetUp() override {
        window->setContentView(item);
        item->addSubview(title);
        title->setTarget(std::static_pointer_cast<NSObject>(item));
    }
    void rename() { title->setDoubleAction(Selector("renameDownload:", &Item::renameDownload)); }
    // One click of a series: the button goes down and up with the series' count.
    void click(long count) {
        // The point (40, 70) lies inside the title's frame, which spans 10 to 210 across and 60 to
        // 80 up, and also inside the item, which fills the window.
        window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {40, 70}, {}, window, count));
        window->sendEvent(NSEvent::mouseEvent(Type::leftMouseUp, {40, 70}, {}, window, count));
    }

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 96));
    std::shared_ptr<Item> item = std::make_shared<Item>(NSMakeRect(0, 0, 300, 96));
    std::shared_ptr<QXDownloadTitleTextField> title =
        std::make_shared<QXDownloadTitleTextField>(NSMakeRect(10, 60, 200, 20));
};

TEST_F(TitleFieldTest, WithoutADoubleActionClicksPassThroughToTheItemBehind) {
    EXPECT_FALSE(title->doubleAction());
    EXPECT_EQ(title->hitTest({40, 70}), nullptr);
    click(1);
    click(2);
    EXPECT_EQ(item->clicks, 2);
    EXPECT_TRUE(item->renamedBy.empty());

    rename();
    EXPECT_EQ(title->hitTest({40, 70}), title);
    EXPECT_EQ(title->hitTest({250, 70}), nullptr); // outside it
}

TEST_F(TitleFieldTest, OnlyTheSecondClickOfASeriesSendsTheDoubleAction) {
    rename();
    struct Case {
        long count;
        std::size_t renames;
    };
    // Each case sends one click with its count and no earlier clicks, so the count in the event
    // alone decides: 2 renames, while 3 and 4 do not rename again.
    for (auto [count, renames] : std::vector<Case>{{1, 0}, {2, 1}, {3, 0}, {4, 0}}) {
        SCOPED_TRACE(count);
        item->renamedBy.clear();
        click(count);
        ASSERT_EQ(item->renamedBy.size(), renames);
        if (renames) {
            EXPECT_EQ(item->renamedBy[0], std::static_pointer_cast<void>(title)); // the field is the sender
        }
    }
    // A triple click is a double click and one more: it renames once, at its second click.
    item->renamedBy.clear();
    click(1);
    click(2);
    click(3);
    EXPECT_EQ(item->renamedBy.size(), 1u);
}

TEST_F(TitleFieldTest, ALongTitleIsCutAtItsTailOnAClusterBoundary) {
    std::string name;
    // Each round adds four clusters of several code points or one, 10,000 in all, so a cut by
    // bytes or code points would probably split one.
    for (int i = 0; i < 2500; ++i)
        name += "e\u0301\U0001F469\u200D\U0001F4BBa\U0001F1EF\U0001F1F5";
    title->setStringValue(name);
    auto shown = title->displayedString();
    const std::string ellipsis = "\u2026";
    ASSERT_GT(shown.size(), ellipsis.size());
    EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
    auto kept = shown.substr(0, shown.size() - ellipsis.size());
    // What is left before the ellipsis has to be an unchanged prefix of the name, and its byte
    // length has to be one of the cluster boundaries.
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    auto boundaries = NSGraphemeClusterBoundaries(name);
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), kept.size()), boundaries.end());
}

} // namespace
