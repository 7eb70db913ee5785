// The format badge of the quality and subtitle menus.
#include "ui/main_window/table_view/QXFormatTextAttachment.h"
#include "ui/main_window/table_view/QXFormatTextAttachmentCell.h"

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSGraphicsContext.h>

#include <gtest/gtest.h>

namespace {

using Kind = NSDrawingCommand::Kind;
using Shape = NSDrawingCommand::Shape;

// The text goes to the attachment and to its cell separately, because each keeps a string of its
// own that the tests read back.
std::shared_ptr<QXFormatTextAttachment> badge(const std::string& text) {
    auto attachment = std::make_shared<QXFormatTextAttachment>(text);
    attachment->setAttachmentCell(std::make_shared<QXFormatTextAttachmentCell>(text));
    return attachment;
}

TEST(FormatBadgeTest, TheBadgeIsItsTextWithRoomOnBothSides) {
    const CGFloat line = NSFont::boldSystemFont(11).defaultLineHeight();
    // A badge is 5.5 points a character plus 8 for the margins: "MP4" gives 16.5 + 8 = 24.5, "WebM
    // Audio" 55 + 8 = 63, and an empty text still leaves the 8.
    for (auto [text, width] :
         {std::pair{"", 8.0}, std::pair{"MP4", 3 * 5.5 + 8}, std::pair{"WebM Audio", 10 * 5.5 + 8}}) {
        auto attachment = badge(text);
        EXPECT_EQ(attachment->string(), text);
        EXPECT_FALSE(attachment->contents());
        EXPECT_FALSE(attachment->fileType());
        auto cell = std::static_pointer_cast<QXFormatTextAttachmentCell>(attachment->attachmentCell());
        EXPECT_EQ(cell->string(), text);
        EXPECT_EQ(cell->stringValue(), text);
        EXPECT_EQ(cell->type(), NSCell::CellType::textCell);
        EXPECT_EQ(cell->attachment(), attachment);
        EXPECT_EQ(cell->cellSize(), (NSSize{width, line})) << text;
    }
}

TEST(FormatBadgeTest, ItDrawsAGreyRoundedRectangleRaisedThreePointsWithTheTextCentred) {
    // The six characters before the badge take 6 points each, so the badge's cell starts at x = 10
    // + 36 = 46.
    auto title = NSAttributedString("1080p ");
    title.append(NSAttributedString(badge("MP4")));
    auto list = NSRecordDrawing({200, 20}, false, [&] { title.draw(NSMakeRect(10, 2, 200, 20)); });
    auto fill = std::find_if(list.begin(), list.end(), [](const auto& c) { return c.kind == Kind::fill; });
    ASSERT_NE(fill, list.end());
    auto cellFrame = NSMakeRect(10 + 6 * 6.0, 2, 3 * 5.5 + 8, NSFont::boldSystemFont(11).defaultLineHeight());
    // Only the origin moves, from y = 2 to y = 5; the width and the line height stay those of the
    // cell.
    auto expected = NSMakeRect(cellFrame.minX(), cellFrame.minY() + 3, cellFrame.width(), cellFrame.height());
    EXPECT_EQ(fill->shape, Shape::roundedRect);
    EXPECT_EQ(fill->rect, expected);
    EXPECT_EQ(fill->xRadius, 2.0);
    EXPECT_EQ(fill->yRadius, 2.0);
    EXPECT_EQ(fill->color, NSColor::darkGray());
    // Looked up by its text, since the words before the badge are drawn too.
    auto text = std::find_if(list.begin(), list.end(), [](const auto& c) { return c.text == "MP4"; });
    ASSERT_NE(text, list.end());
    EXPECT_EQ(text->color, NSColor::white());
    EXPECT_EQ(text->font, NSFont::boldSystemFont(11));
    EXPECT_EQ(text->rect.midX(), expected.midX());
    EXPECT_EQ(text->rect.midY(), expected.midY());
    // The text is 16.5 points wide in a badge of 24.5, so centring leaves 4 points on each side.
    // Its height is that of the whole badge.
    EXPECT_EQ(text->rect.size, (NSSize{3 * 5.5, expected.height()}));
}

} // namespace
