#pragma once

#include <AppKit/NSTextAttachment.h>

#include <string>

// A format's name in white bold letters on a small dark grey rounded rectangle, drawn the
// same in light and dark menus.
class QXFormatTextAttachmentCell : public NSTextAttachmentCell {
public:
    explicit QXFormatTextAttachmentCell(std::string string);

    const std::string& string() const { return _string; }

    // The text's size with 8 points more of width.
    NSSize cellSize() const override;
    // The rectangle is the cell frame moved up by 3 points, the text centred in it.
    void draw(NSRect cellFrame, NSView* controlView) override;

private:
    std::string _string;
};
