// The colours of JavaScript code: strings, comments and keywords, by UTF-16 ranges.
#include "ui/preferences/custom_integrations/JavaScriptLanguage.h"

#include <AppKit/NSLayoutManager.h>
#include <AppKit/NSTextContainer.h>
#include <AppKit/NSTextView.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One run of temporary attributes, reduced to a name for its colour and its UTF-16 range. The
// defaulted equality lets EXPECT_EQ compare whole vectors, and the stream operator makes a failure
// read like "keyword 8+2".
struct Colored {
    std::string kind;
    std::size_t location;
    std::size_t length;
    friend bool operator==(const Colored&, const Colored&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Colored& c) {
        return out << c.kind << " " << c.location << "+" << c.length;
    }
};

// The coloured ranges of the text once highlighted, by the colour they got.
std::vector<Colored> highlighted(const std::string& text) {
    JavaScriptLanguage language;
    auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, 400, 100));
    view->setString(text);
    language.highlightCode(*view);
    std::vector<Colored> found;
    const auto& runs = view->layoutManager()->temporaryAttributeRuns();
    for (const auto& run : runs.runs()) {
        // A run carries only a colour, so its kind is found by comparing that colour with the
        // language's three attribute sets. No case expects "other", so a run in a foreign colour
        // fails the comparison instead of being dropped.
        const auto& color = runs.attributesOf(run).foregroundColor;
        std::string kind = color == language.stringAttributes().foregroundColor    ? "string"
                           : color == language.commentAttributes().foregroundColor ? "comment"
                           : color == language.keywordAttributes().foregroundColor ? "keyword"
                                                                                   : "other";
        found.push_back({kind, run.range.location, run.range.length});
    }
    return found;
}

TEST(JavaScriptHighlighter, ColoursStringsCommentsAndKeywordsByWholeCharacters) {
    struct Case {
        std::string text;
        std::vector<Colored> colored;
    };
    std::vector<Case> cases = {
        {"", {}},
        {R"("a\"b)", {{"string", 0, 5}}},
        {R"("a\\")", {{"string", 0, 5}}},
        {R"("a\\\")", {{"string", 0, 6}}},
        {R"("a\\\\" if)", {{"string", 0, 7}, {"keyword", 8, 2}}},
        {"/*/ if", {{"comment", 0, 3}, {"keyword", 4, 2}}},
        {R"("//" if)", {{"string", 0, 4}, {"keyword", 5, 2}}},
        {R"(/* " */ if)", {{"comment", 0, 7}, {"keyword", 8, 2}}},
        {"/* open if", {{"comment", 0, 10}}},
        {"x; // return", {{"comment", 3, 9}}},
        {R"(// "return" /*)", {{"comment", 0, 14}}},
        {R"("x"return)", {{"string", 0, 3}, {"keyword", 3, 6}}},
        {"(return;", {{"keyword", 1, 6}}},
        {"returns return1 $return _return @return #return Return a|return a\u000Breturn a\u2028return", {}},
        {"// a\r\nreturn", {{"comment", 0, 4}, {"keyword", 6, 6}}},
        {"// a\u2028return", {{"comment", 0, 4}, {"keyword", 5, 6}}},
        {"/\u0301/ if", {{"keyword", 4, 2}}},
        {R"(abc"x")", {{"string", 3, 3}}},
        {"\u00E9\U0001D4B3 return", {{"keyword", 4, 6}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlighted(c.text), c.colored) << c.text;
}

// Highlighting must drop the earlier colours first: a leftover from "return" or the string would
// show up as a second run or a wrong range beside "var" at 0+3. Empty text has to end with no
// runs, not with the old ones.
TEST(JavaScriptHighlighter, RecoloursTheWholeTextEachTime) {
    JavaScriptLanguage language;
    auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, 400, 100));
    view->setString("return \"s\"");
    language.highlightCode(*view);
    view->setString("var x");
    language.highlightCode(*view);
    const auto& runs = view->layoutManager()->temporaryAttributeRuns().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].range, NSMakeRange(0, 3));
    view->setString("");
    language.highlightCode(*view);
    EXPECT_TRUE(view->layoutManager()->temporaryAttributeRuns().empty());
}

// Temporary colours live in the layout manager, and this view is built on a bare text container
// that has none. The call must come back without colouring and leave the string as it was.
TEST(JavaScriptHighlighter, LeavesATextViewWithoutLayoutManagerAlone) {
    auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, 100, 100), std::make_shared<NSTextContainer>());
    view->setString("return \"s\" // c");
    JavaScriptLanguage::shared()->highlightCode(*view);
    EXPECT_EQ(view->string(), "return \"s\" // c");
}

// The size with the first and last entry pins the list without repeating it here. The base class
// ProgrammingLanguage offers no keywords, so a language has to supply its own.
TEST(JavaScriptHighlighter, KnowsSixtyKeywordsAndFixedColours) {
    JavaScriptLanguage language;
    const auto& keywords = language.keywords();
    EXPECT_EQ(keywords.size(), 60u);
    EXPECT_EQ(keywords.front(), "abstract");
    EXPECT_EQ(keywords.back(), "with");
    EXPECT_EQ(language.keywordAttributes().foregroundColor, NSColor::calibratedRGB(1.0, 0.48, 0.69, 1.0));
    EXPECT_TRUE(ProgrammingLanguage().keywords().empty());
}

} // namespace
