#pragma once

#include <AppKit/NSTextAttachment.h>

#include <string>

// The format badge that the row's quality and subtitle menus append to an item's title;
// its cell (QXFormatTextAttachmentCell) draws it.
class QXFormatTextAttachment : public NSTextAttachment {
public:
    explicit QXFormatTextAttachment(std::string string);

    const std::string& string() const { return _string; }

private:
    std::string _string;
};
