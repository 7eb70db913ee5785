/*
 * Keeps UTF-16 characters and their attribute runs in step and reports edits to the attached
 * layout managers. The editing methods clamp the range, change the data and call edited last, so a
 * layout manager that reads the storage in processEditing finds the new state. The UTF-8 form is
 * built on demand and goes stale whenever characters are replaced.
 */
#include <AppKit/NSTextStorage.h>

#include <AppKit/NSLayoutManager.h>
#include <AppKit/TextCharacters.h>
#include <Foundation/MainThread.h>

#include <algorithm>

NSTextStorage::NSTextStorage(std::string_view text, const NSStringAttributes& attributes)
    : _characters(platform::utf16(text)), _utf8Valid(false) {
    _attributes.set({0, _characters.size()}, attributes);
}

// The reference points at the cache, so its content changes with the first call after an edit.
const std::string& NSTextStorage::string() const {
    if (!_utf8Valid) {
        _utf8 = platform::utf8(_characters);
        _utf8Valid = true;
    }
    return _utf8;
}

NSRange NSTextStorage::clamped(NSRange range) const {
    // The location is capped first so that the subtraction cannot wrap around. With 10 characters,
    // {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    auto location = std::min(range.location, _characters.size());
    return {location, std::min(range.length, _characters.size() - location)};
}

void NSTextStorage::replaceCharacters(NSRange range, std::u16string_view text) {
    range = clamped(range);
    // Replacing {4, 2} copies the attributes at 4, inserting at {4, 0} those at 3, and inserting
    // at 0 those of the first character.
    std::size_t source = range.length > 0 ? range.location : range.location > 0 ? range.location - 1 : 0;
    replaceCharacters(range, text, _characters.empty() ? NSStringAttributes{} : attributes(source));
}

void NSTextStorage::replaceCharacters(NSRange range, std::u16string_view text,
                                      const NSStringAttributes& attributes) {
    platform::assertMainThread();
    range = clamped(range);
    _characters.replace(range.location, range.length, text);
    _utf8Valid = false;
    // Takes the range in old coordinates; the call after it uses the new length.
    _attributes.replace(range, text.size());
    _attributes.set({range.location, text.size()}, attributes);
    // Replacing 3 units by 5 reports length 5 and change 2; the signed casts let a shrinking edit
    // come out negative.
    edited({range.location, text.size()},
           static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(range.length), true);
}

void NSTextStorage::setAttributes(const NSStringAttributes& attributes, NSRange range) {
    range = clamped(range);
    _attributes.set(range, attributes);
    edited(range, 0, false);
}

void NSTextStorage::addAttributes(const NSStringAttributes& attributes, NSRange range) {
    range = clamped(range);
    _attributes.add(range, attributes);
    edited(range, 0, false);
}

void NSTextStorage::removeAttribute(NSAttributedStringKey key, NSRange range) {
    range = clamped(range);
    _attributes.remove(range, key);
    edited(range, 0, false);
}

NSStringAttributes NSTextStorage::attributes(std::size_t index, NSRange* effectiveRange) const {
    const auto* found = _attributes.at(index, effectiveRange, _characters.size());
    return found ? *found : NSStringAttributes{};
}

void NSTextStorage::addLayoutManager(const std::shared_ptr<NSLayoutManager>& layoutManager) {
    if (!layoutManager ||
        std::find(_layoutManagers.begin(), _layoutManagers.end(), layoutManager) != _layoutManagers.end())
        return;
    // Must come before setTextStorage below, because removal clears the layout manager's link to
    // its storage.
    if (auto previous = layoutManager->textStorage())
        previous->removeLayoutManager(layoutManager);
    _layoutManagers.push_back(layoutManager);
    layoutManager->setTextStorage(weak_from_this());
}

void NSTextStorage::removeLayoutManager(const std::shared_ptr<NSLayoutManager>& layoutManager) {
    if (std::erase(_layoutManagers, layoutManager) > 0)
        layoutManager->setTextStorage({});
}

void NSTextStorage::edited(NSRange range, std::ptrdiff_t changeInLength, bool charactersChanged) {
    for (const auto& layoutManager : _layoutManagers)
        layoutManager->processEditing(*this, range, changeInLength, charactersChanged);
}
