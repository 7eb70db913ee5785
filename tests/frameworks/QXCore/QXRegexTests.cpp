/*
 * Runs QXRegex through matching, match ranges, malformed patterns and the time limit. A table
 * drives plain matching with a new regex for each row, so one row's options cannot affect the
 * next. Errors are observed through QXExceptionCatcher, which turns a raised exception into a
 * value the test can inspect. The timedOut flag describes the latest match, not the whole life of
 * the regex.
 */
#include <QXCore/QXExceptionCatcher.h>
#include <QXCore/QXRegex.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QXRegex, FindsTheFirstMatchWithThePlatformSyntaxAndOptions) {
    struct Case {
        const char* pattern;
        unsigned options;
        std::string text;
        bool matches;
    };
    std::vector<Case> cases = {
        {R"(^https?://(www\.)?clips\.example/v/\d+)", 0, "https://clips.example/v/42", true},
        {R"(^https?://clips\.example/)", 0, "HTTPS://CLIPS.EXAMPLE/v/1", false},
        {R"(^https?://clips\.example/)", QXRegex::caseInsensitive, "HTTPS://CLIPS.EXAMPLE/v/1", true},
        {R"(\p{L}+\.example)", 0, "https://ünïcode.example/", true}, // Unicode classes
        {"^$", 0, "", true},
        {"a.b", 0, "a\nb", false},
        {"a.b", QXRegex::dotMatchesLineSeparators, "a\nb", true},
    };
    for (const auto& c : cases) {
        QXRegex regex(c.pattern, c.options);
        EXPECT_EQ(regex.matches(c.text), c.matches) << c.pattern << " on " << c.text;
        EXPECT_FALSE(regex.timedOut());
    }
    QXRegex regex("clé");
    // Offsets count bytes: "une " takes four, and "clé" takes four more because é is two bytes in
    // UTF-8, so the range is 4 up to but not including 8. Counting characters would end it at 7.
    auto range = regex.firstMatch("une clé.");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->lowerBound, 4u); // bytes of UTF-8
    EXPECT_EQ(range->upperBound, 8u);
}

TEST(QXRegex, AMalformedPatternRaisesAFrameworkExceptionThatTheCatcherHandsBack) {
    for (const char* pattern : {"(unclosed", "[z-a]", "*", "\\"}) {
        // The constructor itself raises, so the regex has to be built inside the block. A block
        // that ends normally gives an empty result, as the last check shows.
        auto exception = QXExceptionCatcher::performBlock([&] { QXRegex regex(pattern); });
        ASSERT_TRUE(exception) << pattern;
        EXPECT_EQ(exception->name(), NSException::invalidArgumentException);
    }
    EXPECT_FALSE(QXExceptionCatcher::performBlock([] { QXRegex regex("fine"); }));
}

TEST(QXRegex, ACatastrophicPatternRunsOutOfTimeAndMatchesNothing) {
    // Nested repetition backtracks exponentially on a long run that fails at its end.
    QXRegex regex("^(a+)+$", 0, 10);
    // Forty a's can be divided among the repeated groups in 2^39 ways, and the closing '!' makes
    // each of them fail, so the limit of 10 runs out before there is an answer.
    std::string text(40, 'a');
    text += '!';
    EXPECT_FALSE(regex.matches(text));
    EXPECT_TRUE(regex.timedOut());
    // The same expression still works on text it can decide quickly.
    EXPECT_TRUE(regex.matches("aaa"));
    EXPECT_FALSE(regex.timedOut());
}

} // namespace
