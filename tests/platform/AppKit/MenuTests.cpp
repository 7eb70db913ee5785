/*
 * Checks menus as text from menuLines, as pop-ups answered by a scripted presenter, and as context
 * menus reached by right clicks sent to a window. Each answer is queued before its menu pops up,
 * since popUp reports whether an item was chosen, and the presenter's record of shown menus is
 * read afterwards. A chosen item sends its action to a shared recorder, whose log is compared with
 * the script. Held keys and the recorder's lifetime are varied between pop-ups to change what a
 * menu offers and whom it reaches.
 */
#include <AppKit/NSApplication.h>
#include <AppKit/NSAttributedString.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSTextAttachment.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

#include <testing/HeldKeys.h>
#include <testing/MenuLines.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using platform::testing::HeldKeys;
using platform::testing::menuLines;
using platform::testing::ScriptedPresenter;
using Lines = std::vector<std::string>;

namespace {

// Action target that logs each sender as title and tag, so "English" with tag 7 becomes "English
// 7".
struct Row : NSObject {
    std::vector<std::string> calls;
    void choose(const std::shared_ptr<void>& sender) {
        // The sender comes untyped and the cast checks nothing, so this action may only be sent by
        // an NSMenuItem.
        auto item = std::static_pointer_cast<NSMenuItem>(sender);
        calls.push_back(item->title() + " " + std::to_string(item->tag()));
    }
};
// Calls a member of Row, so an item with this action needs a Row as its target.
const Selector choose("choose:", &Row::choose);

// The item does not keep its target alive, so the test has to hold the Row for as long as it
// expects actions.
std::shared_ptr<NSMenuItem> item(const std::string& title, const std::shared_ptr<Row>& target, long tag = 0) {
    auto made = std::make_shared<NSMenuItem>(title, choose, "");
    made->setTarget(target);
    made->setTag(tag);
    return made;
}

// An alternate belongs to the item added just before it, so the order of the addItem calls decides
// what it replaces.
std::shared_ptr<NSMenuItem> alternate(const std::string& title, const std::shared_ptr<Row>& target,
                                      NSEvent::ModifierFlags mask = NSEvent::ModifierFlags::option()) {
    auto made = item(title, target);
    made->setAlternate(true);
    made->setKeyEquivalentModifierMask(mask);
    return made;
}

TEST(MenuTest, AnOptionAlternateReplacesTheItemBeforeItOnlyWhileOptionIsHeld) {
    auto row = std::make_shared<Row>();
    NSMenu menu;
    menu.addItem(item("Reveal in Finder", row));
    menu.addItem(alternate("Copy Path", row));
    menu.addItem(NSMenuItem::separator());
    menu.addItem(alternate("Debug", row)); // takes the separator's place
    // Stands between two listed items and must leave no line, whether Option is held or not.
    auto hidden = item("Hidden", row);
    hidden->setHidden(true);
    menu.addItem(hidden);
    menu.addItem(item("Open", row));
    menu.addItem(alternate("Open Quietly", row, NSEvent::ModifierFlags::command())); // not Option's
    auto disabled = item("Rename", row);
    disabled->setEnabled(false);
    // Set together with the disabled state to show that one line carries both: the check mark in
    // front, "(disabled)" behind.
    disabled->setState(NSMenuItem::StateValue::on);
    menu.addItem(disabled);

    EXPECT_EQ(menuLines(menu),
              (Lines{"Reveal in Finder", "---", "Open", "Open Quietly", "✓ Rename (disabled)"}));
    // The true argument asks for the menu as it looks with Option held. "Copy Path" and "Debug"
    // take the places of "Reveal in Finder" and the separator, while the Command alternate keeps
    // its own line in both listings.
    EXPECT_EQ(menuLines(menu, true),
              (Lines{"Copy Path", "Debug", "Open", "Open Quietly", "✓ Rename (disabled)"}));
}

TEST(MenuTest, TitlesShowTheirAttachmentsSymbolsAndSubmenus) {
    auto attachment = std::make_shared<NSTextAttachment>();
    attachment->setAttachmentCell(std::make_shared<NSTextAttachmentCell>("MP4"));
    NSAttributedString title("1080p  ", NSStringAttributes(NSFont::systemFont(11)));
    title.append(NSAttributedString(attachment));

    NSMenu menu;
    auto quality = std::make_shared<NSMenuItem>("ignored");
    // Wins over the plain title, so "ignored" must not turn up in the lines.
    quality->setAttributedTitle(title);
    menu.addItem(quality);
    auto priority = std::make_shared<NSMenuItem>("Priority");
    priority->setImage(NSImage::imageWithSystemSymbolName("line.3.horizontal.decrease", std::nullopt));
    auto submenu = std::make_shared<NSMenu>();
    submenu->setFont(NSFont::systemFont(11));
    submenu->addItem(std::make_shared<NSMenuItem>("High"));
    // A mixed state is written as "- ", after the two spaces that indent a submenu's items.
    submenu->item(0)->setState(NSMenuItem::StateValue::mixed);
    priority->setSubmenu(submenu);
    menu.addItem(priority);

    EXPECT_EQ(menuLines(menu),
              (Lines{"1080p  |MP4|", "<line.3.horizontal.decrease> Priority >", "  - High"}));
    // Run 0 is the text and run 1 the attachment, which must be the same object that went in.
    EXPECT_EQ(quality->attributedTitle()->runs()[1].attributes.attachment, attachment);
}

TEST(MenuTest, APoppedUpMenuSendsTheChosenItemsActionToItsLivingTarget) {
    auto presenter = ScriptedPresenter::install();
    auto keys = HeldKeys::install();
    auto row = std::make_shared<Row>();
    auto menu = std::make_shared<NSMenu>();
    menu->addItem(item("No Subtitles", row, 1));
    auto save = item("Download Subtitles", row);
    // This item has both an action and a submenu. Choosing "English" inside it logs only "English
    // 7", so passing through the parent sends nothing.
    save->setSubmenu(std::make_shared<NSMenu>());
    save->submenu()->addItem(item("English", row, 7));
    menu->addItem(save);
    menu->addItem(alternate("Copy", row));
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 20, 16));

    // The titles form a path: the item that opens the submenu, then the item inside it.
    presenter->chooseInNextMenu({"Download Subtitles", "English"});
    EXPECT_TRUE(menu->popUp(nullptr, NSPoint{0, 16}, view));
    presenter->dismissNextMenu();
    // A dismissed menu returns false and logs nothing, which is why three pop-ups leave two calls.
    EXPECT_FALSE(menu->popUp(menu->item(0), NSPoint{3, 4}, nullptr));
    // Has to be held before the pop-up, where "Copy" then stands in for "Download Subtitles".
    keys->hold(NSEvent::ModifierFlags::option());
    presenter->chooseInNextMenu({"Copy"});
    EXPECT_TRUE(menu->popUp(nullptr, NSPoint{0, 0}, view));
    EXPECT_EQ(row->calls, (Lines{"English 7", "Copy 0"}));

    // Stops the test here if a record is missing, because the checks below index up to 2.
    ASSERT_EQ(presenter->shownMenus().size(), 3u);
    const auto& first = presenter->shownMenus()[0];
    EXPECT_EQ(first.menu, menu);
    EXPECT_EQ(first.view, view);
    EXPECT_EQ(first.location, (NSPoint{0, 16}));
    EXPECT_FALSE(first.optionHeld);
    EXPECT_EQ(presenter->shownMenus()[1].positioningItem, menu->item(0));
    EXPECT_TRUE(presenter->shownMenus()[2].optionHeld);

    // Without Option the alternate is not there to choose, and the menu chooses nothing.
    keys->releaseAll();
    presenter->chooseInNextMenu({"Copy"});
    // The outer macro wants exactly one failure with this text. If popUp returned true, the inner
    // check would add a second one and the test would fail.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(menu->popUp(nullptr, {}, view)), "shows no item \"Copy\"");
    // A target released while the menu exists takes no action.
    auto item0 = menu->item(0);
    // Drops the last strong reference to the recorder, so its log cannot be read from here on. The
    // choice still counts and popUp returns true.
    row.reset();
    presenter->chooseInNextMenu({"No Subtitles"});
    EXPECT_TRUE(menu->popUp(nullptr, {}, view));
    EXPECT_EQ(item0->target(), nullptr);
}

// A view with a context menu, and a superview that hears the right clicks passed on.
struct ContextView : NSView {
    using NSView::NSView;
    // Gives the same menu for every event; null means that the view has none.
    std::shared_ptr<NSMenu> menu(const NSEvent&) override { return contextMenu; }
    // Counts before handing on, so a click that ends in a menu is counted as well as one that is
    // passed up.
    void rightMouseDown(const NSEvent& event) override {
        ++rightClicks;
        NSView::rightMouseDown(event);
    }
    std::shared_ptr<NSMenu> contextMenu;
    int rightClicks = 0;
};

TEST(MenuTest, ARightClickPopsUpTheViewsContextMenuAtThePointerOrPassesItOn) {
    auto presenter = ScriptedPresenter::install();
    auto row = std::make_shared<Row>();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100));
    auto outer = std::make_shared<ContextView>(NSMakeRect(0, 0, 200, 100));
    auto inner = std::make_shared<ContextView>(NSMakeRect(50, 20, 100, 60));
    window->setContentView(outer);
    outer->addSubview(inner);
    inner->contextMenu = std::make_shared<NSMenu>();
    inner->contextMenu->addItem(item("Paste", row, 3));
    // The point is in window coordinates. The inner view starts at (50, 20), so (60, 30) is (10,
    // 10) inside it, the location the menu is expected at.
    auto rightClick = NSEvent::mouseEvent(NSEvent::EventType::rightMouseDown, {60, 30}, {}, window);

    presenter->chooseInNextMenu({"Paste"});
    window->sendEvent(rightClick);
    EXPECT_EQ(row->calls, Lines{"Paste 3"});
    ASSERT_EQ(presenter->shownMenus().size(), 1u);
    EXPECT_EQ(presenter->shownMenus()[0].view, inner);
    EXPECT_EQ(presenter->shownMenus()[0].location, (NSPoint{10, 10}));
    EXPECT_EQ(outer->rightClicks, 0);

    // Without a menu of its own the click goes up to the superview, which has none either.
    inner->contextMenu = nullptr;
    window->sendEvent(rightClick);
    // The inner view heard both clicks, the one that opened its menu and the one it passed on; the
    // outer view heard only the second.
    EXPECT_EQ(inner->rightClicks, 2);
    EXPECT_EQ(outer->rightClicks, 1);
    EXPECT_EQ(presenter->shownMenus().size(), 1u);
}

TEST(MenuTest, AMenuNobodyScriptedFailsTheTest) {
    auto presenter = ScriptedPresenter::install();
    auto menu = std::make_shared<NSMenu>("Row");
    menu->addItem(std::make_shared<NSMenuItem>("Open"));
    // With no answer queued, the presenter reports a failure that names the menu's title, and
    // popUp returns false as for a dismissal.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(menu->popUp(nullptr, {}, nullptr)), "Unexpected menu \"Row\"");
}

} // namespace
