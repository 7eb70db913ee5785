#pragma once

#include <AppKit/NSStringDrawing.h>

#include <memory>
#include <string>
#include <vector>

class NSTextAttachment;

// Text in runs of the same attributes. An attachment is a run of the one character
// U+FFFC that carries it; its cell decides its size and draws it.
class NSAttributedString {
public:
    struct Run {
        std::string string;
        NSStringAttributes attributes;
    };

    static inline const std::string attachmentCharacter = "\uFFFC";

    NSAttributedString() = default;
    NSAttributedString(std::string string, NSStringAttributes attributes = {});
    explicit NSAttributedString(const std::shared_ptr<NSTextAttachment>& attachment);

    std::string string() const;
    const std::vector<Run>& runs() const { return _runs; }
    std::size_t length() const;
    void append(const NSAttributedString& other);

    // One line: the runs side by side, as high as the highest.
    NSSize size() const;
    // Records the runs side by side from the rectangle's origin, attachments through their cells.
    void draw(NSRect rect) const;

private:
    std::vector<Run> _runs;
};
