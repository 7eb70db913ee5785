#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSView.h>
#include <Foundation/NSRange.h>
#include <Foundation/NotificationCenter.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class NSLayoutManager;
class NSScrollView;
class NSTextContainer;
class NSTextStorage;

// Posted by a text view after the person changed its text (typing, deleting, pasting);
// never for a change made in code.
inline const NSNotificationName NSTextDidChangeNotification{"NSTextDidChangeNotification"};

// A multi-line text editor: its text storage, laid out by its layout manager in its text
// container, which follows the view's width when it tracks it. Ranges count UTF-16
// units. What the person types replaces the selection; straight quotes they type become
// curly ones unless that substitution is off. Main thread only.
class NSTextView : public NSView {
public:
    static inline const NSNotificationName didChangeNotification = NSTextDidChangeNotification;
    static inline const NSNotificationName didChangeSelectionNotification{
        "NSTextViewDidChangeSelectionNotification"};

    // A text view with its own storage, layout manager and container of the frame's width.
    NSTextView();
    explicit NSTextView(NSRect frame);
    // A text view in the given container; without a layout manager there it has none.
    NSTextView(NSRect frame, std::shared_ptr<NSTextContainer> container);
    ~NSTextView() override;

    // A scroll view whose document view is a text view as wide as it is, growing
    // downwards with its text, wrapping its lines at its width.
    static std::shared_ptr<NSScrollView> scrollableTextView();

    // The text as UTF-8. Setting it replaces everything, sends no notification and puts
    // the selection at the end.
    const std::string& string() const;
    void setString(std::string_view text);

    const std::shared_ptr<NSTextStorage>& textStorage() const { return _textStorage; }
    std::shared_ptr<NSLayoutManager> layoutManager() const;
    const std::shared_ptr<NSTextContainer>& textContainer() const { return _textContainer; }
    NSSize textContainerInset() const { return _textContainerInset; }
    void setTextContainerInset(NSSize inset);
    // Where the container's corner lies in the view.
    NSPoint textContainerOrigin() const { return {_textContainerInset.width, _textContainerInset.height}; }

    // None: the defaults of the text system.
    const std::optional<NSFont>& font() const { return _font; }
    void setFont(std::optional<NSFont> font);
    const std::optional<NSColor>& textColor() const { return _textColor; }
    void setTextColor(std::optional<NSColor> color);

    bool isEditable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    bool isSelectable() const { return _selectable; }
    void setSelectable(bool selectable) { _selectable = selectable; }
    bool isRichText() const { return _richText; }
    void setRichText(bool richText) { _richText = richText; }
    bool allowsUndo() const { return _allowsUndo; }
    void setAllowsUndo(bool allows) { _allowsUndo = allows; }
    bool isAutomaticQuoteSubstitutionEnabled() const { return _automaticQuoteSubstitution; }
    void setAutomaticQuoteSubstitutionEnabled(bool enabled) { _automaticQuoteSubstitution = enabled; }

    NSRange selectedRange() const { return _selectedRange; }
    void setSelectedRange(NSRange range);

    // The person's editing, at the selection.
    void insertText(std::string_view text);
    void insertNewline();
    void deleteBackward();
    void deleteForward();
    void selectAll();
    // Pastes the general pasteboard's text.
    void paste();
    void keyDown(const NSEvent& event) override;
    bool acceptsFirstResponder() const override { return _selectable; }

    // Sizing: the view grows and shrinks with its text between its minimum and maximum.
    bool isVerticallyResizable() const { return _verticallyResizable; }
    void setVerticallyResizable(bool resizable) { _verticallyResizable = resizable; }
    bool isHorizontallyResizable() const { return _horizontallyResizable; }
    void setHorizontallyResizable(bool resizable) { _horizontallyResizable = resizable; }
    NSSize minSize() const { return _minSize; }
    void setMinSize(NSSize size) { _minSize = size; }
    NSSize maxSize() const { return _maxSize; }
    void setMaxSize(NSSize size) { _maxSize = size; }
    void sizeToFit();

    bool isFlipped() const override { return true; }
    void setFrameSize(NSSize size) override;
    void draw(NSRect dirtyRect) override;

private:
    void adoptContainer();
    // The edit of the person: replaces the range, moves the selection behind the new text
    // and tells the notification centre.
    void replaceByUser(NSRange range, std::u16string_view text);
    NSStringAttributes typingAttributes() const;
    void trackContainerWidth();

    std::shared_ptr<NSTextStorage> _textStorage;
    std::shared_ptr<NSTextContainer> _textContainer;
    NSSize _textContainerInset;
    std::optional<NSFont> _font;
    std::optional<NSColor> _textColor;
    bool _editable = true;
    bool _selectable = true;
    bool _richText = true;
    bool _allowsUndo = false;
    bool _automaticQuoteSubstitution = true;
    bool _verticallyResizable = true;
    bool _horizontallyResizable = false;
    NSSize _minSize;
    NSSize _maxSize{1e7, 1e7};
    NSRange _selectedRange;
    bool _adopted = false;
};
