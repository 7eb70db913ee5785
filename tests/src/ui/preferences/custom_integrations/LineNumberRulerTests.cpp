// The line numbers beside the code: which numbers, where, and when they are drawn again.
#include "ui/preferences/custom_integrations/LineNumberRulerView.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextView.h>
#include <Foundation/NotificationCenter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A drawn number and the origin of its rectangle. Equality on the position is exact, so expected
// values are best built from the same arithmetic as line and oneDigit; scrolled positions are
// compared with EXPECT_NEAR instead.
struct Label {
    std::string text;
    NSPoint at;
    friend bool operator==(const Label&, const Label&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Label& l) {
        return out << "\"" << l.text << "\" at " << l.at.x << "," << l.at.y;
    }
};

// A code view as the editor sets it up: 400 points wide (370 for the text: 55 characters
// of 6.5 points a line), lines 15.6 points high, with its ruler.
struct Editor {
    // The ruler is tied in twice: it gets the text view as its client and is set as the scroll
    // view's vertical ruler. The two observers are registered here by hand, one for the text
    // view's frame and one for its text; without them typing or resizing would not mark the ruler
    // for redrawing.
    explicit Editor(const std::string& text, CGFloat fontSize = 13) {
        scroll = NSTextView::scrollableTextView();
        scroll->setFrameSize({400, 300});
        textView = std::dynamic_pointer_cast<NSTextView>(scroll->documentView());
        textView->setString(text);
        textView->setFont(NSFont::monospacedSystemFont(fontSize, NSFont::Weight::regular));
        ruler = std::make_shared<LineNumberRulerView>(textView);
        scroll->setVerticalRulerView(ruler);
        scroll->setHasVerticalRuler(true);
        scroll->setRulersVisible(true);
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(ruler, &LineNumberRulerView::_setNeedsDisplay, NSView::frameDidChangeNotification,
                           textView);
        center.addObserver(ruler, &LineNumberRulerView::_setNeedsDisplay, NSTextDidChangeNotification,
                           textView);
    }
    // Recording a display also clears the ruler's needsDisplay flag, which the redraw test relies
    // on to start from a clean state.
    std::vector<NSDrawingCommand> drawing() const { return ruler->recordDisplay(); }
    // Draws afresh at each call and keeps only the text commands, so the clip and other drawing do
    // not appear among the labels.
    std::vector<Label> labels() const {
        std::vector<Label> found;
        for (const auto& command : drawing())
            if (command.kind == NSDrawingCommand::Kind::text)
                found.push_back({command.text, command.rect.origin});
        return found;
    }
    std::shared_ptr<NSScrollView> scroll;
    std::shared_ptr<NSTextView> textView;
    std::shared_ptr<LineNumberRulerView> ruler;
};

// 13-point text times 1.2 gives the 15.6-point line height.
const double line = 13 * 1.2;
// The left edge of a single digit: the 30-point ruler less a 4-point margin less one 6.5-point
// character, so 19.5.
const double oneDigit = 30 - 4 - 6.5;

TEST(LineNumberRuler, NumbersEveryLineOnceAndTheEmptyLastLine) {
    struct Case {
        std::string text;
        std::vector<Label> labels;
    };
    std::string wrapped(150, 'x'); // 55 + 55 + 40 characters
    // Numbers follow the line ends in the text, not the lines on screen: 150 characters wrap onto
    // three lines under the number 1, so "2" stands at 3 * 15.6 = 46.8. A carriage return with its
    // line feed makes one line, and text ending in a line feed gets a number for the empty line
    // after it.
    std::vector<Case> cases = {
        {"", {{"1", {oneDigit, 0}}}},
        {"a\nb\n", {{"1", {oneDigit, 0}}, {"2", {oneDigit, line}}, {"3", {oneDigit, 2 * line}}}},
        {wrapped + "\nb", {{"1", {oneDigit, 0}}, {"2", {oneDigit, 3 * line}}}},
        {"a\r\nb\rc", {{"1", {oneDigit, 0}}, {"2", {oneDigit, line}}, {"3", {oneDigit, 2 * line}}}},
    };
    for (const auto& c : cases) {
        Editor editor(c.text);
        EXPECT_EQ(editor.labels(), c.labels) << c.text;
    }
}

TEST(LineNumberRuler, ScrolledDownCountsTheLineFeedsBeforeTheFirstLineInSight) {
    struct Case {
        std::string lineEnd;
        std::string first;
    };
    // A lone carriage return ends a line but is not counted.
    for (const auto& c : std::vector<Case>{{"\n", "40"}, {"\r\n", "40"}, {"\r", "1"}}) {
        std::string text;
        for (int i = 1; i <= 100; ++i)
            text += "line " + std::to_string(i) + c.lineEnd;
        Editor editor(text);
        // Just past the top of line 40, so that no sliver of line 39 is left in sight.
        editor.scroll->contentView()->scroll({0, 39 * line + 0.001});
        auto labels = editor.labels();
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front().text, c.first) << "line end " << c.lineEnd.size();
        EXPECT_NEAR(labels.front().at.y, 0, 0.01);
        EXPECT_NEAR(labels[1].at.y, line, 0.01);
        // 300 / 15.6 is about 19.2, so 20 lines touch the view; the limit leaves one to spare.
        EXPECT_LE(labels.size(), 21u); // the lines in sight and no more
    }
}

TEST(LineNumberRuler, RightAlignsLabelsAndClipsThoseWiderThanItself) {
    // At 40 points a character is 20 wide: "10" needs 40 of the 30-point ruler.
    Editor editor("1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 40);
    // Ten lines of 48 points need 480, more than the 300 the editor starts with, so the view grows
    // to show the last one.
    editor.scroll->setFrameSize({400, 1000});
    auto drawing = editor.drawing();
    ASSERT_GE(drawing.size(), 2u);
    // The clip has to come before the labels to take effect on them. It matters for "10", which
    // starts at 30 - 4 - 40 = -14, outside the ruler's left edge.
    EXPECT_EQ(drawing[1].kind, NSDrawingCommand::Kind::clip);
    EXPECT_EQ(drawing[1].rect, NSMakeRect(0, 0, 30, 1000));
    auto labels = editor.labels();
    ASSERT_EQ(labels.size(), 10u);
    EXPECT_EQ(labels[0].at.x, 30 - 4 - 20);
    EXPECT_EQ(labels[9], (Label{"10", {30 - 4 - 40, 9 * 48}}));
}

// Both observers are exercised: the insertion reports a text change, and resizing the scroll view
// changes the text view's frame. The labels() call in between draws, so the flag is down again
// before the second check.
TEST(LineNumberRuler, TypingAndResizingAskForARedraw) {
    Editor editor("a");
    editor.drawing();
    EXPECT_FALSE(editor.ruler->needsDisplay());
    editor.textView->insertText("\nb");
    EXPECT_TRUE(editor.ruler->needsDisplay());
    EXPECT_EQ(editor.labels().size(), 2u);
    EXPECT_FALSE(editor.ruler->needsDisplay());
    editor.scroll->setFrameSize({300, 300});
    EXPECT_TRUE(editor.ruler->needsDisplay());
}

// The client can be swapped for any view after setup. With no text to number, the ruler must still
// get through a display without producing labels.
TEST(LineNumberRuler, DrawsNothingForAClientThatIsNoTextView) {
    Editor editor("a");
    editor.ruler->setClientView(std::make_shared<NSView>());
    EXPECT_TRUE(editor.labels().empty());
}

} // namespace
