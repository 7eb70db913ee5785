#pragma once

#include <AppKit/NSCell.h>
#include <Foundation/Data.h>

#include <memory>
#include <optional>
#include <string>

class NSTextAttachment;

// The cell that measures and draws an attachment inside a line of text.
class NSTextAttachmentCell : public NSCell {
public:
    using NSCell::NSCell;

    std::shared_ptr<NSTextAttachment> attachment() const { return _attachment.lock(); }
    void setAttachment(const std::shared_ptr<NSTextAttachment>& attachment) { _attachment = attachment; }

private:
    std::weak_ptr<NSTextAttachment> _attachment;
};

// Something that stands in a line of text as one character: its cell gives its size and
// draws it.
class NSTextAttachment : public NSObject, public std::enable_shared_from_this<NSTextAttachment> {
public:
    NSTextAttachment(std::optional<Data> contents = std::nullopt,
                     std::optional<std::string> type = std::nullopt)
        : _contents(std::move(contents)), _fileType(std::move(type)) {}

    const std::optional<Data>& contents() const { return _contents; }
    const std::optional<std::string>& fileType() const { return _fileType; }
    const std::shared_ptr<NSTextAttachmentCell>& attachmentCell() const { return _cell; }
    // The cell learns its attachment.
    void setAttachmentCell(std::shared_ptr<NSTextAttachmentCell> cell);

private:
    std::optional<Data> _contents;
    std::optional<std::string> _fileType;
    std::shared_ptr<NSTextAttachmentCell> _cell;
};
