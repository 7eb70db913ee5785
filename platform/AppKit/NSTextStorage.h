#pragma once

#include <AppKit/AttributeRuns.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSRange.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class NSLayoutManager;

// The text of a text view with its attributes, in UTF-16 units as the text system counts
// them, and the layout managers that lay it out. Every change tells them what changed.
// Main thread only.
class NSTextStorage : public NSObject, public std::enable_shared_from_this<NSTextStorage> {
public:
    NSTextStorage() = default;
    explicit NSTextStorage(std::string_view text, const NSStringAttributes& attributes = {});

    const std::u16string& characters() const { return _characters; }
    std::size_t length() const { return _characters.size(); }
    // The text as UTF-8.
    const std::string& string() const;

    // The new characters take `attributes`.
    void replaceCharacters(NSRange range, std::u16string_view text, const NSStringAttributes& attributes);
    // The new characters take the attributes of the first replaced one, or of the one
    // before when none is replaced.
    void replaceCharacters(NSRange range, std::u16string_view text);
    void setAttributes(const NSStringAttributes& attributes, NSRange range);
    void addAttributes(const NSStringAttributes& attributes, NSRange range);
    void removeAttribute(NSAttributedStringKey key, NSRange range);
    // What the character at the index carries (nothing in a range without attributes),
    // and the range over which that holds.
    NSStringAttributes attributes(std::size_t index, NSRange* effectiveRange = nullptr) const;
    const platform::AttributeRuns& attributeRuns() const { return _attributes; }

    const std::vector<std::shared_ptr<NSLayoutManager>>& layoutManagers() const { return _layoutManagers; }
    void addLayoutManager(const std::shared_ptr<NSLayoutManager>& layoutManager);
    void removeLayoutManager(const std::shared_ptr<NSLayoutManager>& layoutManager);

private:
    // Tells the layout managers: `range` (of the new text) was edited and the text grew by
    // `changeInLength`; attributes alone when `charactersChanged` is false.
    void edited(NSRange range, std::ptrdiff_t changeInLength, bool charactersChanged);
    NSRange clamped(NSRange range) const;

    std::u16string _characters;
    platform::AttributeRuns _attributes;
    std::vector<std::shared_ptr<NSLayoutManager>> _layoutManagers;
    mutable std::string _utf8;
    mutable bool _utf8Valid = true;
};
