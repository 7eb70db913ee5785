/*
 * Turns keystrokes, pastes and calls from code into edits of a text storage, then fits the view to
 * the laid-out text. The person's edits run from keyDown through insertText or the delete methods
 * into replaceByUser, which posts the change notification; setString goes to the storage directly.
 * Width flows from the frame to the container through trackContainerWidth, and height comes back
 * from the layout through sizeToFit. The container's link to the view needs a shared owner, so
 * adoptContainer makes it after construction, in whichever of its callers runs first.
 */
#include <AppKit/NSTextView.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSLayoutManager.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextContainer.h>
#include <AppKit/NSTextStorage.h>
#include <AppKit/TextCharacters.h>
#include <Foundation/MainThread.h>

#include <algorithm>
#include <cmath>

namespace {

// Where a typed quote opens rather than closes: at the start, after a space, a line end
// or an opening bracket or quote.
bool opensQuote(std::u16string_view text, std::size_t at) {
    if (at == 0)
        return true;
    char16_t before = text[at - 1];
    return before == u' ' || before == u'\t' || platform::isLineTerminator(before) || before == u'(' ||
           before == u'[' || before == u'{' || before == u'\u201C' || before == u'\u2018' || before == u'<';
}

std::shared_ptr<NSTextContainer> defaultContainer(NSRect frame) {
    // The unbounded height lets the text run on downwards; the width alone wraps it.
    auto container = std::make_shared<NSTextContainer>(NSSize{frame.width(), NSTextContainer::unbounded});
    container->setWidthTracksTextView(true);
    return container;
}

} // namespace

NSTextView::NSTextView() : NSTextView(NSRect{}) {}

NSTextView::NSTextView(NSRect frame) : NSTextView(frame, defaultContainer(frame)) {
    // The text storage owns the layout manager, which owns the container.
    auto layoutManager = std::make_shared<NSLayoutManager>();
    layoutManager->addTextContainer(_textContainer);
    // From here the storage keeps the layout manager alive. The container holds it weakly, so
    // without this call it would end with the local pointer.
    _textStorage->addLayoutManager(layoutManager);
}

NSTextView::NSTextView(NSRect frame, std::shared_ptr<NSTextContainer> container)
    : NSView(frame), _textStorage(std::make_shared<NSTextStorage>()), _textContainer(std::move(container)) {
    // A container that already belongs to a layout manager brings it along, and addLayoutManager
    // takes it away from its earlier storage.
    if (auto layoutManager = this->layoutManager())
        _textStorage->addLayoutManager(layoutManager);
    setPostsFrameChangedNotifications(true);
}

NSTextView::~NSTextView() = default;

std::shared_ptr<NSScrollView> NSTextView::scrollableTextView() {
    auto scrollView = std::make_shared<NSScrollView>();
    scrollView->awakeFromNib();
    NSSize content = scrollView->contentView()->frame().size;
    auto textView = std::make_shared<NSTextView>(NSRect{{0, 0}, content});
    // sizeToFit clamps to this minimum, so a short text still covers the visible height.
    textView->setMinSize({0, content.height});
    textView->setAutoresizingMask({NSView::AutoresizingMask::width});
    scrollView->setHasVerticalScroller(true);
    scrollView->setDocumentView(textView);
    return scrollView;
}

void NSTextView::adoptContainer() {
    // weak_from_this is expired while the constructor runs, so the link waits for a later call;
    // the flag then keeps it from being made again.
    if (_adopted || weak_from_this().expired() || !_textContainer)
        return;
    _adopted = true;
    _textContainer->setTextView(sharedAs<NSTextView>());
}

std::shared_ptr<NSLayoutManager> NSTextView::layoutManager() const {
    return _textContainer ? _textContainer->layoutManager() : nullptr;
}

const std::string& NSTextView::string() const {
    return _textStorage->string();
}

void NSTextView::setString(std::string_view text) {
    platform::assertMainThread();
    adoptContainer();
    auto characters = platform::utf16(text);
    _textStorage->replaceCharacters({0, _textStorage->length()}, characters, typingAttributes());
    // Written directly instead of through setSelectedRange, so no selection notification goes out
    // either.
    _selectedRange = {_textStorage->length(), 0};
    sizeToFit();
}

void NSTextView::setTextContainerInset(NSSize inset) {
    _textContainerInset = inset;
    // The container's width comes first, since sizeToFit measures the layout that results from it.
    trackContainerWidth();
    sizeToFit();
}

NSStringAttributes NSTextView::typingAttributes() const {
    return NSStringAttributes{_font, _textColor};
}

void NSTextView::setFont(std::optional<NSFont> font) {
    adoptContainer();
    _font = std::move(font);
    if (_textStorage->length() > 0) {
        if (_font)
            _textStorage->addAttributes(NSStringAttributes{_font}, {0, _textStorage->length()});
        else
            _textStorage->removeAttribute(NSAttributedStringKey::font, {0, _textStorage->length()});
    }
    // A font changes the measurements, so the view is fitted again; setTextColor only needs a
    // redraw.
    sizeToFit();
    setNeedsDisplay(true);
}

void NSTextView::setTextColor(std::optional<NSColor> color) {
    _textColor = std::move(color);
    if (_textStorage->length() > 0) {
        if (_textColor)
            _textStorage->addAttributes(NSStringAttributes{std::nullopt, _textColor},
                                        {0, _textStorage->length()});
        else
            _textStorage->removeAttribute(NSAttributedStringKey::foregroundColor,
                                          {0, _textStorage->length()});
    }
    setNeedsDisplay(true);
}

void NSTextView::setSelectedRange(NSRange range) {
    auto length = _textStorage->length();
    // Capping the location first keeps length - location from wrapping around. In a text of 10
    // units, {7, 9} becomes {7, 3}.
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    if (range == _selectedRange)
        return;
    _selectedRange = range;
    // sharedAs needs a shared owner, so a view without one changes its selection silently.
    if (!weak_from_this().expired())
        NotificationCenter::defaultCenter().post(didChangeSelectionNotification, sharedAs<NSTextView>());
}

void NSTextView::replaceByUser(NSRange range, std::u16string_view text) {
    platform::assertMainThread();
    // Typing, deleting and pasting all end here, so this one check covers them.
    if (!_editable)
        return;
    adoptContainer();
    _textStorage->replaceCharacters(range, text, typingAttributes());
    // Typing two units over the selection {4, 3} leaves the insertion point at 6.
    _selectedRange = {range.location + text.size(), 0};
    sizeToFit();
    setNeedsDisplay(true);
    if (!weak_from_this().expired())
        NotificationCenter::defaultCenter().post(NSTextDidChangeNotification, sharedAs<NSTextView>());
}

void NSTextView::insertText(std::string_view typed) {
    auto text = platform::utf16(typed);
    if (_automaticQuoteSubstitution) {
        // This view into the storage stays valid through the loop, which changes `text` alone; the
        // storage is edited afterwards.
        std::u16string_view before(_textStorage->characters());
        before = before.substr(0, _selectedRange.location);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != u'"' && text[i] != u'\'')
                continue;
            // The first unit looks back at the storage, later ones at the typed text, where
            // earlier quotes are already curly. A double and a single quote typed together at the
            // start both open, because the second finds an opening curly quote before it.
            bool opens = i == 0 ? opensQuote(before, before.size()) : opensQuote(text, i);
            if (text[i] == u'"')
                text[i] = opens ? u'\u201C' : u'\u201D';
            else
                text[i] = opens ? u'\u2018' : u'\u2019';
        }
    }
    replaceByUser(_selectedRange, text);
}

void NSTextView::insertNewline() {
    replaceByUser(_selectedRange, u"\n");
}

void NSTextView::deleteBackward() {
    if (_selectedRange.length > 0) {
        replaceByUser(_selectedRange, u"");
        return;
    }
    if (_selectedRange.location == 0)
        return;
    platform::TextCharacters characters(_textStorage->characters());
    // Removes back to where the previous character starts, which can be more than one unit: if
    // previous gives 3 for an insertion point at 5, {3, 2} goes.
    auto start = characters.previous(_selectedRange.location);
    replaceByUser({start, _selectedRange.location - start}, u"");
}

void NSTextView::deleteForward() {
    if (_selectedRange.length > 0) {
        replaceByUser(_selectedRange, u"");
        return;
    }
    if (_selectedRange.location >= _textStorage->length())
        return;
    platform::TextCharacters characters(_textStorage->characters());
    auto end = characters.next(_selectedRange.location);
    replaceByUser({_selectedRange.location, end - _selectedRange.location}, u"");
}

void NSTextView::selectAll() {
    setSelectedRange({0, _textStorage->length()});
}

void NSTextView::paste() {
    auto text = NSPasteboard::general()->string(NSPasteboard::PasteboardType::string);
    // Pasted text skips insertText, so its straight quotes stay straight.
    if (text)
        replaceByUser(_selectedRange, platform::utf16(*text));
}

void NSTextView::keyDown(const NSEvent& event) {
    const auto& characters = event.characters();
    // Delete, forward delete and Return, by their characters as the keyboard sends them.
    if (characters == "\x7f" || characters == "\b") {
        deleteBackward();
        return;
    }
    if (characters == "\xEF\x9C\xA8") {
        deleteForward();
        return;
    }
    if (characters == "\r" || characters == "\n") {
        insertNewline();
        return;
    }
    // Backspace, Return and newline also lie below 0x20, so they must be handled before this test.
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative where char is signed;
    // without it, accented letters would go to the superclass.
    if (characters.empty() || static_cast<unsigned char>(characters[0]) < 0x20) {
        NSView::keyDown(event);
        return;
    }
    insertText(characters);
}

void NSTextView::trackContainerWidth() {
    if (!_textContainer || !_textContainer->widthTracksTextView())
        return;
    auto size = _textContainer->containerSize();
    // A frame 200 wide with an inset of 10 leaves 180; one narrower than both insets gives 0
    // rather than a negative width.
    size.width = std::max(0.0, frame().width() - 2 * _textContainerInset.width);
    _textContainer->setContainerSize(size);
}

void NSTextView::setFrameSize(NSSize size) {
    adoptContainer();
    // Compared before the base call overwrites the old width.
    bool widthChanged = size.width != frame().width();
    NSView::setFrameSize(size);
    if (widthChanged) {
        // Reads the new frame, so it must follow the base call.
        trackContainerWidth();
        sizeToFit();
    }
}

void NSTextView::sizeToFit() {
    auto layout = layoutManager();
    if (!layout || !_textContainer || !_verticallyResizable)
        return;
    auto used = layout->usedRectForTextContainer(*_textContainer);
    NSSize size = frame().size;
    // Rounding up keeps the last line from losing a fraction: 40.2 used with an inset of 5 makes
    // 50.2, so 51 before clamping.
    size.height = std::clamp(std::ceil(used.height() + 2 * _textContainerInset.height), _minSize.height,
                             _maxSize.height);
    if (_horizontallyResizable)
        size.width = std::clamp(std::ceil(used.width() + 2 * _textContainerInset.width), _minSize.width,
                                _maxSize.width);
    // Calls the base version because this class's own setFrameSize would call sizeToFit again on a
    // changed width.
    if (size != frame().size)
        NSView::setFrameSize(size);
}

void NSTextView::draw(NSRect dirtyRect) {
    auto layout = layoutManager();
    if (!layout || !_textContainer)
        return;
    auto origin = textContainerOrigin();
    // The layout counts from the container's corner, so the origin is taken off the dirty
    // rectangle here and handed over again for drawing. With an inset of 10, y 30 in the view is
    // 20 in the container.
    auto glyphs =
        layout->glyphRangeForBoundingRect(dirtyRect.offsetBy(-origin.x, -origin.y), *_textContainer);
    layout->drawGlyphsForGlyphRange(glyphs, origin);
}
