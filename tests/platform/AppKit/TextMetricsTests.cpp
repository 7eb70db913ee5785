/*
 * Pins down the arithmetic by which text is measured, cut and drawn. Everything rests on the
 * grapheme cluster: each one advances by half the font size, and a line is 1.2 times the font size
 * high. The tests build on each other, from counting clusters through sizes and truncation to what
 * a text field and an attributed string with an attachment record as drawing commands.
 */
#include <AppKit/NSAttributedString.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTextAttachment.h>
#include <AppKit/NSTextField.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string eAcute = "e\u0301";                                    // e and a combining acute accent
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one ZWJ sequence
const std::string flag = "\U0001F1FA\U0001F1E6";                         // two regional indicators
const std::string thumbsUp = "\U0001F44D\U0001F3FD";                     // with a skin tone

TEST(TextMetrics, GraphemeClustersAreWhatAReaderCountsAsCharacters) {
    struct Case {
        std::string text;
        std::size_t clusters;
    };
    // Four regional indicators in a row pair up into two flags, and a carriage return with its
    // newline counts as one cluster.
    std::vector<Case> cases = {
        {"", 0},     {"abc", 3},      {"caf" + eAcute, 4}, {family, 1}, {flag + flag, 2}, {thumbsUp + "!", 2},
        {"\r\n", 1}, {"\xff\xfe", 2}, // bytes that are no UTF-8 count one each
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSGraphemeClusterCount(c.text), c.clusters) << c.text;
}

TEST(TextMetrics, SizeIsTheAdvanceOfEachClusterAndALineHeightPerLine) {
    auto font = NSFont::systemFont(10);
    EXPECT_EQ(font.clusterAdvance(), 5);
    EXPECT_DOUBLE_EQ(font.defaultLineHeight(), 12);
    EXPECT_EQ(NSStringSize("caf" + eAcute, {font}), (NSSize{20, 12}));
    // The first line has three clusters, the family and two letters, so the width is 15, that of
    // the widest line. Two lines of 12 give the height of 24.
    EXPECT_EQ(NSStringSize(family + "ab\nx", {font}), (NSSize{15, 24}));
    // Fonts of one size measure alike, whatever their weight.
    EXPECT_EQ(NSStringSize("abc", {NSFont::boldSystemFont(10)}), NSStringSize("abc", {font}));
    auto plain = NSStringSize("ab", {}); // the default font is 12 points
    // Two clusters of 6 points, half of the default 12.
    EXPECT_EQ(plain.width, 12);
    EXPECT_DOUBLE_EQ(plain.height, 14.4);
}

TEST(TextMetrics, TruncationCutsOnClusterBoundariesWhereTheModeSays) {
    auto font = NSFont::systemFont(10); // 5 points a cluster
    using Mode = NSLineBreakMode;
    struct Case {
        std::string text;
        CGFloat width;
        Mode mode;
        std::string shown;
    };
    // The width divided by 5 gives the places, and the ellipsis takes one. In 30 points that
    // leaves five clusters; cutting in the middle gives three to the start and two to the end.
    // Clipping returns the text whole and leaves the cutting to the drawing.
    std::vector<Case> cases = {
        {"abcdef", 30, Mode::byTruncatingTail, "abcdef"}, // fits exactly
        {"abcdefg", 30, Mode::byTruncatingTail, "abcde\u2026"},
        {"abcdefg", 30, Mode::byTruncatingHead, "\u2026cdefg"},
        {"abcdefg", 30, Mode::byTruncatingMiddle, "abc\u2026fg"},
        {"abcdefg", 30, Mode::byClipping, "abcdefg"},
        {"abcd" + eAcute + "fg", 25, Mode::byTruncatingTail,
         "abcd\u2026"}, // the accent stays with its letter
        {"abc" + eAcute + "fg", 25, Mode::byTruncatingTail, "abc" + eAcute + "\u2026"},
        {"ab" + family + family + "cd", 20, Mode::byTruncatingTail, "ab" + family + "\u2026"},
        {flag + flag + flag, 10, Mode::byTruncatingTail, flag + "\u2026"},
        {"abc", 3, Mode::byTruncatingTail, "\u2026"}, // not even one cluster fits
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSTruncatedString(c.text, c.width, font, c.mode), c.shown) << c.text << " in " << c.width;
}

TEST(TextMetrics, ATextFieldDrawsItsTextCutToItsWidth) {
    auto field = NSTextField::labelWithString(std::string(10'000, 'x') + eAcute);
    field->setFont(NSFont::systemFont(10));
    field->setFrame(NSMakeRect(0, 0, 54, 14)); // 50 points inside the insets: nine clusters and the ellipsis
    auto list = field->recordDisplay();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, NSDrawingCommand::Kind::text);
    EXPECT_EQ(list[0].text, std::string(9, 'x') + "\u2026");
    // Two points of inset on each side turn the width of 54 into 50, starting at 2.
    EXPECT_EQ(list[0].rect, NSMakeRect(2, 0, 50, 14));
    EXPECT_EQ(list[0].font, NSFont::systemFont(10));

    field->setLineBreakMode(NSLineBreakMode::byTruncatingHead);
    // Ten places again: the ellipsis, eight letters and the accented one, whose two code points
    // count as one.
    EXPECT_EQ(field->displayedString(), "\u2026" + std::string(8, 'x') + eAcute);
    field->setStringValue("");
    field->setPlaceholderString("Search");
    EXPECT_EQ(field->recordDisplay().at(0).text, "Search");
}

// Has a fixed size and draws a known word into the frame it is given, so the recorded command
// shows where the cell was placed.
struct BadgeCell : NSTextAttachmentCell {
    using NSTextAttachmentCell::NSTextAttachmentCell;
    NSSize cellSize() const override { return {30, 20}; }
    void draw(NSRect frame, NSView*) override { NSStringDrawInRect("badge", frame, {}); }
};

TEST(TextMetrics, AnAttachmentTakesItsCellsSizeInAttributedText) {
    auto attachment = std::make_shared<NSTextAttachment>();
    auto cell = std::make_shared<BadgeCell>("MP4");
    attachment->setAttachmentCell(cell);
    EXPECT_EQ(cell->attachment(), attachment);
    EXPECT_EQ(cell->stringValue(), "MP4");

    NSAttributedString title("1080p ", {NSFont::systemFont(10)});
    title.append(NSAttributedString(attachment));
    EXPECT_EQ(title.string(), "1080p " + NSAttributedString::attachmentCharacter);
    // Six characters and one for the attachment.
    EXPECT_EQ(title.length(), 7u);
    // The height is that of the taller part: 20 for the cell against 12 for the text.
    EXPECT_EQ(title.size(), (NSSize{60, 20})); // 6 clusters of 5 points, then the cell

    auto list = NSRecordDrawing({100, 20}, false, [&] { title.draw(NSMakeRect(0, 0, 100, 20)); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "1080p ");
    EXPECT_EQ(list[1].text, "badge");
    // The cell starts where the text ends, at 6 times 5 points.
    EXPECT_EQ(list[1].rect, NSMakeRect(30, 0, 30, 20));
}

} // namespace
