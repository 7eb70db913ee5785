/*
 * Draws the numbers by walking the visible glyphs of the client text view one line of text at a
 * time. The first number comes from counting the line feeds before the visible part; after that
 * each step jumps to the end of the line and adds one. The layout manager gives each line's place
 * in the text view, which is then shifted into the ruler's coordinates.
 */
#include "ui/preferences/custom_integrations/LineNumberRulerView.h"

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSLayoutManager.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextContainer.h>
#include <AppKit/NSTextStorage.h>
#include <AppKit/NSTextView.h>
#include <AppKit/TextCharacters.h>
#include <QXCoreUI/NSColor+QXCoreUI.h>

#include <algorithm>
#include <string>

LineNumberRulerView::LineNumberRulerView(const std::shared_ptr<NSTextView>& textView)
    : NSRulerView(textView->enclosingScrollView(), Orientation::vertical) {
    setClientView(textView);
    setRuleThickness(thickness);
    // Without clipping, the number of a line half in sight could be drawn beyond the ruler's
    // edges.
    setClipsToBounds(true);
}

void LineNumberRulerView::drawHashMarksAndLabels(NSRect) {
    auto textView = std::dynamic_pointer_cast<NSTextView>(clientView());
    if (!textView)
        return;
    auto layoutManager = textView->layoutManager();
    const auto& container = textView->textContainer();
    if (!layoutManager || !container || !textView->font())
        return;
    // This is the text view's origin as the ruler sees it. It shifts as the text scrolls, so it is
    // taken anew for each drawing.
    auto offset = convertFromView(NSPoint{0, 0}, textView.get()).y;
    NSStringAttributes attributes{textView->font(), lighterColor(NSColor::textColor(), 0.2)};

    const std::u16string& text = textView->textStorage()->characters();
    auto visible = layoutManager->glyphRangeForBoundingRect(textView->visibleRect(), *container);
    // In "a\nb\nc" with "c" first in sight, this is 4; two line feeds lie before it, so numbering
    // starts at 3.
    auto firstCharacter = layoutManager->characterIndexForGlyph(visible.location);
    // Only line feeds count here: a lone carriage return ends a line below, not here.
    auto number = 1 + static_cast<std::size_t>(std::count(
                          text.begin(), text.begin() + static_cast<std::ptrdiff_t>(firstCharacter), u'\n'));

    auto drawNumber = [&](std::size_t line, NSRect fragment) {
        NSAttributedString label(std::to_string(line), attributes);
        auto width = label.size().width;
        // Numbers are aligned right with a gap of 4: in a ruler 30 wide, a label 14 wide starts at
        // 12.
        label.draw(NSRect{{ruleThickness() - 4 - width, fragment.minY() + offset}, label.size()});
    };
    for (auto glyph = visible.location; glyph < visible.end(); ++number) {
        auto character = layoutManager->characterIndexForGlyph(glyph);
        // The range covers the whole line of text, even if it begins above the visible part. The
        // number is drawn at the fragment of the current glyph, so a wrapped line cut off at the
        // top is still numbered.
        auto line = layoutManager->glyphRangeForCharacterRange(platform::lineRange(text, {character, 0}));
        if (glyph < line.end()) {
            NSRange fragment;
            auto rect = layoutManager->lineFragmentRectForGlyphAtIndex(glyph, &fragment, true);
            drawNumber(number, rect);
            // The rest of the line's fragments are its wrapped continuations.
            while (fragment.end() < line.end()) {
                NSRange further;
                layoutManager->lineFragmentRectForGlyphAtIndex(fragment.end(), &further, true);
                // A fragment that brings no progress ends the walk, which would otherwise repeat
                // forever.
                if (further.end() <= fragment.end())
                    break;
                fragment = further;
            }
        }
        // The same guard for the outer loop: the next line has to start after the current glyph.
        if (line.end() <= glyph)
            break;
        glyph = line.end();
    }
    // Its number is known only when the lines before it were counted, that is, in sight.
    if (layoutManager->extraLineFragmentTextContainer() && visible.end() >= layoutManager->numberOfGlyphs())
        drawNumber(number, layoutManager->extraLineFragmentRect());
}
