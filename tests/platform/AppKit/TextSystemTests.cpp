// The text system: storage in UTF-16 units, layout by characters and lines, and the text
// view's editing, as a person and a program use them.
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSLayoutManager.h>
#include <AppKit/NSRulerView.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextContainer.h>
#include <AppKit/NSTextStorage.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSToolbar.h>
#include <AppKit/NSWindow.h>
#include <AppKit/TextCharacters.h>
#include <Foundation/NotificationCenter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const NSFont font{"Menlo", 10}; // 5 points a character, 12 a line

// A text view of that width (its container less 5 points of padding at each end).
std::shared_ptr<NSTextView> textView(const std::string& text, CGFloat width = 110) {
    // A view of 110 points leaves 110 - 2 * 5 = 100 points for text, which is 20 characters of 5
    // points. The wrapping test counts on exactly that.
    auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, width, 100));
    view->setFont(font);
    view->setString(text);
    return view;
}

// The glyph ranges of the line fragments, in order.
std::vector<NSRange> fragments(const NSLayoutManager& layout) {
    std::vector<NSRange> result;
    // Each step asks for the fragment that holds the glyph and jumps to its end, so the loop ends
    // only because no fragment is empty. The extra fragment after a final line end holds no glyph
    // and does not appear in the result.
    for (std::size_t glyph = 0; glyph < layout.numberOfGlyphs();) {
        NSRange fragment;
        layout.lineFragmentRectForGlyphAtIndex(glyph, &fragment);
        result.push_back(fragment);
        glyph = fragment.end();
    }
    return result;
}

TEST(TextStorage, CountsUTF16UnitsAndKeepsAttributeRunsAcrossEdits) {
    // The units are a at 0, the two halves of the X at 1 and 2, and b at 3.
    NSTextStorage storage("a\U0001D4B3b", NSStringAttributes{font});
    EXPECT_EQ(storage.length(), 4u); // the mathematical X is a surrogate pair
    // The range is a location and a length, so {1, 2} covers both halves of the pair.
    storage.addAttributes(NSStringAttributes{std::nullopt, NSColor::white()}, {1, 2});
    NSRange run;
    // The index is the second half of the pair, yet the run is reported from its own start at 1.
    EXPECT_EQ(storage.attributes(2, &run).foregroundColor, NSColor::white());
    EXPECT_EQ(run, NSMakeRange(1, 2));
    // Inserted text takes the attributes of the character before it.
    storage.replaceCharacters({3, 0}, u"é");
    // A range of length 0 replaces nothing, so this was an insertion between the X and b. The
    // white run grows from two units to three and b moves from 3 to 4, still without a colour.
    EXPECT_EQ(storage.string(), "a\U0001D4B3éb");
    EXPECT_EQ(storage.attributes(3, &run).foregroundColor, NSColor::white());
    EXPECT_EQ(run, NSMakeRange(1, 3));
    EXPECT_EQ(storage.attributes(4).font, font);
    EXPECT_FALSE(storage.attributes(4).foregroundColor);
    // The runs are a, the white units 1 to 3, and b. The first and the last have equal attributes,
    // but they do not touch and so stay apart.
    EXPECT_EQ(storage.attributeRuns().runs().size(), 3u);
}

// A character here is what a reader sees as one, which may take several UTF-16 units. The glyph
// index and the unit index drift apart after the first such character, so the test checks the
// mapping both ways.
TEST(LayoutManager, MakesOneGlyphPerCharacter) {
    struct Case {
        std::string text;
        std::size_t glyphs;
        std::vector<std::size_t> firstUnits; // of each glyph
    };
    // The combining accent belongs to its e, so x starts at unit 2. The two emoji are pairs held
    // together by a joiner, 2 + 1 + 2 = 5 units in one glyph, which puts the exclamation mark at
    // unit 5. CR LF is one glyph as well, while the line separator is a glyph of one unit.
    std::vector<Case> cases = {
        {"ab", 2, {0, 1}},        {"e\u0301x", 2, {0, 2}},    {"\U0001F468\u200D\U0001F469!", 2, {0, 5}},
        {"a\r\nb", 3, {0, 1, 3}}, {"a\u2028b", 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        auto view = textView(c.text, 500);
        auto layout = view->layoutManager();
        // The loop below uses the glyph number as an index into the expected units, so a wrong
        // count has to stop the test here.
        ASSERT_EQ(layout->numberOfGlyphs(), c.glyphs) << c.text;
        for (std::size_t g = 0; g < c.glyphs; ++g)
            EXPECT_EQ(layout->characterIndexForGlyph(g), c.firstUnits[g]) << c.text << " glyph " << g;
        EXPECT_EQ(layout->glyphIndexForCharacter(c.firstUnits.back()), c.glyphs - 1) << c.text;
    }
}

TEST(LayoutManager, WrapsAtLineBreaksThenAtCharactersAndFollowsTheWidth) {
    // 100 points of line: 20 characters.
    auto view = textView("alpha beta gamma delta epsilon\nxxxxxxxxxxxxxxxxxxxxxxxxx");
    auto layout = view->layoutManager();
    // "alpha beta gamma " is 17 characters with its trailing space, and "delta" would bring the
    // line to 22, over the limit of 20. "delta epsilon" and its line feed make 14. The 25 x's
    // offer no place to break, so they are cut after 20 and leave 5.
    std::vector<NSRange> expected = {{0, 17}, {17, 14}, {31, 20}, {51, 5}};
    EXPECT_EQ(fragments(*layout), expected);
    NSRange fragment;
    // Glyph 40 lies in the third fragment, {31, 20}, which starts at 2 * 12 = 24. The rectangle
    // has the full width of the container, padding included.
    EXPECT_EQ(layout->lineFragmentRectForGlyphAtIndex(40, &fragment), NSMakeRect(0, 24, 110, 12));
    // The rectangle spans y 13 to 25, so it touches the second line (12 to 24) and the third (24
    // to 36). Both count in full, though it is only 50 points wide: glyphs 17 up to 51, which is
    // 34.
    EXPECT_EQ(layout->glyphRangeForBoundingRect(NSMakeRect(0, 13, 50, 12), *view->textContainer()),
              NSMakeRange(17, 34));
    // The text does not end in a line end, so there is no extra line and its rectangle is empty.
    EXPECT_EQ(layout->extraLineFragmentRect(), NSRect{});

    // The container takes the new width, and 510 - 10 = 500 points hold 100 characters. Each
    // paragraph now fits on one line, without the text being set again.
    view->setFrameSize({510, 100});
    EXPECT_EQ(view->textContainer()->containerSize().width, 510);
    expected = {{0, 31}, {31, 25}};
    EXPECT_EQ(fragments(*layout), expected);
}

TEST(LayoutManager, HasAnExtraFragmentAfterAFinalLineEndAndInAnEmptyText) {
    for (std::string text : {"", "a\n", "a\r\n", "a\r", "a\u2029"}) {
        auto view = textView(text);
        auto layout = view->layoutManager();
        ASSERT_TRUE(layout->extraLineFragmentTextContainer()) << text;
        // An empty text has its extra line at the top. Otherwise it stands 12 points down, below
        // the single line of "a".
        EXPECT_EQ(layout->extraLineFragmentRect(), NSMakeRect(0, text.empty() ? 0 : 12, 110, 12)) << text;
    }
    EXPECT_FALSE(textView("a")->layoutManager()->extraLineFragmentTextContainer());
}

TEST(LayoutManager, AKeystrokeLaysOutItsParagraphOnly) {
    std::string text;
    for (int line = 0; line < 200; ++line)
        text += "line " + std::to_string(line) + "\n";
    auto view = textView(text);
    auto layout = view->layoutManager();
    view->setSelectedRange({12, 0}); // in the third line
    // The count runs on from the first layout of the text, so only differences from this point
    // mean anything.
    auto before = layout->laidOutParagraphCount();
    view->insertText("x");
    EXPECT_EQ(layout->laidOutParagraphCount() - before, 1u);
    view->deleteBackward();
    // One paragraph for the typed letter and one for its deletion. Laying out the whole text again
    // would add some 200 each time.
    EXPECT_EQ(layout->laidOutParagraphCount() - before, 2u);
    EXPECT_EQ(view->string(), text);

    // Joining two lines and typing a line feed after a lone carriage return re-lay both.
    view->setString("a\rb\nc");
    before = layout->laidOutParagraphCount();
    // This is between the carriage return and b, so the line feed typed next joins the return into
    // a single line end. That changes the first paragraph's end as well as the text where the
    // second begins, hence two paragraphs.
    view->setSelectedRange({2, 0});
    view->insertText("\n");
    EXPECT_EQ(layout->laidOutParagraphCount() - before, 2u);
    EXPECT_EQ(layout->numberOfGlyphs(), 5u); // a, CR LF, b, LF, c
    EXPECT_EQ(fragments(*layout).size(), 3u);
    // The units are now a, CR, LF, b, LF, c, so position 5 is just before c and the deletion takes
    // the line feed at 4.
    view->setSelectedRange({5, 0});
    view->deleteBackward(); // the line feed after b
    EXPECT_EQ(view->string(), "a\r\nbc");
    EXPECT_EQ(fragments(*layout).size(), 2u);
}

TEST(LayoutManager, KeepsTemporaryAttributesAsRunsThatMoveWithEdits) {
    auto view = textView("one two three");
    auto layout = view->layoutManager();
    NSStringAttributes red{std::nullopt, NSColor::calibratedRGB(1, 0, 0, 1)};
    // The two ranges cover "two" and "three" and leave out the space between them at 7, so they
    // stay separate runs.
    layout->addTemporaryAttributes(red, {4, 3});
    layout->addTemporaryAttributes(red, {8, 5});
    view->setSelectedRange({0, 0});
    // Five units go in before both runs, which moves "two" to 9 and "three" to 13.
    view->insertText("zero ");
    NSRange run;
    ASSERT_TRUE(layout->temporaryAttributesAtCharacterIndex(9, &run));
    EXPECT_EQ(run, NSMakeRange(9, 3));
    // The space has no temporary attributes, but the range is still filled in, with the extent of
    // the gap.
    EXPECT_FALSE(layout->temporaryAttributesAtCharacterIndex(12, &run));
    EXPECT_EQ(run, NSMakeRange(12, 1));
    EXPECT_FALSE(view->textStorage()->attributes(9).foregroundColor); // the text carries none
    // The range covers all 18 units. Colour was the only attribute the runs had, so they disappear
    // instead of staying behind empty.
    layout->removeTemporaryAttribute(NSAttributedStringKey::foregroundColor, {0, 18});
    EXPECT_TRUE(layout->temporaryAttributeRuns().empty());
}

TEST(TextView, PostsTheChangesOfThePersonOnlyAndSubstitutesTheQuotesTheyType) {
    auto scroll = NSTextView::scrollableTextView();
    auto view = std::dynamic_pointer_cast<NSTextView>(scroll->documentView());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isAutomaticQuoteSubstitutionEnabled());
    int changes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(NSTextDidChangeNotification, view, nullptr,
                                                                 [&](const NSNotification&) { ++changes; });
    // Text set by the program keeps its straight quotes, posts nothing and leaves the insertion
    // point at its end, unit 8.
    view->setString("say \"hi\"");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(view->selectedRange(), NSMakeRange(8, 0));
    // The quote after a space becomes an opening one and the quote after x a closing one. The
    // whole insertion counts as one change, however many characters it has.
    view->insertText(" \"x\"");
    EXPECT_EQ(view->string(), "say \"hi\" \u201Cx\u201D");
    EXPECT_EQ(changes, 1);
    view->setAutomaticQuoteSubstitutionEnabled(false);
    view->keyDown(NSEvent::keyEvent(NSEvent::EventType::keyDown, "\"", 39));
    // Selecting posts nothing. The next insertion replaces "say" in a single change.
    view->setSelectedRange({0, 3});
    view->insertText("e\u0301");
    // The delete key takes the e together with its combining accent, so the text then begins with
    // the space.
    view->keyDown(NSEvent::keyEvent(NSEvent::EventType::keyDown, "\x7f", 51));
    EXPECT_EQ(view->string(), " \"hi\" \u201Cx\u201D\"");
    // The first insertion, the typed quote, the replacement of "say" and the deletion make four.
    EXPECT_EQ(changes, 4);
}

TEST(TextView, ScrollableTracksTheScrollViewWidthAndGrowsWithItsText) {
    auto scroll = NSTextView::scrollableTextView();
    scroll->setFrameSize({210, 60});
    auto view = std::dynamic_pointer_cast<NSTextView>(scroll->documentView());
    view->setFont(font);
    EXPECT_EQ(view->frame().width(), 210);
    EXPECT_EQ(view->textContainer()->containerSize().width, 210);
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "line\n";
    view->setString(text);
    EXPECT_EQ(view->frame().height(), 11 * 12); // ten lines and the extra one
    // The height follows the text down again, even to 12 points, which is less than the 60 of the
    // scroll view.
    view->setString("x");
    EXPECT_EQ(view->frame().height(), 12);
}

TEST(TextView, WithoutALayoutManagerKeepsItsTextAndLaysNothingOut) {
    // The container belongs to no layout manager, so the view has nothing to lay its text out
    // with. Setting and typing text must work without one.
    auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, 100, 100), std::make_shared<NSTextContainer>());
    EXPECT_FALSE(view->layoutManager());
    view->setString("text");
    view->insertText("!");
    EXPECT_EQ(view->string(), "text!");
}

// A ruler that marks each line of its client at 10-point steps, wider than itself.
class StepRuler final : public NSRulerView {
public:
    using NSRulerView::NSRulerView;
    void drawHashMarksAndLabels(NSRect) override {
        // The label has 20 characters, so it is 100 points wide and runs from x -20 to 80. It
        // sticks out of a ruler 30 points wide on both sides, which gives the clip something to
        // cut.
        NSStringDrawAtPoint("far too wide a label", {-20, 0}, NSStringAttributes{font});
    }
};

TEST(RulerView, StandsBesideTheClipViewAndIsDrawnClippedToItself) {
    auto scroll = NSTextView::scrollableTextView();
    scroll->setFrameSize({300, 200});
    auto ruler = std::make_shared<StepRuler>(scroll, NSRulerView::Orientation::vertical);
    ruler->setRuleThickness(30);
    ruler->setClipsToBounds(true);
    scroll->setVerticalRulerView(ruler);
    scroll->setHasVerticalRuler(true);
    EXPECT_FALSE(ruler->superview()); // not until the rulers are shown
    scroll->setRulersVisible(true);
    EXPECT_EQ(ruler->superview(), scroll);
    EXPECT_EQ(ruler->frame(), NSMakeRect(0, 0, 30, 200));
    // The ruler takes its 30 points from the left of the clip view, 300 - 30 = 270, and the text
    // view follows that narrower width.
    EXPECT_EQ(scroll->contentView()->frame(), NSMakeRect(30, 0, 270, 200));
    EXPECT_EQ(scroll->documentView()->frame().width(), 270);

    auto list = ruler->recordDisplay();
    // The clip has to stand between saving and restoring the state, or it would still apply to
    // whatever is drawn after the ruler. The minimum size guards the indexing below.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0].kind, NSDrawingCommand::Kind::saveState);
    EXPECT_EQ(list[1].kind, NSDrawingCommand::Kind::clip);
    EXPECT_EQ(list[1].rect, NSMakeRect(0, 0, 30, 200));
    EXPECT_EQ(list[2].kind, NSDrawingCommand::Kind::text);
    EXPECT_EQ(list.back().kind, NSDrawingCommand::Kind::restoreState);
}

TEST(TextCharacters, LineRangesEndAfterEveryKindOfLineEnd) {
    std::u16string text = u"a\nb\r\nc\rd\u2028e";
    struct Case {
        std::size_t index;
        NSRange line;
    };
    // The units are a, LF, b, CR, LF, c, CR, d, the separator and e. A line end belongs to the
    // line it closes, so index 1 gives {0, 2}, and CR LF counts as one end in {2, 3}. Index 10 is
    // the end of the text and belongs to the last line.
    for (auto c : std::vector<Case>{
             {0, {0, 2}}, {1, {0, 2}}, {2, {2, 3}}, {5, {5, 2}}, {7, {7, 2}}, {9, {9, 1}}, {10, {9, 1}}})
        EXPECT_EQ(platform::lineRange(text, {c.index, 0}), c.line) << c.index;
    // The byte 0xFF can't occur in UTF-8, so it turns into the replacement character while the
    // text before it survives the round trip.
    EXPECT_EQ(platform::utf8(platform::utf16("é\U0001D4B3\xff")), "é\U0001D4B3\uFFFD");
}

// Makes the Clear item of a console-like toolbar.
class ClearToolbar final : public NSObject, public NSToolbarDelegate {
public:
    std::vector<NSToolbarItem::Identifier> toolbarDefaultItemIdentifiers(NSToolbar&) override {
        // The delegate names "unknown" but makes no item for it, which lets the test see what the
        // toolbar does with such a name.
        return {NSToolbarItem::flexibleSpace, "clear", "unknown"};
    }
    std::vector<NSToolbarItem::Identifier> toolbarAllowedItemIdentifiers(NSToolbar& toolbar) override {
        return toolbarDefaultItemIdentifiers(toolbar);
    }
    std::shared_ptr<NSToolbarItem>
    toolbarItemForItemIdentifier(NSToolbar&, const NSToolbarItem::Identifier& identifier, bool) override {
        // The flexible space gets null here too, so the item the test finds for it comes from the
        // toolbar itself.
        if (identifier != "clear")
            return nullptr;
        auto item = std::make_shared<NSToolbarItem>(identifier);
        item->setView(std::make_shared<NSButton>());
        return item;
    }
};

class Clearer final : public NSResponder {
public:
    int clears = 0;
    void clear() { ++clears; }
};

TEST(Toolbar, AsksItsDelegateForItsItemsAndHandsTheirActionsToTheirButtons) {
    auto delegate = std::make_shared<ClearToolbar>();
    auto toolbar = std::make_shared<NSToolbar>("bar");
    toolbar->setDelegate(delegate);
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    window->setToolbar(toolbar);
    const auto& items = toolbar->items();
    // Three identifiers give two items, because the one without an item is left out.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->itemIdentifier(), NSToolbarItem::flexibleSpace);
    auto clearer = std::make_shared<Clearer>();
    // Target and action are set on the item after its button exists, and the click is made on the
    // button. The count rises only if the item passes both on to its view.
    items[1]->setTarget(clearer);
    items[1]->setAction(Selector("clear", &Clearer::clear));
    std::dynamic_pointer_cast<NSButton>(items[1]->view())->performClick();
    EXPECT_EQ(clearer->clears, 1);
}

TEST(Application, KnowsItsHiddenWindowsToo) {
    auto shown = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    auto hidden = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    shown->makeKeyAndOrderFront();
    hidden->setContentView(std::make_shared<NSView>());
    hidden->makeKeyAndOrderFront();
    hidden->close();
    auto windows = NSApp()->windows();
    // The list holds the windows that exist, closed ones included, in the order they were made. A
    // window left alive by an earlier test would be counted too.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0], shown);
    EXPECT_EQ(windows[1], hidden);
    EXPECT_EQ(NSApp()->orderedWindows().size(), 1u);
    // This list owns its windows, so it must be emptied before the reset can destroy the hidden
    // one. The application then knows one window, which shows that it does not keep windows alive
    // itself.
    windows.clear();
    hidden.reset();
    EXPECT_EQ(NSApp()->windows().size(), 1u);
}

} // namespace
